// The profile setup end to end, with no sound card: the interview of the profile screen over the
// real profile sessions, the name typed or dictated from a WAV file played by the file-backed
// audio input into the speech-recognition bridge and pocketsphinx, the name extracted on the fake
// worker on 127.0.0.1, the level chosen, and the profile read back from the state file. The
// interview runs on the virtual clock; the recognizer's thread and the network run on Qt's loop,
// which the test pumps.
#include "tests/product/models/qstring_printer.h"

#include "foundation/channels/channel_registry.h"
#include "foundation/json/json.h"
#include "host/bridges/audio_input_lease.h"
#include "host/bridges/speech_recognition_bridge.h"
#include "host/platform/file_audio_input.h"
#include "host/platform/pocketsphinx_recognizer.h"
#include "product/implementations/macos_speech_recognition_adapter.h"
#include "product/implementations/socket_http_transport.h"
#include "product/implementations/worker_language_model_api.h"
#include "product/implementations/worker_tutor_operations.h"
#include "product/screens/profile/profile_setup_flow.h"
#include "product/services/diagnostics/file_profile_extraction_failure_diagnostic_store.h"
#include "product/services/profile/profile_service.h"
#include "tests/host/doubles/fake_permission_authority.h"
#include "tests/host/speech_fixture.h"
#include "tests/product/conversation/conversation_test_support.h"
#include "tests/product/implementations/worker_test_doubles.h"
#include "tests/support/fake_worker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace quorbel {
namespace {

using test::q;
using test::settle;

class ProfileSetupEndToEndTest : public test::ConversationSessionFixture {
protected:
    ProfileSetupEndToEndTest() {
        configure(UserConfiguration(EnglishDialect::us, q("us-female"), q("us-male"), q("uk-female"), q("uk-male")));
        SpeechRecognitionBridge::Dependencies dependencies;
        dependencies.audioInput = std::make_shared<FileAudioInput>(
            test::speechFixturePath(qEnvironmentVariable("QUORBEL_SOURCE_DIR")));
        dependencies.recognizers = [](const QString&) { return PocketsphinxRecognizer::shared(); };
        dependencies.permissions = std::make_shared<FakePermissionAuthority>();
        dependencies.lease = std::make_shared<AudioInputLease>();
        bridge = SpeechRecognitionBridge::registerOn(registry, std::move(dependencies));
        recognizingInput = SpeechInputService::create(permissions, nullptr,
                                                      std::make_shared<MacosSpeechRecognitionAdapter>(registry),
                                                      speechOutput, speechFailures);
        auto extractionStore = std::make_shared<FileProfileExtractionFailureDiagnosticStore>(
            QDir(folder.path()).filePath(FileProfileExtractionFailureDiagnosticStore::kFileName));
        worker = std::make_shared<WorkerLanguageModelApi>(
            std::make_shared<test::FakeAttemptRecorder>(), daily, std::make_shared<test::FakeDeviceIdentifierSource>(),
            extractionStore, std::make_shared<test::FakeQualityEventSink>(),
            std::make_shared<LanguageModelSelection>(defaultLanguageModelId()),
            WorkerLanguageModelApi::Connection{fakeWorker.baseUrl(),
                                               std::make_shared<SocketHttpTransport>(q("QuorbelTest")),
                                               LocalClock(QTimeZone::utc()), LlmOperationBoundary()});
        worker->setLearnerLanguage(LocaleId(q("pl")));
        auto tutorText = std::make_shared<WorkerTutorOperations>(worker);
        profileService = std::make_shared<ProfileService>(
            tutorText, store, std::make_shared<TutorTextTranslationService>(tutorText), extractionStore);
        flow = ProfileSetupFlow::create(test::personaTutor(), store, profileService, recognizingInput, [] {});
        flow->shown();
    }
    ~ProfileSetupEndToEndTest() override {
        flow->dispose();
        pump([] { return true; });
    }

    // Runs Qt's loop and the virtual queue until `done`, moving virtual time by `stepMs` each round;
    // the wall-clock guard only ends a failed test. Without a step, each round sleeps until Qt's
    // loop has an event (the recognizer's reports, the worker's answer) or a short wake-up passes,
    // instead of spinning: on a loaded machine a spinning test takes the processor from the
    // recognizer it waits for.
    template <class Done>
    void pump(Done done, std::int64_t stepMs = 0) {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!done() && elapsed.elapsed() < 110000) {
            if (stepMs > 0) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                scheduler.advance(stepMs);
            } else {
                QTimer wake;
                wake.setSingleShot(true);
                wake.start(10);
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                scheduler.flushMicrotasks();
            }
        }
        ASSERT_TRUE(done()) << "the awaited event did not come";
    }

    void answerName(const char* name) {
        fakeWorker.enqueue(test::FakeWorkerReply::withBody(
            200, test::completionBody(q(R"({"value":"%1"})").arg(q(name)))));
    }

    // Sends the draft, lets the worker's answer arrive, and picks the level.
    void finishWithLevel(EnglishLevel level) {
        flow->submitText();
        pump([&] { return flow->field() == ProfileField::level && !flow->submitting(); });
        flow->selectLevel(level);
        pump([&] { return flow->state().status() == ProfileSetupStatus::completed; });
    }

    std::optional<UserProfile> profileInStateFile() {
        const ApplicationState saved = settle(scheduler, ApplicationStateStore::loadApplicationState(path));
        return saved.userConfiguration() ? saved.userConfiguration()->userProfile() : std::nullopt;
    }

    ChannelRegistry registry;
    std::shared_ptr<SpeechRecognitionBridge> bridge;
    std::shared_ptr<SpeechInputService> recognizingInput;
    test::FakeWorker fakeWorker;
    std::shared_ptr<WorkerLanguageModelApi> worker;
    std::shared_ptr<ProfileService> profileService;
    std::shared_ptr<ProfileSetupFlow> flow;
};

TEST_F(ProfileSetupEndToEndTest, ATypedNameAndALevelBecomeTheSavedProfile) {
    flow->setDraft(q("Hi, I'm Zofia."));
    answerName("Zofia");
    finishWithLevel(EnglishLevel::intermediate);
    EXPECT_EQ(profileInStateFile(), UserProfile(q("Zofia"), EnglishLevel::intermediate));
    ASSERT_EQ(fakeWorker.requests().size(), 1u);
    EXPECT_TRUE(fakeWorker.requests()[0].body.contains("Hi, I'm Zofia.")) << "the typed answer goes to the extraction";
}

TEST_F(ProfileSetupEndToEndTest, ADictatedAnswerIsReviewedSentAndSaved) {
    ASSERT_TRUE(PocketsphinxRecognizer::shared()->isAvailable()) << "pocketsphinx-en-us is missing";
    flow->startRecognition();
    pump([&] { return flow->composerMode() != ProfileComposerMode::idle || flow->inputError().has_value(); });
    ASSERT_EQ(flow->composerMode(), ProfileComposerMode::recording) << flow->inputError().value_or(QString()).toStdString();

    // The recording plays in virtual time (6.2 s); the recognizer decodes it as it arrives.
    const std::int64_t recordingEnd = scheduler.nowMs() + 7000;
    pump([&] { return scheduler.nowMs() >= recordingEnd; }, 50);
    flow->stopRecognition();
    pump([&] { return flow->composerMode() == ProfileComposerMode::idle; });

    ASSERT_FALSE(flow->inputError().has_value()) << flow->inputError()->toStdString();
    EXPECT_TRUE(flow->transcribed());
    EXPECT_TRUE(flow->draft().contains(q("english"), Qt::CaseInsensitive)) << flow->draft().toStdString();
    EXPECT_EQ(flow->draft(), flow->draft().trimmed());
    EXPECT_EQ(flow->state().nameText(), flow->draft());

    answerName("Zofia");
    finishWithLevel(EnglishLevel::beginner);
    EXPECT_EQ(profileInStateFile(), UserProfile(q("Zofia"), EnglishLevel::beginner));
}

}  // namespace
}  // namespace quorbel
