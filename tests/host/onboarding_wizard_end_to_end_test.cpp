/*
 * Drives the onboarding screen through its microphone and speech checks with a WAV file as the
 * voice, then asserts on the page shown and on the stored configuration. SetUp prepares texts,
 * locale, permissions and a loaded in-memory store; openWizard must follow, since it registers the
 * audio bridges and creates the screen that the other helpers use. Two clocks run side by side:
 * the scheduler's virtual time, moved by pump, and real time, in which the recognizer decodes and
 * processEventsUntil waits. One test expects both checks to pass, the other feeds a scaled-down
 * recording and expects the too-quiet page.
 */
#include "host/bridges/audio_input_lease.h"
#include "host/bridges/audio_permissions_bridge.h"
#include "host/bridges/microphone_bridge.h"
#include "host/bridges/speech_recognition_bridge.h"
#include "host/platform/file_audio_input.h"
#include "host/platform/pocketsphinx_recognizer.h"
#include "host/platform/wav_audio.h"

#include "foundation/async/virtual_scheduler.h"
#include "product/application/interface_locale.h"
#include "product/assets/asset_locator.h"
#include "product/implementations/macos_audio_permissions_adapter.h"
#include "product/implementations/macos_microphone_adapter.h"
#include "product/implementations/macos_speech_recognition_adapter.h"
#include "product/l10n/shared_english_texts.h"
#include "product/l10n/typography/product_fonts.h"
#include "product/screens/onboarding/onboarding_screen.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/product/screens/onboarding_wizard_test_support.h"
#include "tests/product/services/speech/scripted_speech_synthesis.h"
#include "tests/product/services/speech_input/speech_input_test_doubles.h"
#include "tests/product/services/voices/voice_test_support.h"
#include "tests/support/async_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

// Decoding runs in real time on the recognizer's thread; a loaded machine may be slow, never this slow.
constexpr qint64 hangGuardMs = 120'000;

// The root comes from the environment; with the variable unset the path starts at /tests, so the
// run has to set QUORBEL_SOURCE_DIR.
QString fixture(const char* name) {
    return qEnvironmentVariable("QUORBEL_SOURCE_DIR") + QStringLiteral("/tests/host/fixtures/") +
           QString::fromUtf8(name);
}

// The fixture's speech made so quiet that its loudest block of the microphone's tap has a root mean
// square of `loudestRms`, as a mono 16-bit WAV file.
QString quietCopy(const QString& source, double loudestRms, const QString& target) {
    // EXPECT is used here because gtest's ASSERT macros can't return from a function that yields a
    // value.
    QFile in(source);
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    // The span only views the buffer of `bytes`, which therefore has to stay alive and unchanged
    // during the decoding.
    const WavAudio audio =
        decodeWav(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size()));
    double loudest = 0;
    const std::size_t block = MicrophoneBridge::tapBufferFrames;
    // Only full blocks are measured and a shorter tail is ignored, so the source needs at least
    // one full block that isn't silent: the gain below divides by the loudest value.
    for (std::size_t first = 0; first + block <= audio.channelZero.size(); first += block) {
        double sum = 0;
        for (std::size_t i = first; i < first + block; ++i) {
            sum += double(audio.channelZero[i]) * audio.channelZero[i];
        }
        loudest = std::max(loudest, std::sqrt(sum / block));
    }
    // Scaling every sample by one factor scales the root mean square by the same factor. With a
    // loudest block of 0.11 and a target of 0.0033 the gain is 0.03, and a sample of 0.5 becomes
    // 0.015, stored as 492.
    const double gain = loudestRms / loudest;
    QByteArray samples;
    for (const float sample : audio.channelZero) {
        const auto value = static_cast<qint16>(std::lround(std::clamp(sample * gain, -1.0, 1.0) * 32767.0));
        // The bytes go out in the machine's own order, which matches WAV only on a little-endian
        // machine; the header fields below rely on the same.
        samples.append(reinterpret_cast<const char*>(&value), 2);
    }
    const auto rate = static_cast<quint32>(audio.format.sampleRate);
    QByteArray wav;
    const auto put32 = [&wav](quint32 v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
    const auto put16 = [&wav](quint16 v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
    wav.append("RIFF");
    // The size counts everything after this field: 4 bytes for WAVE, 24 for the format chunk and 8
    // for the data chunk's header make 36. For 16000 samples that is 36 + 32000 = 32036.
    put32(36 + static_cast<quint32>(samples.size()));
    wav.append("WAVEfmt ");
    put32(16);
    // Format 1 is uncompressed PCM, and the second 1 is the channel count. The byte rate and the
    // frame size of 2 below follow from one channel of two-byte samples, so a change to either
    // must be made in all of them.
    put16(1);
    put16(1);
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    wav.append("data");
    put32(static_cast<quint32>(samples.size()));
    wav.append(samples);
    // The file is flushed and closed when `out` goes out of scope, so the caller can open the
    // returned path at once.
    QFile out(target);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(wav);
    return target;
}

// The onboarding wizard on this machine's own audio and speech recognition: the learner's voice is a
// WAV file played as the audio input (in virtual time), the microphone bridge measures it and the
// recognition bridge hands it to pocketsphinx; the learner presses the wizard's own buttons.
class OnboardingWizardEndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ProductFonts::registerAll(AssetLocator::standard()); }
    void SetUp() override {
        installSharedEnglishTextsForTesting(std::make_shared<const SharedEnglishTexts>(
            SharedEnglishTexts::parse(AssetLocator::standard().read(sharedEnglishTextsAssetKey))));
        installInterfaceLocale(LocaleId(QStringLiteral("en")));
        AudioPermissionsBridge::registerOn(registry, {std::make_shared<OpenPermissionAuthority>(),
                                                      std::make_shared<FakeSettingsPanes>(),
                                                      std::make_shared<FakeApplicationRelauncher>()});
        // The configuration starts with the US dialect and a default speech setup, which is why
        // the speech test later looks at the US confirmation flag.
        store = test::memoryStore(ApplicationState(ApplicationStateFields{
                                      .userConfiguration = UserConfiguration(
                                          EnglishDialect::us, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                          std::nullopt, SpeechInputSetup())}),
                                  saved);
        test::settle(scheduler, store->load());
        // Pictures go beside the test binary rather than into `temporary`, so they outlast the
        // run. Both tests write mic-active.png, and the later one replaces the earlier.
        screenshots = QCoreApplication::applicationDirPath() + QStringLiteral("/onboarding-end-to-end");
        QDir().mkpath(screenshots);
    }
    void TearDown() override {
        // The screen goes first, while the scheduler, registry and store it works with still
        // exist. Answering the outstanding synthesis may queue further work, hence the second run,
        // and the shared texts are withdrawn only after that. Deleting is harmless if openWizard
        // never ran, as the pointer is then null.
        delete screen;
        scheduler.runUntilIdle();
        synthesis->answerEverything();
        scheduler.runUntilIdle();
        installSharedEnglishTextsForTesting(nullptr);
    }

    // The wizard, with `wav` as the learner's voice for both checks.
    void openWizard(const QString& wav) {
        // Both bridges get the same lease and the same input object, so the two checks draw on one
        // audio source just as they would share one microphone.
        const auto lease = std::make_shared<AudioInputLease>();
        const auto input = std::make_shared<FileAudioInput>(wav);
        MicrophoneBridge::registerOn(registry, input, std::make_shared<OpenPermissionAuthority>(), lease);
        SpeechRecognitionBridge::Dependencies recognition;
        recognition.audioInput = input;
        // The argument is ignored: whatever is asked for, the one shared recognizer is returned.
        recognition.recognizers = [](const QString&) { return PocketsphinxRecognizer::shared(); };
        recognition.permissions = std::make_shared<OpenPermissionAuthority>();
        recognition.lease = lease;
        SpeechRecognitionBridge::registerOn(registry, std::move(recognition));
        auto speechInput = SpeechInputService::create(std::make_shared<MacosAudioPermissionsAdapter>(registry),
                                                      std::make_shared<MacosMicrophoneAdapter>(registry),
                                                      std::make_shared<MacosSpeechRecognitionAdapter>(registry),
                                                      nullptr, failures);
        auto voices = VoiceCatalogService::create(catalogue);
        OnboardingWizardServices services{.stateStore = store,
                                          .speechInputService = speechInput,
                                          .speechOutputService = SpeechOutputService::create(synthesis),
                                          .onboardingService = std::make_shared<OnboardingService>(store, voices),
                                          .voiceSelectionService = std::make_shared<VoiceSelectionService>(voices, store),
                                          .voiceCatalogService = voices,
                                          .voiceHandoffDiagnostics = diagnostics};
        // The screen has no parent, so the fixture owns it through a raw pointer; a second
        // openWizard in the same test would lose the first screen.
        screen = new OnboardingScreen(std::move(services),
                                      OnboardingWizardCallbacks{.onBack = [] {},
                                                                .onFinish = [] { return makeReadyFuture(); },
                                                                .onPermissionInterruption =
                                                                    [](PermissionInterruption) {
                                                                        return makeReadyFuture();
                                                                    }},
                                      std::nullopt, std::nullopt);
        screen->resize(1440, 1004);
        screen->show();
        pump(10);
    }

    // Lets the loop deliver what the audio and recognizer threads post, `steps` times 10 ms of virtual time.
    void pump(int steps) {
        // Pending events are delivered before time moves, so work posted by another thread is seen
        // at the current virtual time. Nothing sleeps here: pump(10) is 100 ms for the scheduler
        // but only as long as the work takes in reality.
        for (int step = 0; step < steps; ++step) {
            QCoreApplication::processEvents();
            scheduler.advance(10);
        }
    }
    // Waits in real time for `done`, which is tested first, so a condition that already holds
    // returns at once. Advancing by 0 lets due work run without moving virtual time. When the
    // guard of two minutes expires it returns without a failure of its own, leaving that to the
    // caller's next assertion.
    void processEventsUntil(const std::function<bool()>& done) {
        QElapsedTimer guard;
        guard.start();
        while (!done() && guard.elapsed() < hangGuardMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            scheduler.advance(0);
        }
    }
    void press(const QString& id) {
        // Buttons are found by Qt object name. A missing one fails the test but leaves only this
        // helper, so the caller carries on; clicking a disabled button does nothing.
        QAbstractButton* button = screen->findChild<QAbstractButton*>(id);
        ASSERT_NE(button, nullptr) << id.toStdString();
        button->click();
    }
    // The tests wait on the status of the speech flow but mostly assert on the kind of page
    // presented; the short pump between the two lets the page catch up.
    OnboardingPresentationKind kind() const { return screen->wizard()->presentation().kind; }
    SpeechInputSetupStatus status() const { return screen->wizard()->speechFlow()->state().status; }
    void screenshot(const QString& name) { EXPECT_TRUE(screen->grab().save(screenshots + '/' + name + ".png")); }

    // Presses start, lets the file play, presses stop and waits for the judgement.
    void runMicrophoneCheck() {
        press(QStringLiteral("mic-check-start"));
        processEventsUntil([&] { return status() == SpeechInputSetupStatus::microphoneActive; });
        pump(400);  // 4 s of the file
        screenshot(QStringLiteral("mic-active"));
        press(QStringLiteral("mic-check-stop"));
        // Waits for the transitional states to end instead of for a given result, so the passing
        // and the too-quiet test can share it. Waiting out the saving state also matters because
        // both tests read the stored confirmation next.
        processEventsUntil([&] {
            return status() != SpeechInputSetupStatus::microphoneActive && status() != SpeechInputSetupStatus::stopping &&
                   status() != SpeechInputSetupStatus::savingMicrophoneConfirmation;
        });
        pump(2);
    }

    // Members are destroyed in reverse order, so the scheduler, declared first, outlives all the
    // others.
    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    ChannelRegistry registry;
    QTemporaryDir temporary;
    QString screenshots;
    std::shared_ptr<test::RecordingSpeechFailureStore> failures = std::make_shared<test::RecordingSpeechFailureStore>();
    std::shared_ptr<std::vector<ApplicationState>> saved = std::make_shared<std::vector<ApplicationState>>();
    std::shared_ptr<ApplicationStateStore> store;
    std::shared_ptr<test::FakeSystemVoiceCatalog> catalogue = std::make_shared<test::FakeSystemVoiceCatalog>();
    std::shared_ptr<test::ScriptedSpeechSynthesis> synthesis = std::make_shared<test::ScriptedSpeechSynthesis>();
    std::shared_ptr<test::RecordingHandoffDiagnostics> diagnostics =
        std::make_shared<test::RecordingHandoffDiagnostics>();
    // Null until openWizard; press, kind, status and screenshot dereference it unchecked.
    OnboardingScreen* screen = nullptr;
};

TEST_F(OnboardingWizardEndToEndTest, SpeechPassesTheMicrophoneAndTheSpeechCheck) {
    openWizard(fixture("speech_check_phrase.wav"));
    ASSERT_EQ(kind(), OnboardingPresentationKind::microphoneIntro);
    runMicrophoneCheck();
    EXPECT_EQ(kind(), OnboardingPresentationKind::microphoneSuccess);
    EXPECT_TRUE(store->data()->userConfiguration()->speechInputSetup().microphoneConfirmed());
    screenshot(QStringLiteral("mic-success"));

    press(QStringLiteral("mic-check-continue"));
    pump(2);
    ASSERT_EQ(kind(), OnboardingPresentationKind::speechIntro);
    press(QStringLiteral("speech-check-start"));
    processEventsUntil([&] { return status() == SpeechInputSetupStatus::speechRecognitionActive; });
    pump(500);  // the file plays in virtual time while decoding goes on in real time
    screenshot(QStringLiteral("speech-active"));
    press(QStringLiteral("speech-check-stop"));
    // Unsuccessful endings count as done too, so a wrong result fails promptly with its transcript
    // printed instead of using up the two-minute guard.
    processEventsUntil([&] {
        return status() == SpeechInputSetupStatus::completed || status() == SpeechInputSetupStatus::failed ||
               status() == SpeechInputSetupStatus::speechRecognitionMismatch ||
               status() == SpeechInputSetupStatus::speechRecognitionEmpty;
    });
    pump(2);
    EXPECT_EQ(kind(), OnboardingPresentationKind::speechSuccess) << screen->wizard()->presentation().transcript.toStdString();
    EXPECT_TRUE(store->data()->userConfiguration()->speechInputSetup().usSpeechRecognitionConfirmed());
    screenshot(QStringLiteral("speech-success"));
    EXPECT_TRUE(uncaught.errors().empty());
}

// The chosen 0.0033 lies 0.0013 above the floor in a range 0.013 wide, a tenth of it, and so under
// the 0.15 limit. Changing the floor, the limit or the tap's block size calls for working this
// number out again.
TEST_F(OnboardingWizardEndToEndTest, AQuietRecordingIsReportedTooQuiet) {
    // Heard (above the 0.002 floor of the level) but below 0.15 of the range up to 0.015.
    openWizard(quietCopy(fixture("speech_check_phrase.wav"), 0.0033, temporary.filePath(QStringLiteral("quiet.wav"))));
    runMicrophoneCheck();
    EXPECT_EQ(kind(), OnboardingPresentationKind::microphoneTooQuiet);
    EXPECT_FALSE(store->data()->userConfiguration()->speechInputSetup().microphoneConfirmed());
    // Checks that the page really built its result widget, beyond the kind reported by the
    // presentation.
    EXPECT_NE(screen->findChild<QWidget*>(QStringLiteral("mic-result-too-quiet")), nullptr);
    screenshot(QStringLiteral("mic-too-quiet"));
    EXPECT_TRUE(uncaught.errors().empty());
}

}  // namespace
}  // namespace quorbel
