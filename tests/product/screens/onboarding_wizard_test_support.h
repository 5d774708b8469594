/*
 * Lets a test drive an onboarding wizard step by step and read back what it reported. The order of
 * calls matters: configure() loads the saved state and creates the voice catalogue service,
 * start() builds the wizard on top of both, and perform() then runs one action at a time. Tests
 * play the outside world through the scripted catalogue, synthesizer and speech host, and the
 * shared scheduler runs the resulting work. What comes back is found in the callback counters, the
 * interruption reports and the recorded diagnostics.
 */
#pragma once

// The onboarding wizard over the real services: the audio checks on a scripted host, a voice
// catalogue and a synthesizer the test answers, and diagnostics that keep what they are told.

#include "product/screens/onboarding/onboarding_wizard.h"
#include "product/services/onboarding/speech_recognition_test_phrase.h"
#include "tests/product/onboarding/onboarding_test_support.h"
#include "tests/product/services/speech/scripted_speech_synthesis.h"

#include <QStringList>

namespace quorbel::test {

// The four lifecycle calls and the free-form record() texts share one list, so a test can check
// their order against each other. An event recorded as "begin" therefore looks the same as a call
// of begin(). Voice selections are kept apart because they carry a whole event and not just a
// name.
class RecordingHandoffDiagnostics final : public VoiceCatalogHandoffDiagnostics {
public:
    void initialize() override { events.append(QStringLiteral("initialize")); }
    void begin() override { events.append(QStringLiteral("begin")); }
    void record(const QString& event) override { events.append(event); }
    void complete() override { events.append(QStringLiteral("complete")); }
    void recordVoiceSelection(const VoiceSelectionEvent& event) override { selections.push_back(event); }

    QStringList events;
    std::vector<VoiceSelectionEvent> selections;

    // Matches on the event name alone and ignores the other fields, so two selections of different
    // voices under one name count as 2.
    int selectionCount(const QString& event) const {
        return static_cast<int>(std::count_if(selections.begin(), selections.end(),
                                              [&](const VoiceSelectionEvent& e) { return e.event == event; }));
    }
    int eventCount(const QString& event) const { return static_cast<int>(events.count(event)); }
};

class OnboardingWizardFixture : public OnboardingHostTest {
protected:
    // The wizard goes first, while the services and the scheduler it uses still exist. Speech
    // requests still open are answered next and the scheduler is drained, so no pending work is
    // left when the base class tears down its part. A test that never called start() has no wizard
    // to dispose.
    void TearDown() override {
        if (wizard) {
            wizard->dispose();
            wizard.reset();
        }
        synthesis->answerEverything();
        scheduler.runUntilIdle();
        OnboardingHostTest::TearDown();
    }

    // A configuration of `dialect` with the setup and the saved voices given.
    void configure(SpeechInputSetup setup, std::optional<QString> femaleId = std::nullopt,
                   std::optional<QString> maleId = std::nullopt, EnglishDialect dialect = EnglishDialect::us) {
        // The ids land in the pair that belongs to the dialect, and the other pair stays unset.
        // With the British dialect and a female id of "uk-f", the first two voice arguments are
        // nullopt and the third is "uk-f".
        const bool us = dialect == EnglishDialect::us;
        load(ApplicationState(ApplicationStateFields{
            .userConfiguration = UserConfiguration(dialect, us ? femaleId : std::nullopt, us ? maleId : std::nullopt,
                                                   us ? std::nullopt : femaleId, us ? std::nullopt : maleId,
                                                   std::nullopt, setup)}));
        // Created here and not with the other members, so services() hands out a null catalogue
        // service if start() runs before configure().
        voices = VoiceCatalogService::create(catalogue);
        voices->start();
        scheduler.runUntilIdle();
    }
    // The catalogue's installed voices, as the watch reports them.
    void install(std::vector<SystemVoice> installed, const std::vector<SystemVoice>& damaged = {}) {
        catalogue->send(installed, damaged);
        scheduler.runUntilIdle();
    }
    void answerRefreshes(const std::vector<SystemVoice>& installed, const std::vector<SystemVoice>& damaged = {}) {
        // A loop and not a single answer, because the work run after one answer may ask for
        // another refresh. With no refresh open it does nothing.
        while (!catalogue->refreshes.empty()) {
            catalogue->answer(installed, damaged);
            scheduler.runUntilIdle();
        }
    }

    // The wizard's services over this fixture's store, voices, speech and diagnostics.
    OnboardingWizardServices services() {
        // Each call makes new onboarding and voice selection services, but they share the
        // fixture's store and catalogue service, so a test sees their effects there.
        return OnboardingWizardServices{
            .stateStore = store,
            .speechInputService = speechInput,
            .speechOutputService = speechOutput,
            .onboardingService = std::make_shared<OnboardingService>(store, voices),
            .voiceSelectionService = std::make_shared<VoiceSelectionService>(voices, store),
            .voiceCatalogService = voices,
            .voiceHandoffDiagnostics = diagnostics};
    }

    void start(std::optional<EnglishDialect> dialect = std::nullopt,
               std::optional<TutorVoiceGender> gender = std::nullopt, bool settleAll = true,
               bool typedPractice = false) {
        OnboardingWizardCallbacks callbacks{
            .onBack = [this]() { ++backs; },
            .onFinish = [this]() -> Future<void> {
                ++finishes;
                // An already completed future, so the wizard does not have to wait for the host
                // after finishing.
                return makeReadyFuture();
            },
            .onPermissionInterruption = [this](PermissionInterruption interruption) -> Future<void> {
                reports.push_back(interruption);
                return makeReadyFuture();
            }};
        // The callback stays unset by default, which lets a test compare a wizard that was offered
        // typed practice with one that was not.
        if (typedPractice) {
            callbacks.onPractiseByTyping = [this]() { ++practises; };
        }
        wizard = OnboardingWizard::create(services(), std::move(callbacks), dialect, gender);
        // Attached after creation but before the first frame, so rebuilds counts the changes the
        // first frame causes and none from create() itself.
        wizard->setOnChanged([this]() { ++rebuilds; });
        wizard->firstFrameShown();
        // Passing false runs the microtasks alone, which lets a test look at the wizard before the
        // rest of the scheduled work is done.
        if (settleAll) {
            scheduler.runUntilIdle();
        } else {
            scheduler.flushMicrotasks();
        }
    }

    void perform(OnboardingPresentationAction action) { settle(scheduler, wizard->performPrimaryAction(action)); }
    OnboardingPresentationKind kind() const { return wizard->presentation().kind; }

    // A passed microphone check of this visit, continued to the speech check.
    void passMicrophone() {
        perform(OnboardingPresentationAction::startMicrophone);
        // The level has to arrive between start and stop, as it belongs to the recording being
        // checked.
        sendLevel(0.5, 0.5);
        perform(OnboardingPresentationAction::stopMicrophone);
    }
    void passSpeech() {
        perform(OnboardingPresentationAction::startSpeech);
        // Given before the stop action, because perform() settles that action before it returns
        // and leaves no gap in which to answer.
        answerStop(canonicalSpeechRecognitionPhrase());
        perform(OnboardingPresentationAction::stopSpeech);
    }

    std::shared_ptr<FakeSystemVoiceCatalog> catalogue = std::make_shared<FakeSystemVoiceCatalog>();
    std::shared_ptr<VoiceCatalogService> voices;
    std::shared_ptr<ScriptedSpeechSynthesis> synthesis = std::make_shared<ScriptedSpeechSynthesis>();
    // Built from synthesis, so it must stay declared after it: members are initialized in
    // declaration order.
    std::shared_ptr<SpeechOutputService> speechOutput = SpeechOutputService::create(synthesis);
    std::shared_ptr<RecordingHandoffDiagnostics> diagnostics = std::make_shared<RecordingHandoffDiagnostics>();
    std::shared_ptr<OnboardingWizard> wizard;
    std::vector<PermissionInterruption> reports;
    int backs = 0;
    int finishes = 0;
    int rebuilds = 0;
    int practises = 0;
};

// The id fills both of the first two arguments, and the locale is fixed to en-US.
inline SystemVoice usVoice(const char* id, TutorVoiceGender gender, VoiceQuality quality = VoiceQuality::enhanced) {
    return SystemVoice(QString::fromUtf8(id), QString::fromUtf8(id), QStringLiteral("en-US"), gender, quality);
}

}  // namespace quorbel::test
