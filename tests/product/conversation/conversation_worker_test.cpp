// The conversation session end to end against the fake worker on 127.0.0.1, on the virtual clock:
// the worker client's real tutor reply and dialect detection, a real state file and a synthesizer
// that speaks in virtual time. The network runs on Qt's event loop, which the tests pump while
// the virtual scheduler takes the results in; time moves only when a test advances it.
#include "tests/product/models/qstring_printer.h"

#include "foundation/json/json.h"
#include "product/implementations/socket_http_transport.h"
#include "product/implementations/worker_dialect_detector.h"
#include "product/implementations/worker_language_model_api.h"
#include "product/implementations/worker_tutor_operations.h"
#include "product/language_model/dialect_detector_prompts.h"
#include "product/language_model/dialect_detector_request_builder.h"
#include "product/services/diagnostics/file_profile_extraction_failure_diagnostic_store.h"
#include "product/services/diagnostics/tutor_reply_failure_diagnostics.h"
#include "product/services/speech/speech_plan.h"
#include "tests/product/conversation/conversation_test_support.h"
#include "tests/product/implementations/worker_test_doubles.h"
#include "tests/support/fake_worker.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace quorbel {
namespace {

using test::q;
using test::settle;

const QString kTutor = test::personaTutor().id();

// A persona reply object with every persona key.
QString personaObject(const QString& reply, const QString& form, const QString& explanation) {
    // Only the reply and the two correction texts vary. The correction kind is fixed to grammar,
    // which the spoken title in the first test relies on. The object is returned as text because
    // the callers hand it to completionBody as the content of a completion, so it ends up as JSON
    // inside JSON.
    Json object = Json::object();
    object["learnerGoal"] = "chat";
    object["goalEvidence"] = "talks about the harbour";
    object["topicChanged"] = false;
    object["move"] = "ask about the food";
    object["errorScan"] = Json::array({"I go to the harbour yesterday | 1"});
    object["reply"] = toJsonText(reply);
    object["correctionKind"] = "grammar";
    object["correctionEnglishForm"] = toJsonText(form);
    object["correctionExplanation"] = toJsonText(explanation);
    object["mainMatter"] = "a visit to the harbour";
    object["explored"] = "what the learner saw";
    object["earlierTopics"] = Json::array();
    object["usedStories"] = Json::array();
    return fromJsonText(writeJson(object));
}

// Puts worker-backed services in place of two from the base fixture. The constructor runs before
// the test body, so the swap is done before a test calls open().
class ConversationWorkerTest : public test::ConversationSessionFixture {
protected:
    // fakeWorker is a member, so it is already constructed when this body asks for its base URL.
    ConversationWorkerTest() {
        worker = std::make_shared<WorkerLanguageModelApi>(
            std::make_shared<test::FakeAttemptRecorder>(), daily, std::make_shared<test::FakeDeviceIdentifierSource>(),
            std::make_shared<FileProfileExtractionFailureDiagnosticStore>(
                QDir(folder.path()).filePath(FileProfileExtractionFailureDiagnosticStore::kFileName)),
            std::make_shared<test::FakeQualityEventSink>(),
            std::make_shared<LanguageModelSelection>(defaultLanguageModelId()),
            WorkerLanguageModelApi::Connection{fakeWorker.baseUrl(),
                                               std::make_shared<SocketHttpTransport>(q("QuorbelTest")),
                                               LocalClock(QTimeZone::utc()), LlmOperationBoundary()});
        // Polish matches the language of the correction explanation that the first test scripts.
        worker->setLearnerLanguage(LocaleId(q("pl")));
        // The tutor and the dialect detector share one worker client, so both kinds of request
        // land in the same fakeWorker.requests() list and can be told apart by their order.
        services.languageModel = std::make_shared<WorkerTutorOperations>(worker);
        services.dialectDetector = std::make_shared<WorkerDialectDetector>(
            worker, std::make_shared<DialectDetectorPrompts>(AssetLocator::standard()));
    }

    // Runs the network (Qt's loop) and the virtual scheduler's queue until `done`; the wall-clock
    // limit only ends a test that has already failed.
    template <class Done>
    void pump(Done done) {
        // The limit needs a real clock: pumping never advances the virtual one, so a limit
        // measured there would not be reached. The condition is tested once more after the loop,
        // so an event that arrives in the last round still counts. ASSERT_TRUE returns from pump
        // only, and the calling test carries on after it.
        QElapsedTimer elapsed;
        elapsed.start();
        while (!done() && elapsed.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            scheduler.flushMicrotasks();
        }
        ASSERT_TRUE(done()) << "the awaited event did not come";
    }

    test::FakeWorker fakeWorker;
    std::shared_ptr<WorkerLanguageModelApi> worker;
};

TEST_F(ConversationWorkerTest, ATypedTurnTravelsToTheWorkerIsSavedSpokenAndFeedsTheFifthExchangeDetection) {
    // Four stored exchanges make the typed one the fifth, which is what sets off the detection.
    seedExchanges(4);
    auto session = open();
    const QString reply = q("That sounds lovely.\n\nThe old harbour is beautiful in spring.\n\nWhat did you eat there?");
    // The replies are queued in the order the requests are expected: the tutor reply first, then
    // the detection.
    fakeWorker.enqueue(test::FakeWorkerReply::withBody(
        200, test::completionBody(personaObject(reply, q("I went to the harbour yesterday."),
                                                q("Użyj czasu przeszłego: „went”, nie „go”.")))));
    // A well-formed answer that finds nothing, so the detection succeeds without a pair to report.
    fakeWorker.enqueue(test::FakeWorkerReply::withBody(
        200, test::completionBody(q(R"({"scan": [], "pairs": []})"))));

    // Taken before sending. Pumping leaves virtual time where it is, so the first paragraph is
    // later expected to start at exactly this moment.
    const std::int64_t start = scheduler.nowMs();
    Future<void> sent = session->sendText(q("I go to the harbour yesterday."));
    sent.ignore();
    pump([&]() { return session->state().status() == ConversationStatus::speaking; });
    // The detection runs in the background, beside the spoken reply.
    pump([&]() { return fakeWorker.requests().size() == 2 && !store->isSaving(); });
    // A request that has arrived is not yet one whose answer has been booked, so the token total
    // is awaited as well. The ledger may not exist at first, hence the check before it is read.
    pump([&]() {
        const auto ledger = store->data()->conversationLedgerFor(kTutor);
        return ledger && ledger->usageTotal().completionTokens() >= 400;
    });
    // Virtual time moves only from here on: the paragraphs, their pauses and the correction play
    // out in this call.
    scheduler.runUntilIdle();
    ASSERT_TRUE(sent.isCompleted());
    EXPECT_FALSE(sent.error());

    // Saving comes before speaking, so the turn is stored before it is heard. The positions matter
    // below: published[0] is the sending state with the learner's text, and published[3] is the
    // speaking state that carries the new turn.
    EXPECT_EQ(statuses(), (std::vector<QString>{q("sending"), q("waiting"), q("saving"), q("speaking"), q("completed")}));
    EXPECT_EQ(published[0].text(), q("I go to the harbour yesterday."));
    EXPECT_EQ(published[3].turn()->id(), q("turn-5"));

    // The state file holds the turn as committed.
    const ApplicationState loaded = settle(scheduler, ApplicationStateStore::loadApplicationState(path));
    const ConversationTurns& turns = loaded.conversationFor(kTutor);
    ASSERT_EQ(turns.size(), 5u);
    EXPECT_EQ(turns[4].userMessage(), q("I go to the harbour yesterday."));
    EXPECT_EQ(turns[4].tutorReply().reply(), reply);
    EXPECT_EQ(turns[4].tutorReply().correctionEnglishForm(), q("I went to the harbour yesterday."));
    EXPECT_TRUE(fileHolds(*store->data()));

    // Paragraphs one by one with the 550 ms pause between them, the correction 2 s after the last.
    EXPECT_EQ(synthesis->texts(), (QStringList{q("That sounds lovely."), q("The old harbour is beautiful in spring."),
                                               q("What did you eat there?"), correctionTitleSpeech(CorrectionKind::grammar),
                                               correctionFormSpeech(q("I went to the harbour yesterday."))}));
    const auto& spoken = synthesis->utterances;
    // An utterance takes 1000 ms here. Counted from the start, the paragraphs begin at 0, 1550 and
    // 3100 ms, each step being 1000 of speech and 550 of pause. The correction title begins at
    // 6100, which is 3100 plus 1000 of speech and 2000 of waiting.
    EXPECT_EQ(spoken[0].startMs, start);
    EXPECT_EQ(spoken[1].startMs - spoken[0].startMs, 1550);
    EXPECT_EQ(spoken[2].startMs - spoken[1].startMs, 1550);
    EXPECT_EQ(spoken[3].startMs - spoken[2].startMs, 3000);
    // The last paragraph carries no delay of its own, so the 2 s before the correction are not
    // part of that utterance.
    EXPECT_FALSE(spoken[2].postUtteranceDelay);

    // One detection, over exactly the last five exchanges, oldest first.
    ASSERT_EQ(fakeWorker.requests().size(), 2u);
    // Rebuilt by hand from the seeded texts, which count as speech, and the typed message at the
    // end. A wrong window, order or input channel would change the resulting text.
    DialectDetectionRequest expected;
    expected.dialect = EnglishDialect::us;
    for (int i = 1; i <= 4; ++i) {
        expected.messages.push_back({LearnerInputChannel::speech, q("Earlier message %1.").arg(i)});
    }
    expected.messages.push_back({LearnerInputChannel::typed, q("I go to the harbour yesterday.")});
    // The second message holds the exchanges. It is compared with the real builder's output, so
    // the wording of the prompt can change without touching this test.
    const Json detectionBody = parseJson(fakeWorker.requests()[1].body);
    EXPECT_EQ(detectionBody["messages"][1]["content"], toJsonText(DialectDetectorRequestBuilder::userMessage(expected)));
}

TEST_F(ConversationWorkerTest, AWorkerThatAnswersGarbageEndsInARetryableFailureWithNothingStored) {
    seedExchanges(1);
    // Read before open(), so a write made while the session opens would show up in the final
    // comparison too.
    const QByteArray fileBefore = fileBytes();
    auto session = open();
    // A default reply answers every attempt alike, where a queued one would serve a single
    // request. The status is 200, so the failure has to come from reading the body and not from
    // the HTTP status.
    fakeWorker.setDefaultReply(test::FakeWorkerReply::withBody(200, QByteArrayLiteral("\xff\xfe not json at all")));
    Future<void> sent = session->sendText(q("Hello there."));
    sent.ignore();
    // Each attempt needs both clocks in turn: the pump brings the network answer in while virtual
    // time stands still, then the advance carries the session past its wait before the next
    // attempt.
    for (std::size_t attempt = 1; attempt <= 3; ++attempt) {
        pump([&]() { return failureStore->diagnostics.size() >= attempt; });
        scheduler.advance(2000);
    }
    pump([&]() { return sent.isCompleted(); });
    // The failure is published as a state; the future itself completes without an error.
    EXPECT_FALSE(sent.error());
    EXPECT_EQ(statuses(), (std::vector<QString>{q("sending"), q("waiting"), q("failed")}));
    ASSERT_TRUE(published.back().error());
    try {
        // An exception_ptr can only be inspected by rethrowing it. A failure of another type would
        // leave the catch and fail the test.
        std::rethrow_exception(published.back().error());
    } catch (const TutorReplyFailure& failure) {
        EXPECT_EQ(failure.failureClass(), TutorReplyFailureClass::decoding);
    }
    EXPECT_TRUE(published.back().canRetry());
    EXPECT_EQ(failureStore->events(), (std::vector<QString>{q("attemptFailed"), q("attemptFailed"), q("attemptFailed"),
                                                            q("retriesExhausted")}));
    EXPECT_EQ(store->data()->conversationFor(kTutor).size(), 1u);
    EXPECT_EQ(fileBytes(), fileBefore);
    // The session is not left busy: the text can be edited.
    EXPECT_EQ(session->editFailedMessage(), q("Hello there."));
}

}  // namespace
}  // namespace quorbel
