// Quitting at the moments a quit is most likely to find work in flight: with nothing going on,
// while the learner records, just after the learner stopped a recording (the transcript's repair
// on its way), and with the tutor's reply on its way; the fake worker on 127.0.0.1 holds every
// answer. The composition runs over the host's bridges on fakes, and the quit follows the host's
// order (host_main.cpp): speech shut down, the writes drained, the requests still in flight
// aborted, then the views (the conversation's owner disposes it without waiting for it, as the
// conversation screen does), the channels and the bridges; the loop does not run again. Once its
// scheduler is gone, so are the conversation, the composition and the connection to the worker:
// nothing is kept alive by work that waits for an answer that can no longer come (the address
// sanitizer build also fails the test process on any leak). The clock never moves: a quit that
// waited for one of its time-outs would not end.
#include "tests/product/models/qstring_printer.h"

#include "foundation/async/virtual_scheduler.h"
#include "foundation/channels/channel_registry.h"
#include "host/app_delegate.h"
#include "product/application/application_dependency_factory.h"
#include "product/application/learner_action.h"
#include "product/reporting/product_error_reporter.h"
#include "product/services/conversation/conversation_service.h"
#include "product/state/application_state_store.h"
#include "tests/host/doubles/fake_host_platform.h"
#include "tests/product/conversation/conversation_test_support.h"
#include "tests/support/async_test_support.h"
#include "tests/support/fake_worker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace quorbel {
namespace {

using test::learnerProfile;
using test::personaTutor;
using test::q;

enum class Moment { idle, whileRecording, justAfterARecognitionStop, tutorReplyInFlight };

std::string momentName(const ::testing::TestParamInfo<Moment>& info) {
    switch (info.param) {
    case Moment::idle:
        return "Idle";
    case Moment::whileRecording:
        return "WhileRecording";
    case Moment::justAfterARecognitionStop:
        return "JustAfterARecognitionStop";
    case Moment::tutorReplyInFlight:
        return "TutorReplyInFlight";
    }
    return "Unknown";
}

// Real waits are for events; the bound only ends a test that hangs.
constexpr qint64 hangGuardMs = 60'000;

class QuitWithWorkInFlightTest : public ::testing::TestWithParam<Moment> {
protected:
    static void SetUpTestSuite() { test::installConversationTextsForTesting(); }
    static void TearDownTestSuite() { test::uninstallConversationTextsForTesting(); }

    QuitWithWorkInFlightTest() {
        // The composition's files go to the test's folder, its requests to the fake worker.
        previousDataDir_ = qgetenv("QUORBEL_DATA_DIR");
        previousWorker_ = qgetenv("QUORBEL_WORKER_BASE_URL");
        qputenv("QUORBEL_DATA_DIR", folder.path().toUtf8());
        qputenv("QUORBEL_WORKER_BASE_URL", worker.baseUrl().toUtf8());
        ProductErrorReporter::resetForNewRun();
        // The worker holds every completion: the tutor's reply stays on its way.
        worker.setResponder([](const test::RecordedRequest& request) -> std::optional<test::FakeWorkerReply> {
            if (request.target.endsWith("/language-model/complete")) {
                return test::FakeWorkerReply::endingWith(test::FakeWorkerReply::Ending::stallBeforeHeaders);
            }
            return std::nullopt;
        });
        scheduler.emplace();
        uncaught.emplace();
    }
    ~QuitWithWorkInFlightTest() override {
        session.reset();
        factory.reset();
        delegate.reset();
        uncaught.reset();
        scheduler.reset();
        ProductErrorReporter::resetForNewRun();
        restore("QUORBEL_DATA_DIR", previousDataDir_);
        restore("QUORBEL_WORKER_BASE_URL", previousWorker_);
    }

    static void restore(const char* name, const QByteArray& value) {
        if (value.isNull()) {
            qunsetenv(name);
        } else {
            qputenv(name, value);
        }
    }

    // The host's bridges on fakes, the composition over them with a learner who finished the
    // set-up, and a conversation open with the tutor.
    void launch() {
        delegate = std::make_unique<AppDelegate>(ProductBridgeRegistrations::standard(
            fakeHostPlatform(recognizer), QVariantMap{{"shortVersion", "1.0.0"}, {"buildNumber", "5"}}));
        delegate->installDiagnosticsHandler(registry);
        factory = ApplicationDependencyFactory::compose(folder.path(), PersistentDataMode::defaultData, registry);
        factory->useLearnerLanguage(LocaleId(q("en")));
        Future<void> loaded = factory->stateStore()->load();
        pump([&] { return loaded.isCompleted(); });
        Future<void> configured = factory->stateStore()->saveConfiguration(
            UserConfiguration(EnglishDialect::us, fakePlatformVoiceId, fakePlatformVoiceId, std::nullopt, std::nullopt, learnerProfile(),
                              SpeechInputSetup(true, true, false)));
        pump([&] { return configured.isCompleted(); });
        ASSERT_EQ(configured.error(), nullptr);
        session = factory->conversationService()->startMainConversation(personaTutor(),
                                                                         [] { return makeReadyFuture(); });
    }

    // Runs Qt's loop (the sockets, the fake worker) and the scheduler's queue, without ever moving
    // its clock, until `done`.
    void pump(const std::function<bool()>& done) {
        QElapsedTimer guard;
        guard.start();
        while (!done() && guard.elapsed() < hangGuardMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            scheduler->flushMicrotasks();
        }
        ASSERT_TRUE(done()) << "the awaited event did not come";
    }

    void bringAbout(Moment moment) {
        switch (moment) {
        case Moment::idle:
            return;
        case Moment::whileRecording:
        case Moment::justAfterARecognitionStop: {
            Future<void> started = session->startSpeechInput();
            started.ignore();
            pump([&] { return started.isCompleted(); });
            ASSERT_EQ(started.error(), nullptr);
            ASSERT_EQ(session->state().status(), ConversationStatus::listening);
            if (moment == Moment::whileRecording) {
                return;
            }
            stopped = session->stopSpeechInput();
            stopped->ignore();
            // The stop reaches the recognizer, whose final answer follows at once; the transcript's
            // repair goes to the worker, which holds it.
            pump([&] { return !recognizer->tasks().empty() && recognizer->lastTask().isAudioEnded(); });
            recognizer->lastTask().finish(q("yesterday i go to the shop"));
            scheduler->advance(0);
            pump([&] { return worker.requests().size() > 0 && worker.openConnections() > 0; });
            ASSERT_EQ(session->state().status(), ConversationStatus::recognizing);
            return;
        }
        case Moment::tutorReplyInFlight: {
            Future<void> sent = session->sendText(q("Yesterday I go to the shop."));
            sent.ignore();
            pump([&] { return worker.requests().size() > 0 && worker.openConnections() > 0; });
            ASSERT_EQ(session->state().status(), ConversationStatus::waiting);
            return;
        }
        }
    }

    // The host's quit, in its order, up to the end of the loop's scheduler.
    void quit() {
        delegate->shutDownSpeech();
        Future<void> drained = factory->shutDown();
        drained.ignore();
        pump([&] { return drained.isCompleted(); });
        factory->abortRequestsInFlight();
        startLearnerAction([&] { return session->dispose(); });
        session.reset();
        factory.reset();
        for (const QString& channel : registry.methodChannelNames()) {
            registry.setMethodCallHandler(channel, nullptr);
        }
        for (const QString& channel : registry.streamChannelNames()) {
            registry.setStreamHandler(channel, nullptr);
        }
        delegate.reset();
        stopped.reset();
        scheduler.reset();
        uncaughtErrors = uncaught->texts();
        uncaught.reset();
    }

    QTemporaryDir folder;
    test::FakeWorker worker;
    std::optional<VirtualScheduler> scheduler;
    std::optional<test::UncaughtErrorCollector> uncaught;
    ChannelRegistry registry;
    std::shared_ptr<FakeSpeechRecognizer> recognizer = std::make_shared<FakeSpeechRecognizer>();
    std::unique_ptr<AppDelegate> delegate;
    std::shared_ptr<ApplicationDependencyFactory> factory;
    std::shared_ptr<ConversationSession> session;
    std::optional<Future<QString>> stopped;
    std::vector<QString> uncaughtErrors;

private:
    QByteArray previousDataDir_;
    QByteArray previousWorker_;
};

INSTANTIATE_TEST_SUITE_P(Moments, QuitWithWorkInFlightTest,
                         ::testing::Values(Moment::idle, Moment::whileRecording, Moment::justAfterARecognitionStop,
                                           Moment::tutorReplyInFlight),
                         momentName);

TEST_P(QuitWithWorkInFlightTest, TheQuitEndsWhatIsInFlightAndLeavesNothingBehind) {
    launch();
    bringAbout(GetParam());
    if (HasFatalFailure()) {
        return;
    }
    const std::weak_ptr<ConversationSession> conversation = session;
    const std::weak_ptr<ApplicationDependencyFactory> composition = factory;
    const std::weak_ptr<ApplicationStateStore> store = factory->stateStore();
    quit();
    EXPECT_TRUE(conversation.expired()) << "the conversation outlives the quit";
    EXPECT_TRUE(composition.expired()) << "the composition outlives the quit";
    EXPECT_TRUE(store.expired()) << "the state store outlives the quit";
    EXPECT_EQ(uncaughtErrors, std::vector<QString>());
    // The worker's side of the connection learns that it closed.
    QElapsedTimer guard;
    guard.start();
    while (worker.openConnections() > 0 && guard.elapsed() < hangGuardMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_EQ(worker.openConnections(), 0) << "a connection to the worker stays open after the quit";
}

}  // namespace
}  // namespace quorbel
