/*
 * Drives the onboarding wizard's female and male voice steps as a learner would, from the list of
 * voices through sample, consent and confirm to the saved choice. The fixture registers the host
 * bridges on one ChannelRegistry and openWizard() puts the product's adapters and services on the
 * same registry, so a catalogue read or a sample travels from the screen through the bridges to
 * the espeak-ng engine. Rendered audio gathers in a fake output and saved states in a vector, and
 * the tests read both. Time is virtual: after an action nothing timed happens until runUntil() or
 * an explicit advance moves the clock.
 */
#include "host/bridges/audio_input_lease.h"
#include "host/bridges/audio_permissions_bridge.h"
#include "host/bridges/microphone_bridge.h"
#include "host/bridges/speech_recognition_bridge.h"
#include "host/bridges/speech_synthesis_bridge.h"
#include "host/bridges/system_voice_catalog_bridge.h"
#include "host/platform/engine_speech_synthesizer.h"
#include "host/platform/espeak_engine.h"
#include "host/platform/file_audio_input.h"
#include "host/platform/pocketsphinx_recognizer.h"
#include "tests/host/doubles/fake_pcm_output.h"

#include "foundation/async/virtual_scheduler.h"
#include "product/application/interface_locale.h"
#include "product/assets/asset_locator.h"
#include "product/implementations/macos_audio_permissions_adapter.h"
#include "product/implementations/macos_microphone_adapter.h"
#include "product/implementations/macos_speech_recognition_adapter.h"
#include "product/implementations/macos_speech_synthesis_adapter.h"
#include "product/implementations/macos_system_voice_catalog_adapter.h"
#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/interface_texts.h"
#include "product/l10n/shared_english_texts.h"
#include "product/l10n/typography/product_fonts.h"
#include "product/screens/onboarding/onboarding_screen.h"
#include "product/screens/onboarding/voice_catalog_list.h"
#include "product/screens/onboarding/voice_download_callout.h"
#include "product/screens/onboarding/voice_selection_panel.h"
#include "product/services/voices/voice_selection.h"
#include "product/widgets/shared/buttons/product_button.h"
#include "product/widgets/shared/text/text.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/product/screens/onboarding_wizard_test_support.h"
#include "tests/product/screens/visible_part.h"
#include "tests/product/services/speech_input/speech_input_test_doubles.h"
#include "tests/product/services/voices/voice_test_support.h"
#include "tests/support/async_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollArea>

#include <functional>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

// Real waits are for events, with a bound only against a hang.
constexpr qint64 hangGuardMs = 120'000;

// The wizard's voice steps on this machine's own voice catalogue (espeak-ng) and its synthesizer,
// which renders every sample to a sound output without a device. The microphone and speech checks
// are already passed in the saved state, so the wizard opens on the female voice.
class VoiceStepEndToEndTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the screens measure and draw their text
    // with the product's fonts from the start.
    static void SetUpTestSuite() { ProductFonts::registerAll(AssetLocator::standard()); }
    // Builds the host side from the bottom up: texts and locale, then the bridges on the registry,
    // then the saved state. openWizard() relies on these being in place, as its adapters reach the
    // host through this registry.
    void SetUp() override {
        // A skip here leaves SetUp() at once, but GoogleTest still calls TearDown(), which then
        // finds catalogueBridge and screen null and must cope with both.
        if (!engine->isAvailable()) {
            GTEST_SKIP() << "espeak-ng or its voice data is not installed (scripts/setup installs espeak-ng-data)";
        }
        // A process-wide installation, so TearDown() takes it back with nullptr; otherwise these
        // texts would stay in place for whatever test runs next.
        installSharedEnglishTextsForTesting(std::make_shared<const SharedEnglishTexts>(
            SharedEnglishTexts::parse(AssetLocator::standard().read(sharedEnglishTextsAssetKey))));
        // The tests compare literal English such as "English US voices", so the interface language
        // is fixed instead of following the machine's.
        installInterfaceLocale(LocaleId(QStringLiteral("en")));
        AudioPermissionsBridge::registerOn(registry, {std::make_shared<OpenPermissionAuthority>(),
                                                      std::make_shared<FakeSettingsPanes>(),
                                                      std::make_shared<FakeApplicationRelauncher>()});
        // One lease goes to both the microphone bridge and the recognition bridge, so the two
        // share the claim on the one audio input; a lease apiece would leave them unaware of each
        // other.
        const auto lease = std::make_shared<AudioInputLease>();
        // The input is a recorded file, so no microphone is needed. QUORBEL_SOURCE_DIR must name
        // the source tree: when it is unset Qt returns an empty string and the path starts at
        // /tests.
        const auto input = std::make_shared<FileAudioInput>(qEnvironmentVariable("QUORBEL_SOURCE_DIR") +
                                                            QStringLiteral("/tests/host/fixtures/good_morning.wav"));
        MicrophoneBridge::registerOn(registry, input, std::make_shared<OpenPermissionAuthority>(), lease);
        SpeechRecognitionBridge::Dependencies recognition;
        recognition.audioInput = input;
        // The requested language is ignored and the shared recognizer is returned for whatever is
        // asked.
        recognition.recognizers = [](const QString&) { return PocketsphinxRecognizer::shared(); };
        recognition.permissions = std::make_shared<OpenPermissionAuthority>();
        recognition.lease = lease;
        SpeechRecognitionBridge::registerOn(registry, std::move(recognition));

        SystemVoiceCatalogBridge::Dependencies catalogueHost;
        // The same engine object serves the catalogue here and the synthesizers below, so a voice
        // the list offers is one that the rendering side knows too.
        catalogueHost.voices = engine;
        catalogueHost.requestDiagnostics = std::make_shared<VoiceCatalogRequestDiagnostics>(std::nullopt);
        catalogueHost.selectionDiagnostics = std::make_shared<VoiceSelectionDiagnostics>(std::nullopt);
        catalogueHost.settingsPanes = settingsPanes;
        catalogueBridge = SystemVoiceCatalogBridge::registerOn(registry, std::move(catalogueHost));
        SpeechSynthesisBridge::Dependencies speechHost;
        // Each call makes a new synthesizer, but they write to the one fake output, so the tests
        // can count samples there without knowing which synthesizer played. The lambda holds the
        // fixture's bare pointer and must not be called after the fixture is gone.
        speechHost.makeSynthesizer = [this]() -> std::shared_ptr<SpeechSynthesizing> {
            return EngineSpeechSynthesizer::create(engine, output);
        };
        speechHost.voices = engine;
        speechHost.trace = std::make_shared<SpeechSynthesisTrace>(std::nullopt);
        // Reads makeSynthesizer, so it has to come after that field is set and before speechHost
        // is moved into the bridge.
        speechHost.voiceWarmer = SilentVoiceWarmer::create(speechHost.makeSynthesizer);
        speechBridge = SpeechSynthesisBridge::registerOn(registry, std::move(speechHost));

        // The store starts from a configuration with American English and no chosen voices, and
        // records what it saves in `saved`, where runVoiceStep() looks up the confirmed voice.
        store = test::memoryStore(
            ApplicationState(ApplicationStateFields{
                .userConfiguration = UserConfiguration(EnglishDialect::us, std::nullopt, std::nullopt, std::nullopt,
                                                       std::nullopt, std::nullopt, SpeechInputSetup(true, true, false))}),
            saved);
        // The load has to be finished before a wizard is opened on the store, as the saved state
        // decides the stage at which it opens.
        test::settle(scheduler, store->load());
        // One folder per display platform, so that the offscreen run and the run on an X server
        // keep their own pictures.
        screenshots = QCoreApplication::applicationDirPath() + QStringLiteral("/voice-step-end-to-end");
        // On the xcb platform, for example, the folder becomes voice-step-end-to-end-xcb, while
        // the offscreen run keeps the plain name.
        if (QGuiApplication::platformName() != QStringLiteral("offscreen")) {
            screenshots += QLatin1Char('-') + QGuiApplication::platformName();
        }
        QDir().mkpath(screenshots);
    }
    // The order matters: the screen goes first, while the services and bridges it uses still
    // exist, then work it left behind is run, and the shared texts are removed last.
    void TearDown() override {
        delete screen;
        screen = nullptr;
        // The condition holds at once, so this makes exactly one pass of the loop: posted events,
        // pending reads and 10 ms of timers, enough to flush what the deletion queued.
        runUntil([] { return true; });
        if (catalogueBridge) {
            // No catalogue read may still be running when the fixture's members are destroyed; the
            // guard covers a skipped test, where no bridge was made.
            catalogueBridge->waitForReads();
        }
        installSharedEnglishTextsForTesting(nullptr);
    }

    // Builds the product side on the registry that SetUp() filled, and shows it. Call it once per
    // test: `screen` is a plain pointer, and TearDown() deletes just the one it holds.
    void openWizard() {
        auto speechInput = SpeechInputService::create(std::make_shared<MacosAudioPermissionsAdapter>(registry),
                                                      std::make_shared<MacosMicrophoneAdapter>(registry),
                                                      std::make_shared<MacosSpeechRecognitionAdapter>(registry),
                                                      nullptr, failures);
        // One catalogue service is shared by the onboarding service, the voice selection and the
        // wizard itself, so they work from the same list of voices.
        catalogue = VoiceCatalogService::create(std::make_shared<MacosSystemVoiceCatalogAdapter>(registry));
        OnboardingWizardServices services{
            .stateStore = store,
            .speechInputService = speechInput,
            .speechOutputService = SpeechOutputService::create(std::make_shared<MacosSpeechSynthesisAdapter>(registry)),
            .onboardingService = std::make_shared<OnboardingService>(store, catalogue),
            .voiceSelectionService = std::make_shared<VoiceSelectionService>(catalogue, store),
            .voiceCatalogService = catalogue,
            .voiceHandoffDiagnostics = diagnostics};
        screen = new OnboardingScreen(std::move(services),
                                      OnboardingWizardCallbacks{.onBack = [] {},
                                                                .onFinish =
                                                                    [this] {
                                                                        ++finishes;
                                                                        return makeReadyFuture();
                                                                    },
                                                                .onPermissionInterruption =
                                                                    [](PermissionInterruption) {
                                                                        return makeReadyFuture();
                                                                    }},
                                      std::nullopt, std::nullopt);
        screen->resize(1440, 1004);
        screen->show();
    }

    // Lets reads, answers and playback run, 10 ms of virtual time at a time, until `done`. A read
    // of the voice catalogue takes real time and none of the virtual: it ends before the clock
    // moves, as its time-out would otherwise come first on a busy machine.
    void runUntil(const std::function<bool()>& done) {
        // The guard measures real time, unlike the scheduler, so a condition that never comes true
        // ends in a failure after two minutes instead of a hang.
        QElapsedTimer guard;
        guard.start();
        // The body runs before the first check, so even a condition that already holds gets one
        // full pass. TearDown() and the low-window test use that with a condition that is plainly
        // true.
        do {
            QCoreApplication::processEvents();
            if (catalogueBridge) {
                catalogueBridge->waitForReads();
                // A second round of events, so that what the finished reads posted is delivered
                // before the clock moves.
                QCoreApplication::processEvents();
            }
            scheduler.advance(10);
        } while (!done() && guard.elapsed() < hangGuardMs);
        // The condition is evaluated once more here, so it must be repeatable. A failure leaves
        // runUntil() alone and the caller carries on; callers that would then use a null or
        // missing result check it themselves.
        ASSERT_TRUE(done()) << "no end within the hang guard";
    }
    // A fresh snapshot by value. Conditions passed to runUntil() call this again on each pass,
    // since a stored copy would not change.
    OnboardingPresentationState presentation() const { return screen->wizard()->presentation(); }
    // Requires that the wizard is no longer busy as well as at the right stage, so a list still
    // being read does not count as shown.
    bool listShown(OnboardingStage stage) const {
        const auto state = presentation();
        return state.stage == stage && state.kind == OnboardingPresentationKind::voiceSelection && !state.busy;
    }
    VoiceSelectionPanel* panel() const { return dynamic_cast<VoiceSelectionPanel*>(screen->view()->panel()); }
    // Finds the first widget with the id, either as its object name or as its elementKey property,
    // that is of type W; one with the right id but another type is passed over. isVisibleTo()
    // counts a widget that is scrolled out of sight as visible, as it asks only whether it or a
    // parent below the screen is hidden. Returns null when there is none.
    template <class W = QWidget>
    W* element(const QString& id) const {
        for (QWidget* widget : screen->findChildren<QWidget*>()) {
            if ((widget->objectName() == id || widget->property("elementKey").toString() == id) &&
                widget->isVisibleTo(screen)) {
                if (auto* typed = dynamic_cast<W*>(widget)) {
                    return typed;
                }
            }
        }
        return nullptr;
    }
    // Clicks without regard to the scroll position. The enabled check is needed because click() on
    // a disabled button does nothing, and the test would then wait for the hang guard to learn it.
    void press(const QString& id) {
        auto* button = element<QAbstractButton>(id);
        ASSERT_NE(button, nullptr) << id.toStdString();
        ASSERT_TRUE(button->isEnabled()) << id.toStdString();
        button->click();
    }
    QStringList texts() const {
        QStringList all;
        for (QWidget* widget : screen->findChildren<QWidget*>()) {
            if (auto* text = dynamic_cast<Text*>(widget); text != nullptr && widget->isVisibleTo(screen)) {
                all.append(text->text());
            }
        }
        return all;
    }
    // Processes events but leaves the virtual clock alone, so a passing state, such as a sample
    // being played, is not timed out by taking its picture. A picture of the same name is
    // overwritten.
    void screenshot(const QString& name) {
        QCoreApplication::processEvents();
        EXPECT_TRUE(screen->grab().save(screenshots + '/' + name + ".png")) << name.toStdString();
    }
    // The row ids in the order the list shows them.
    QStringList rowIds() const {
        // findChildren() follows the object tree, not the layout, so the rows are collected with
        // their height on the screen and sorted by it.
        QStringList ids;
        std::vector<std::pair<int, QString>> rows;
        for (QWidget* widget : screen->findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(screen)) {
                continue;
            }
            if (widget->objectName().startsWith(QStringLiteral("select-voice-")) ||
                widget->property("elementKey").toString().startsWith(QStringLiteral("select-voice-"))) {
                const QString key = widget->objectName().startsWith(QStringLiteral("select-voice-"))
                                        ? widget->objectName()
                                        : widget->property("elementKey").toString();
                // 13 is the length of "select-voice-": "select-voice-espeak-ng:en-us+m8" gives
                // "espeak-ng:en-us+m8". The position is taken relative to the screen, as rows
                // under different parents could have equal local ones.
                rows.emplace_back(widget->mapTo(screen, QPoint(0, 0)).y(), key.mid(13));
            }
        }
        std::sort(rows.begin(), rows.end());
        for (const auto& row : rows) {
            ids.append(row.second);
        }
        return ids;
    }

    // One voice step: the list of this machine's voices in display order, a sample of the first
    // voice of the dialect played through the synthesizer, the consent for a Basic voice, confirm.
    void runVoiceStep(OnboardingStage stage, TutorVoiceGender gender, const QString& name) {
        // Starts from the step's idle list and ends once the wizard has left the stage, so steps
        // can be run one after another. Its assertions leave just this function, so callers check
        // HasFatalFailure().
        runUntil([&] { return listShown(stage); });
        ASSERT_NE(panel(), nullptr);
        const std::vector<SystemVoice> offered = presentation().voices;
        ASSERT_FALSE(offered.empty());
        const VoiceDisplayGroups display = groupVoicesForDisplay(EnglishDialect::us, offered);
        ASSERT_FALSE(display.primary.empty()) << "no American English voice of this gender";
        QStringList expected;
        // The expectation comes from the same grouping function the product provides, so this
        // checks that the list shows that order, not the order itself.
        for (const SystemVoice& voice : display.inDisplayOrder()) {
            expected.append(voice.id());
        }
        // The presentation can be ready before the rows exist, so the rows are waited for
        // separately.
        runUntil([&] { return !rowIds().isEmpty(); });
        EXPECT_EQ(rowIds().join(QLatin1Char(' ')), expected.join(QLatin1Char(' ')));
        EXPECT_TRUE(texts().contains(QStringLiteral("English US voices")));
        for (const auto& [locale, voices] : display.groups) {
            EXPECT_TRUE(texts().contains(voiceGroupHeadingText(*AppLocalizations::of(), locale)))
                << locale.toStdString();
        }
        // Confirm must be disabled on entry. In the male step a voice is already selected by then,
        // and the missing consent is what keeps it so.
        EXPECT_FALSE(element<QAbstractButton>(QStringLiteral("confirm-") + tutorVoiceGenderName(gender) +
                                              QStringLiteral("-voice"))
                         ->isEnabled());
        screenshot(name + QStringLiteral("-list"));

        // A pick selects the voice and plays its sample through the synthesizer.
        const SystemVoice chosen = display.primary.front();
        // Taken before the press, because the sample's first audio may arrive during the waits
        // that follow.
        const std::size_t before = output->shared->appended.size();
        press(QStringLiteral("select-voice-") + chosen.id());
        runUntil([&] { return presentation().selectedVoiceId == chosen.id(); });
        runUntil([&] { return screen->wizard()->voicePreview()->previewingVoiceId() == chosen.id(); });
        screenshot(name + QStringLiteral("-sample-playing"));
        // The previewed id becomes empty when playback ends, in failure as well as success, hence
        // the separate check of failure().
        runUntil([&] { return !screen->wizard()->voicePreview()->previewingVoiceId(); });
        EXPECT_FALSE(screen->wizard()->voicePreview()->failure());
        // A quarter of a second of samples, 5512 at 22 050 Hz, is as long as the 250 ms lead-in
        // the loudness test speaks with, so silence of that length alone would not pass for a
        // rendered sample.
        EXPECT_GT(output->shared->appended.size() - before, static_cast<std::size_t>(engine->sampleRate() / 4))
            << "the sample was not rendered";

        // This machine's voices are Basic: confirm waits for the consent.
        ASSERT_EQ(chosen.quality(), VoiceQuality::basic);
        const QString confirm = QStringLiteral("confirm-") + tutorVoiceGenderName(gender) + QStringLiteral("-voice");
        ASSERT_NE(element(QStringLiteral("voice-basic-consent")), nullptr);
        EXPECT_FALSE(element<QAbstractButton>(confirm)->isEnabled());
        screenshot(name + QStringLiteral("-basic-consent"));
        press(QStringLiteral("voice-basic-consent-check"));
        runUntil([&] { return presentation().basicConsentGiven; });
        EXPECT_TRUE(element<QAbstractButton>(confirm)->isEnabled());
        screenshot(name + QStringLiteral("-consent-given"));
        // Takes the consent back and gives it again: confirm has to follow the box in both
        // directions, not just unlock once.
        press(QStringLiteral("voice-basic-consent-check"));
        runUntil([&] { return !presentation().basicConsentGiven; });
        EXPECT_FALSE(element<QAbstractButton>(confirm)->isEnabled());
        press(QStringLiteral("voice-basic-consent-check"));
        runUntil([&] { return presentation().basicConsentGiven; });

        press(confirm);
        runUntil([&] { return presentation().stage != stage; });
        // The last saved state must hold the voice under this dialect and gender, which shows that
        // confirm reached the store and not only the screen.
        EXPECT_EQ(saved->back().userConfiguration()->voiceId(EnglishDialect::us, gender), chosen.id());
    }

    // Members are destroyed in reverse order, so the clock, declared first, outlives the bridges
    // and services whose timers and continuations run on it.
    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    ChannelRegistry registry;
    std::shared_ptr<EspeakEngine> engine = std::make_shared<EspeakEngine>();
    std::shared_ptr<FakePcmOutput> output = std::make_shared<FakePcmOutput>();
    std::shared_ptr<FakeSettingsPanes> settingsPanes = std::make_shared<FakeSettingsPanes>(false);
    std::shared_ptr<SystemVoiceCatalogBridge> catalogueBridge;
    std::shared_ptr<SpeechSynthesisBridge> speechBridge;
    std::shared_ptr<test::RecordingSpeechFailureStore> failures = std::make_shared<test::RecordingSpeechFailureStore>();
    // Shared with the memory store, which appends to it; the newest state is at the back.
    std::shared_ptr<std::vector<ApplicationState>> saved = std::make_shared<std::vector<ApplicationState>>();
    std::shared_ptr<ApplicationStateStore> store;
    std::shared_ptr<VoiceCatalogService> catalogue;
    std::shared_ptr<test::RecordingHandoffDiagnostics> diagnostics =
        std::make_shared<test::RecordingHandoffDiagnostics>();
    QString screenshots;
    // Owned by the fixture and deleted in TearDown(), before the members it works with.
    OnboardingScreen* screen = nullptr;
    int finishes = 0;
};

TEST_F(VoiceStepEndToEndTest, BothVoiceStepsOnThisMachinesVoices) {
    openWizard();
    runVoiceStep(OnboardingStage::femaleVoice, TutorVoiceGender::female, QStringLiteral("female"));
    // A fatal assertion inside a helper returns from the helper only, so without this check the
    // test would go on with the wrong stage.
    if (HasFatalFailure()) {
        return;
    }

    // A sample that fails shows its reason and plays again on request.
    runUntil([&] { return listShown(OnboardingStage::maleVoice); });
    // A voice outside the catalogue, which no row can offer, so it is handed straight to the
    // preview below to bring about a failure.
    const SystemVoice missing(QStringLiteral("espeak-ng:xx-none"), QStringLiteral("Nobody"), QStringLiteral("en-US"),
                              TutorVoiceGender::male, VoiceQuality::basic);
    const auto display = groupVoicesForDisplay(EnglishDialect::us, presentation().voices);
    ASSERT_FALSE(display.primary.empty());
    // A real voice is selected first, since the retry plays the selected voice: without one there
    // would be nothing to succeed after the failure.
    press(QStringLiteral("select-voice-") + display.primary.front().id());
    runUntil([&] { return presentation().selectedVoiceId == display.primary.front().id(); });
    // Lets the real sample end first, so that the failure awaited next belongs to the missing
    // voice.
    runUntil([&] { return !screen->wizard()->voicePreview()->previewingVoiceId(); });
    static_cast<void>(screen->wizard()->voicePreview()->preview(missing));
    runUntil([&] { return screen->wizard()->voicePreview()->failure() != nullptr; });
    // The failure is set in the preview's state first; the message on the screen is waited for on
    // its own.
    runUntil([&] { return element(QStringLiteral("voice-sample-error")) != nullptr; });
    screenshot(QStringLiteral("male-sample-error"));
    const std::size_t before = output->shared->appended.size();
    press(QStringLiteral("voice-sample-retry"));
    runUntil([&] { return element(QStringLiteral("voice-sample-error")) == nullptr; });
    runUntil([&] { return !screen->wizard()->voicePreview()->previewingVoiceId(); });
    EXPECT_FALSE(screen->wizard()->voicePreview()->failure());
    EXPECT_GT(output->shared->appended.size(), before) << "Play again played the selected voice";

    // The whole step runs with its first voice already selected from above, so picking it again
    // must play its sample once more.
    runVoiceStep(OnboardingStage::maleVoice, TutorVoiceGender::male, QStringLiteral("male"));
    if (HasFatalFailure()) {
        return;
    }
    runUntil([&] { return presentation().kind == OnboardingPresentationKind::summary; });
    screenshot(QStringLiteral("summary"));
    EXPECT_TRUE(uncaught.errors().empty());
}

// In a window on a 1366 x 768 screen and in the lowest one, a Basic voice chosen by the pointer at
// the foot of the list, or by End and Space, brings the consent box; the list gives it room and the
// wizard's own scrolling and the panel's leave the chosen row whole in the list, whose card is
// whole in the window.
TEST_F(VoiceStepEndToEndTest, AChosenVoiceStaysWholeInLowWindows) {
    openWizard();
    for (const QSize window : {QSize(1366, 744), QSize(1366, 700)}) {
        for (const bool byKeyboard : {false, true}) {
            SCOPED_TRACE(std::to_string(window.height()) + (byKeyboard ? " keyboard" : " pointer"));
            // Resized before the list is looked up, so the row is chosen and scrolled in the
            // layout under test.
            screen->resize(window);
            runUntil([&] { return listShown(OnboardingStage::femaleVoice); });
            VoiceCatalogList* list = nullptr;
            // The list is looked up anew in each round, as a pointer kept from an earlier one
            // might no longer be valid; a list without rows is not accepted yet.
            runUntil([&] {
                for (QWidget* widget : screen->findChildren<QWidget*>()) {
                    if (auto* found = dynamic_cast<VoiceCatalogList*>(widget);
                        found != nullptr && found->isVisibleTo(screen) && !found->rows().empty()) {
                        list = found;
                    }
                }
                return list != nullptr;
            });
            // A timed-out runUntil() does not stop the test, so this guards the uses of `list`
            // that follow.
            ASSERT_NE(list, nullptr);
            // The pointer: the third voice of the dialect, scrolled just into sight at the list's
            // foot; the keyboard: the last voice of the list.
            VoiceOption* chosen = byKeyboard ? list->rows().back() : list->rows().at(2);
            const QString id = chosen->voice().id();
            if (byKeyboard) {
                // QApplication::focusWidget() is null while no window of the program is active,
                // and the key events below are sent to it.
                QApplication::setActiveWindow(screen);
                list->rows().front()->button()->setFocus(Qt::TabFocusReason);
                // The focus is read again for each event: End moves it from the first row to the
                // last, and Space must then go to that last row.
                for (const Qt::Key key : {Qt::Key_End, Qt::Key_Space}) {
                    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
                    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
                    QApplication::sendEvent(QApplication::focusWidget(), &press);
                    QApplication::sendEvent(QApplication::focusWidget(), &release);
                }
            } else {
                // Margins of 0 scroll no further than needed, which leaves the row flush with the
                // edge: the hardest place to keep it whole when the consent box takes its room.
                list->scrollArea()->ensureWidgetVisible(chosen, 0, 0);
                press(QStringLiteral("select-voice-") + id);
            }
            runUntil([&] { return presentation().selectedVoiceId == id; });
            runUntil([&] { return !screen->wizard()->voicePreview()->previewingVoiceId(); });
            ASSERT_NE(element(QStringLiteral("voice-basic-consent")), nullptr);
            // The wizard's scroll runs 180 ms.
            runUntil([&] { return true; });
            // The pass above lets the layout settle and the scroll begin; this carries the clock
            // past its end, 200 ms for a scroll of 180, so the row is measured at rest.
            scheduler.advance(VoiceRowScroller::durationMs + 20);
            QCoreApplication::processEvents();
            // Gives names such as female-chosen-744-pointer, one picture per round.
            screenshot(QStringLiteral("female-chosen-%1-%2").arg(window.height()).arg(byKeyboard ? "keyboard" : "pointer"));
            // Whole as the learner sees them: nothing that holds them cuts them.
            EXPECT_EQ(test::visiblePart(chosen, screen), chosen->rect())
                << test::visiblePart(chosen, screen).height() << " of the row shown";
            // Checked apart from the row, since a row can be whole within its list while the
            // wizard's own scrolling cuts the card around it.
            EXPECT_EQ(test::visiblePart(list->box(), screen), list->box()->rect())
                << test::visiblePart(list->box(), screen).height() << " of " << list->box()->height() << " of the card shown";
            // Back to no choice for the next round.
            list->scrollArea()->ensureWidgetVisible(list->rows().front(), 0, 0);
        }
    }
    EXPECT_TRUE(uncaught.errors().empty());
}

}  // namespace
}  // namespace quorbel
