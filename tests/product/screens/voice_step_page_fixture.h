#pragma once

// The voice step as a whole page in a window of the program, for the layout's tests and the
// pictures of the step: the voices this computer lists, the states of the step a learner meets, and
// a fixture that shows a state in the viewport onto the design canvas.

#include "foundation/async/virtual_scheduler.h"
#include "product/application/interface_locale.h"
#include "product/assets/asset_locator.h"
#include "product/l10n/shared_english_texts.h"
#include "product/l10n/typography/product_fonts.h"
#include "product/models/external_capability_failure.h"
#include "product/screens/onboarding/onboarding_presentation_view.h"
#include "product/screens/onboarding/voice_catalog_list.h"
#include "product/screens/onboarding/voice_selection_panel.h"
#include "product/services/voices/better_voices.h"
#include "product/services/voices/voice_selection.h"
#include "product/widgets/layout/design_canvas_viewport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <QApplication>
#include <QHash>

namespace quorbel::test {

class VoiceStepPageFixture : public ::testing::Test {
public:
    static SystemVoice voice(const QString& id, const QString& name, const char* locale, TutorVoiceGender gender,
                             VoiceQuality quality = VoiceQuality::basic) {
        return SystemVoice(id, name, QString::fromLatin1(locale), gender, quality);
    }

    // This computer's English voices of a role as the catalogue lists them: a few espeak-ng voices per
    // dialect (the variants `numbers`), and the Flite voices when `flite` is installed.
    static std::vector<SystemVoice> installedVoices(TutorVoiceGender gender, bool flite,
                                                    std::vector<int> numbers = {1, 2, 3, 4}) {
        const bool isFemale = gender == TutorVoiceGender::female;
        const QString kind = isFemale ? QStringLiteral("Female") : QStringLiteral("Male");
        const QString variant = isFemale ? QStringLiteral("f") : QStringLiteral("m");
        std::vector<SystemVoice> voices;
        for (const int number : numbers) {
            voices.push_back(voice(QStringLiteral("espeak-ng:en-us+%1%2").arg(variant).arg(number),
                                   QStringLiteral("English (America), %1 %2").arg(kind).arg(number), "en-US", gender));
            voices.push_back(voice(QStringLiteral("espeak-ng:en-gb+%1%2").arg(variant).arg(number),
                                   QStringLiteral("English (Great Britain), %1 %2").arg(kind).arg(number), "en-GB",
                                   gender));
        }
        if (flite) {
            for (const KnownBetterVoice& better : knownBetterVoices()) {
                if (better.gender == gender) {
                    voices.push_back(voice(better.name.toLower().replace(QLatin1Char(' '), QLatin1Char(':')),
                                           better.name, better.locale.toLatin1().constData(), gender,
                                           VoiceQuality::enhanced));
                }
            }
        }
        return voices;
    }

    // A preview session whose samples fail (the sample error line under the list) or never end.
    static std::shared_ptr<VoicePreviewSession> previewSession(bool failing) {
        return VoicePreviewSession::create(
            [failing](QString, QString) -> Future<VoicePreviewPlayback> {
                if (failing) {
                    return makeFailedFuture<VoicePreviewPlayback>(std::make_exception_ptr(
                        ExternalCapabilityFailure(QStringLiteral("speech_synthesis_did_not_start"))));
                }
                return makeReadyFuture(VoicePreviewPlayback{Promise<void>().future()});
            },
            [] { return makeReadyFuture(); });
    }

    struct Step {
        EnglishDialect dialect = EnglishDialect::us;
        TutorVoiceGender gender = TutorVoiceGender::female;
        // With Flite installed an Enhanced voice is picked; without it a Basic one, which asks for the
        // consent.
        bool flite = true;
        bool failedSample = false;
        // The saved voices' engine is broken: no espeak-ng voice is listed.
        bool espeakBroken = false;
        // The saved voice, Flite's first of the role, is damaged; Flite's other voices still work.
        bool fliteVoiceDamaged = false;
        // The espeak-ng variants installed per dialect.
        std::vector<int> variants = {1, 2, 3, 4};
        // Without: the best voice of the dialect is selected; with: none (a learner's first visit).
        bool nothingSelected = false;
        // The conversation's change of the voice, not the wizard's step.
        bool voiceChangeOnly = false;
    };

    static QString confirmKey(const Step& step) {
        return QStringLiteral("confirm-") + tutorVoiceGenderName(step.gender) + QStringLiteral("-voice");
    }

    static QString nameOf(const Step& step) {
        return QStringLiteral("%1-%2-%3%4%5%6%7")
            .arg(englishDialectName(step.dialect), tutorVoiceGenderName(step.gender),
                 step.flite ? QStringLiteral("enhanced") : QStringLiteral("basic-consent"),
                 step.failedSample ? QStringLiteral("-sample-failed") : QString(),
                 step.espeakBroken ? QStringLiteral("-espeak-broken") : QString(),
                 step.fliteVoiceDamaged ? QStringLiteral("-flite-voice-damaged") : QString(),
                 step.voiceChangeOnly ? QStringLiteral("-voice-change") : QString());
    }

    static OnboardingPresentationState stateOf(const Step& step) {
        std::vector<SystemVoice> installed = installedVoices(step.gender, step.flite, step.variants);
        if (step.espeakBroken) {
            std::erase_if(installed,
                          [](const SystemVoice& v) { return v.id().startsWith(QLatin1String("espeak-ng:")); });
        }
        std::optional<SystemVoice> damaged;
        if (step.fliteVoiceDamaged) {
            const auto flite = std::find_if(installed.begin(), installed.end(),
                                            [](const SystemVoice& v) { return v.quality() == VoiceQuality::enhanced; });
            damaged = *flite;
            installed.erase(flite);
        }
        OnboardingPresentationState state;
        state.stage =
            step.gender == TutorVoiceGender::female ? OnboardingStage::femaleVoice : OnboardingStage::maleVoice;
        state.dialect = step.dialect;
        state.gender = step.gender;
        state.voices =
            offeredVoices(step.dialect, installed, std::nullopt, VoiceSelectionSession::maximumOfferedVoices);
        state.kind = state.voices.empty() ? OnboardingPresentationKind::voiceMissing
                                          : OnboardingPresentationKind::voiceSelection;
        state.voiceChangeOnly = step.voiceChangeOnly;
        state.primaryAction = state.voices.empty() ? OnboardingPresentationAction::recheckVoices
                                                    : OnboardingPresentationAction::selectVoice;
        if (step.espeakBroken) {
            state.unusableVoiceEngine = voiceEngineOf(QStringLiteral("espeak-ng:"));
            state.typedPracticeOffered = true;
        } else if (damaged) {
            // The saved voice is gone from the list, so nothing is selected.
            state.unusableVoiceEngine = voiceEngineOf(QStringLiteral("flite:"));
            state.unusableVoices = {*damaged};
            state.damagedVoices = {*damaged};
            state.typedPracticeOffered = true;
        } else if (!step.nothingSelected) {
            // The best voice of the dialect: the first of its own in the list.
            state.selectedVoiceId = groupVoicesForDisplay(step.dialect, state.voices).primary.front().id();
        }
        return state;
    }

    // The least canvas of the program's window: a lower window lays the page out at its own height
    // down to 700.
    static constexpr QSize windowCanvas{1180, 700};

    // The window sizes the voice step is looked at in: the design's, the window on a 1366 x 768
    // screen, and the lowest that still lays the page out at its own height.
    struct WindowSize {
        QSize size;
        const char* name;
    };
    static inline const std::vector<WindowSize> windowSizes{
        {{1440, 1004}, "1440x1004"}, {{1366, 744}, "1366x768"}, {{1366, 700}, "h700"}};

    // The espeak-ng variants this computer's catalogue lists per dialect.
    static std::vector<int> machineVariants(TutorVoiceGender gender) {
        return gender == TutorVoiceGender::female ? std::vector<int>{1, 3, 5} : std::vector<int>{6, 7, 8};
    }

protected:
    static void SetUpTestSuite() { ProductFonts::registerAll(AssetLocator::standard()); }
    void SetUp() override {
        installInterfaceLocale(LocaleId(QStringLiteral("en")));
        installSharedEnglishTextsForTesting(std::make_shared<const SharedEnglishTexts>(
            SharedEnglishTexts::parse(AssetLocator::standard().read(sharedEnglishTextsAssetKey))));
    }
    void TearDown() override {
        close();
        view = nullptr;
        scheduler.runUntilIdle();
        installSharedEnglishTextsForTesting(nullptr);
        installInterfaceLocale(LocaleId(QStringLiteral("en")));
    }

    // The page in the window's viewport onto the design canvas, at `window`'s size.
    // `canvas` is the least size of the canvas: the design's by default, the program's window's
    // (windowCanvas) for a page laid out in a smaller window as the learner sees it.
    OnboardingPresentationView& show(const Step& step, const LocaleId& locale, QSize window = {1440, 1004},
                                     QSize canvas = {1440, 1004}) {
        installInterfaceLocale(locale);
        preview = previewSession(step.failedSample);
        const OnboardingPresentationState state = stateOf(step);
        if (step.failedSample && state.selectedVoiceId) {
            for (const SystemVoice& voice : state.voices) {
                if (voice.id() == *state.selectedVoiceId) {
                    preview->preview(voice).ignore();
                }
            }
            scheduler.runUntilIdle();
        }
        close();
        OnboardingPresentationActions actions{
            .setBasicConsent = [this](bool consent) {
                ++consents;
                // The wizard's answer: the same step with the consent given.
                OnboardingPresentationState next = view->state();
                next.basicConsentGiven = consent;
                view->setState(next);
            },
            .performPrimaryAction = [](OnboardingPresentationAction) { return makeReadyFuture(); },
            .performSecondaryAction = [](OnboardingPresentationAction) {},
            .selectVoice = [this](const SystemVoice& chosen) {
                // The wizard's answer: the voice selected, its consent not yet given.
                OnboardingPresentationState next = view->state();
                next.selectedVoiceId = chosen.id();
                next.basicConsentGiven = false;
                view->setState(next);
            }};
        view = new OnboardingPresentationView(state, [] {}, actions, preview, &keys);
        viewport = std::make_unique<DesignCanvasViewport>(view, canvas);
        viewport->resize(window);
        viewport->show();
        settle();
        return *view;
    }
    // The window goes with the focus where the test left it (a control showing its ring, often), as
    // the program's window goes at the end of a run.
    void close() { viewport.reset(); }
    // As the event loop's next turns would: a change deep in the page reaches the column's layout
    // one turn per level.
    static void settle() {
        for (int turn = 0; turn < 3; ++turn) {
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        }
    }
    VoiceSelectionPanel* panel() const { return dynamic_cast<VoiceSelectionPanel*>(view->panel()); }
    template <class W = QWidget>
    W* element(const QString& id) const {
        for (QWidget* widget : view->findChildren<QWidget*>(id)) {
            if (auto* typed = dynamic_cast<W*>(widget); typed && widget->isVisibleTo(view)) {
                return typed;
            }
        }
        return nullptr;
    }
    // The widget's box on the page, with room for its focus ring (2 px outside, 2 px wide).
    QRect onPage(const QWidget* widget, int ring = 4) const {
        return QRect(widget->mapTo(view, QPoint(0, 0)), widget->size()).adjusted(-ring, -ring, ring, ring);
    }
    VoiceCatalogList* list() const {
        for (QWidget* widget : view->findChildren<QWidget*>()) {
            if (auto* found = dynamic_cast<VoiceCatalogList*>(widget); found != nullptr && found->isVisibleTo(view)) {
                return found;
            }
        }
        return nullptr;
    }
    VoiceOption* row(const QString& voiceId) const {
        for (VoiceOption* each : list()->rows()) {
            if (each->voice().id() == voiceId) {
                return each;
            }
        }
        return nullptr;
    }
    // Selects the voice as a click on its row does, after the learner scrolled the row into sight.
    void choose(const QString& voiceId) {
        list()->scrollArea()->ensureWidgetVisible(row(voiceId), 0, 0);
        OnboardingPresentationState next = view->state();
        next.selectedVoiceId = voiceId;
        view->setState(next);
        settle();
    }

    VirtualScheduler scheduler;
    std::shared_ptr<VoicePreviewSession> preview;
    std::unique_ptr<DesignCanvasViewport> viewport;
    OnboardingPresentationView* view = nullptr;
    QHash<QString, QString> keys;
    int consents = 0;
};

}  // namespace quorbel::test
