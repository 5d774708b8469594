#include "host/bridges/audio_permissions_bridge.h"
#include "host/bridges/speech_recognition_bridge.h"
#include "host/platform/file_audio_input.h"
#include "host/platform/pocketsphinx_recognizer.h"

#include "foundation/async/virtual_scheduler.h"
#include "product/assets/asset_locator.h"
#include "product/implementations/macos_audio_permissions_adapter.h"
#include "product/implementations/macos_microphone_adapter.h"
#include "product/implementations/macos_speech_recognition_adapter.h"
#include "product/l10n/shared_english_texts.h"
#include "product/services/onboarding/speech_input_setup_session.h"
#include "product/services/speech_input/speech_input_service.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/product/services/speech_input/speech_input_test_doubles.h"
#include "tests/product/services/voices/voice_test_support.h"
#include "tests/support/async_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

// Decoding runs in real time on the recognizer's thread; a loaded machine may be slow, never this slow.
constexpr qint64 hangGuardMs = 120'000;

QString fixture(const char* name) {
    return qEnvironmentVariable("QUORBEL_SOURCE_DIR") + QStringLiteral("/tests/host/fixtures/") +
           QString::fromUtf8(name);
}

// The onboarding's speech check on this machine's own speech services: the learner's voice is a WAV
// file (made by tests/host/fixtures/make_speech_check_fixtures.sh) played as the audio input, the
// recognition bridge hands it to pocketsphinx, and the session judges the transcript.
class SpeechInputSetupEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        installSharedEnglishTextsForTesting(std::make_shared<const SharedEnglishTexts>(
            SharedEnglishTexts::parse(AssetLocator::standard().read(sharedEnglishTextsAssetKey))));
        AudioPermissionsBridge::registerOn(registry, {std::make_shared<OpenPermissionAuthority>(),
                                                      std::make_shared<FakeSettingsPanes>(),
                                                      std::make_shared<FakeApplicationRelauncher>()});
        store = test::memoryStore(ApplicationState(ApplicationStateFields{
                                      .userConfiguration = UserConfiguration(
                                          EnglishDialect::us, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                          std::nullopt, SpeechInputSetup(true, false, false))}),
                                  saved);
        test::settle(scheduler, store->load());
    }
    void TearDown() override { installSharedEnglishTextsForTesting(nullptr); }

    // Lets the loop deliver what the recognizer's thread posts until `done` holds or the guard ends.
    void processEventsUntil(const std::function<bool()>& done) {
        QElapsedTimer guard;
        guard.start();
        while (!done() && guard.elapsed() < hangGuardMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            scheduler.advance(0);
        }
    }

    // Runs the speech check of `dialect` with the WAV file as the learner's voice; the session's
    // last state before it was disposed.
    SpeechInputSetupSessionState runSpeechCheck(const QString& wav, EnglishDialect dialect) {
        SpeechRecognitionBridge::Dependencies host;
        host.audioInput = std::make_shared<FileAudioInput>(wav);
        host.recognizers = [](const QString&) { return PocketsphinxRecognizer::shared(); };
        host.permissions = std::make_shared<OpenPermissionAuthority>();
        host.lease = std::make_shared<AudioInputLease>();
        auto bridge = SpeechRecognitionBridge::registerOn(registry, std::move(host));
        auto speechInput = SpeechInputService::create(std::make_shared<MacosAudioPermissionsAdapter>(registry),
                                                      std::make_shared<MacosMicrophoneAdapter>(registry),
                                                      std::make_shared<MacosSpeechRecognitionAdapter>(registry),
                                                      nullptr, failures);
        auto session = speechInput->startSetup(store, dialect);

        auto starting = session->startSpeechRecognitionTest();
        starting.ignore();
        processEventsUntil([&] { return starting.isCompleted(); });
        EXPECT_TRUE(starting.isCompleted() && !starting.error());
        EXPECT_EQ(session->state().status, SpeechInputSetupStatus::speechRecognitionActive);
        // The file plays in virtual time (5 s: the speech and some silence after it) while
        // decoding goes on in real time.
        for (int step = 0; step < 500; ++step) {
            QCoreApplication::processEvents();
            scheduler.advance(10);
        }
        EXPECT_TRUE(session->state().snapshot) << "live updates while listening";
        // The clock stands still from here on, so the stop is answered with the recognizer's final
        // transcript, never with a fallback or a time-out, however slowly the machine decodes.
        auto finishing = session->finishSpeechRecognitionTest();
        finishing.ignore();
        processEventsUntil([&] { return finishing.isCompleted(); });
        EXPECT_TRUE(finishing.isCompleted());
        if (finishing.isCompleted()) {
            EXPECT_FALSE(finishing.error());
        }
        const SpeechInputSetupSessionState outcome = session->state();
        test::settle(scheduler, session->dispose());
        EXPECT_EQ(bridge->state(), SpeechRecognitionBridge::State::idle);
        return outcome;
    }

    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    ChannelRegistry registry;
    std::shared_ptr<test::RecordingSpeechFailureStore> failures = std::make_shared<test::RecordingSpeechFailureStore>();
    std::shared_ptr<std::vector<ApplicationState>> saved = std::make_shared<std::vector<ApplicationState>>();
    std::shared_ptr<ApplicationStateStore> store;
};

TEST_F(SpeechInputSetupEndToEndTest, TheTestSentenceReadAloudConfirmsSpeechRecognition) {
    const SpeechInputSetupSessionState outcome = runSpeechCheck(fixture("speech_check_phrase.wav"), EnglishDialect::us);
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.status, SpeechInputSetupStatus::completed) << outcome.result->transcript.toStdString();
    EXPECT_GT(outcome.result->reading.peak(), SpeechInputSetupSession::confirmingPeak);
    EXPECT_EQ(store->data()->userConfiguration()->speechInputSetup(), SpeechInputSetup(true, true, false));
    EXPECT_TRUE(failures->saved.empty());
    EXPECT_TRUE(uncaught.errors().empty());
}

TEST_F(SpeechInputSetupEndToEndTest, AnotherSentenceIsHeardButDoesNotConfirm) {
    const SpeechInputSetupSessionState outcome =
        runSpeechCheck(fixture("speech_check_other_sentence.wav"), EnglishDialect::uk);
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.status, SpeechInputSetupStatus::speechRecognitionMismatch)
        << outcome.result->transcript.toStdString();
    EXPECT_FALSE(outcome.result->transcript.isEmpty());
    EXPECT_EQ(store->data()->userConfiguration()->speechInputSetup(), SpeechInputSetup(true, false, false));
    EXPECT_TRUE(saved->empty());
    EXPECT_TRUE(uncaught.errors().empty());
}

}  // namespace
}  // namespace quorbel
