// The sheets of the voice step: the wizard's page with the voice selection panel in each state it
// can show, in the interface language of the sheet.

#include "foundation/async/virtual_scheduler.h"
#include "product/models/external_capability_failure.h"
#include "product/screens/onboarding/onboarding_presentation_view.h"
#include "tests/tools/gallery/gallery_sheets.h"

#include <QHash>

#include <memory>

namespace quorbel::gallery {
namespace {

// A function-local static keeps one address for the whole run, which matters because each view is
// given a pointer to this map. All the panels share it, so keys added for one page are still there
// for the next.
QHash<QString, QString>& rowKeys() {
    static QHash<QString, QString> keys;
    return keys;
}

// The gender is fixed to female, to match the female voice stage that voicePage() sets up.
SystemVoice sampleVoice(const char* id, const char* name, const char* locale, VoiceQuality quality) {
    return SystemVoice(QString::fromUtf8(id), QString::fromUtf8(name), QString::fromUtf8(locale),
                       TutorVoiceGender::female, quality);
}

// voicePanelSheets() selects "clara", "odile-enhanced" and "harriet-premium" by id; if one is
// renamed here alone, its sheet has no row to select or preview.
std::vector<SystemVoice> sampleVoices() {
    return {sampleVoice("harriet-premium", "Harriet (Premium)", "en-US", VoiceQuality::premium),
            sampleVoice("odile-enhanced", "Odile (Enhanced)", "en-US", VoiceQuality::enhanced),
            sampleVoice("clara", "Clara", "en-US", VoiceQuality::basic),
            sampleVoice("wren", "Wren", "en-US", VoiceQuality::basic),
            sampleVoice("isla", "Isla", "en-GB", VoiceQuality::basic),
            sampleVoice("matilda", "Matilda", "en-AU", VoiceQuality::enhanced)};
}

// Runs the continuations that are already queued, so a page reaches its state without waiting for
// an event loop. Under a scheduler that is not virtual it does nothing.
void flush() {
    if (auto* clock = dynamic_cast<VirtualScheduler*>(&Scheduler::current())) {
        clock->flushMicrotasks();
    }
}

// A preview session left in the state a sheet shows: a sample playing in `playing`, or failed
// with `failureCode`. Kept for the whole run, as the pages outlive their builders.
std::shared_ptr<VoicePreviewSession> previewSession(const std::optional<SystemVoice>& playing,
                                                    const std::optional<QString>& failureCode) {
    static std::vector<std::shared_ptr<VoicePreviewSession>> kept;
    static std::vector<std::shared_ptr<Promise<void>>> endless;
    // Never completed here, so a playback that ends with this future goes on playing for as long
    // as the sheet is shown.
    auto finished = std::make_shared<Promise<void>>();
    endless.push_back(finished);
    auto session = VoicePreviewSession::create(
        [failureCode, finished](QString, QString) -> Future<VoicePreviewPlayback> {
            // A failure code wins over playing: the sample then fails at its start, and `playing`
            // merely says which voice was tried.
            if (failureCode) {
                return makeFailedFuture<VoicePreviewPlayback>(
                    std::make_exception_ptr(ExternalCapabilityFailure(*failureCode)));
            }
            return makeReadyFuture(VoicePreviewPlayback{finished->future()});
        },
        [] { return makeReadyFuture(); });
    kept.push_back(session);
    // Without a voice the session stays idle, even with a failure code, because the code takes
    // effect when a preview is started. The returned future is ignored, and the flush lets the
    // session settle before a view reads it.
    if (playing) {
        session->preview(*playing).ignore();
        flush();
    }
    return session;
}

// The defaults describe the plain list: voices present, none selected, US dialect. Each entry in
// voicePanelSheets() names just the fields that differ.
struct PanelState {
    bool voices = true;
    std::optional<QString> selected = std::nullopt;
    bool consent = false;
    bool playing = false;
    std::optional<QString> failureCode = std::nullopt;
    bool voiceChangeOnly = false;
    EnglishDialect dialect = EnglishDialect::us;
    // The saved voice's engine cannot be used (its data damaged).
    bool engineBroken = false;
    // No voice chosen yet, and Flite's female voice found damaged.
    bool fliteDamaged = false;
};

QWidget* voicePage(const PanelState& panel) {
    OnboardingPresentationState state;
    // The kind and the primary action below both follow from `voices`, so a page without voices is
    // paired with a recheck rather than a selection.
    state.kind = panel.voices ? OnboardingPresentationKind::voiceSelection : OnboardingPresentationKind::voiceMissing;
    state.stage = OnboardingStage::femaleVoice;
    state.dialect = panel.dialect;
    state.voiceChangeOnly = panel.voiceChangeOnly;
    state.gender = TutorVoiceGender::female;
    state.primaryAction =
        panel.voices ? OnboardingPresentationAction::selectVoice : OnboardingPresentationAction::recheckVoices;
    if (panel.voices) {
        state.voices = sampleVoices();
    }
    state.selectedVoiceId = panel.selected;
    state.basicConsentGiven = panel.consent;
    if (panel.engineBroken) {
        state.unusableVoiceEngine = voiceEngineOf(QStringLiteral("espeak-ng:en-us+f3"));
        state.typedPracticeOffered = true;
    }
    // Runs after the engineBroken block, so with both flags set the Flite engine would replace the
    // other one while typed practice stayed offered. damagedVoices is filled first, because the
    // engine is read from its front element.
    if (panel.fliteDamaged) {
        state.damagedVoices = {SystemVoice(QStringLiteral("flite:cmu_us_slt"), QStringLiteral("Flite SLT"),
                                           QStringLiteral("en-US"), TutorVoiceGender::female, VoiceQuality::enhanced)};
        state.unusableVoiceEngine = voiceEngineOf(state.damagedVoices.front().id());
        state.unusableVoices = state.damagedVoices;
    }
    // Stays empty unless the selected voice is in the list and is playing or failing.
    // "basic-consent" selects "clara" with neither, so its session is idle; "sample-error" finds
    // "odile-enhanced" and starts a preview that fails.
    std::optional<SystemVoice> previewed;
    for (const SystemVoice& voice : state.voices) {
        if (panel.selected == voice.id() && (panel.playing || panel.failureCode)) {
            previewed = voice;
        }
    }
    auto* view = new OnboardingPresentationView(state, [] {}, OnboardingPresentationActions{},
                                                previewSession(previewed, panel.failureCode), &rowKeys());
    view->setFixedSize(1440, 1004);
    // Runs what building the view has queued, so the page is settled when it is returned.
    flush();
    return view;
}

}  // namespace

// Ten states in three locales make thirty sheets, with names such as
// "voice-panel-sample-error-ja".
std::vector<Sheet> voicePanelSheets() {
    const std::vector<std::pair<QString, PanelState>> states{
        {QStringLiteral("list"), PanelState{}},
        {QStringLiteral("basic-consent"), PanelState{.selected = QStringLiteral("clara")}},
        {QStringLiteral("consent-given-playing"),
         PanelState{.selected = QStringLiteral("clara"), .consent = true, .playing = true}},
        {QStringLiteral("sample-error"),
         PanelState{.selected = QStringLiteral("odile-enhanced"),
                    .failureCode = QStringLiteral("speech_synthesis_voice_unavailable")}},
        {QStringLiteral("missing"), PanelState{.voices = false}},
        {QStringLiteral("voice-change"),
         PanelState{.selected = QStringLiteral("harriet-premium"), .voiceChangeOnly = true,
                    .dialect = EnglishDialect::uk}},
        {QStringLiteral("voice-change-missing"), PanelState{.voices = false, .voiceChangeOnly = true}},
        {QStringLiteral("engine-broken"), PanelState{.engineBroken = true}},
        {QStringLiteral("engine-broken-no-voice"), PanelState{.voices = false, .engineBroken = true}},
        {QStringLiteral("flite-damaged"), PanelState{.fliteDamaged = true}},
    };
    std::vector<Sheet> sheets;
    for (const QString& locale : {QStringLiteral("en"), QStringLiteral("ja"), QStringLiteral("ru")}) {
        // The builder copies its state, because `states` is gone by the time a sheet is built; a
        // reference would dangle.
        for (const auto& [name, state] : states) {
            sheets.push_back({QStringLiteral("voice-panel-") + name + QLatin1Char('-') + locale,
                              [state] { return voicePage(state); }, locale});
        }
    }
    return sheets;
}

}  // namespace quorbel::gallery
