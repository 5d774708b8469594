// Dialect detection on the worker client: the reply reader, the retry boundary's outcomes, the
// usage, and the path of the pairs through the card rules into the state file. On the virtual
// clock with a scripted transport, and once end to end against the fake worker on 127.0.0.1.
#include "foundation/async/qt_scheduler.h"
#include "product/implementations/socket_http_transport.h"
#include "product/implementations/worker_dialect_detector.h"
#include "product/l10n/learner_language_names.h"
#include "product/language_model/dialect_detector_request_builder.h"
#include "product/services/conversation/dialect_detection_run.h"
#include "tests/product/implementations/worker_test_doubles.h"
#include "tests/product/state/application_state_store_test_support.h"
#include "tests/support/fake_worker.h"

#include <QRegularExpression>

namespace quorbel {
namespace {

using std::chrono::milliseconds;
using test::completionBody;
using test::q;
using test::settle;

// The tutor whose conversation, cards and usage ledger the tests read back.
const QString kTutor = q("nefira");
// The usage each scripted completion reports. With the prices used in the tests below it costs
// (1000 * 0.0045 + 3000 * 0.225 + 400 * 0.9) / 1e6 = (4.5 + 675 + 360) / 1e6 = 0.0010395 USD.
const char* kUsage = R"({"prompt_cache_hit_tokens": 1000, "prompt_cache_miss_tokens": 3000, "completion_tokens": 400})";

// A chat completion reply of the worker whose content is `content`.

Json pair(int messageIndex, const char* american, const char* british, const char* meaning) {
    // A pair whose used word is the American form, so it fits just a message that contains that
    // form. `messageIndex` counts the messages of the request from 1, as the "n" of the user
    // message does.
    return Json{{"messageIndex", messageIndex}, {"used", american},           {"usedBase", american},
                {"usedVariety", "US"},          {"americanEnglishForm", american}, {"britishEnglishForm", british},
                {"kind", "word"},               {"meaningSentence", meaning}};
}

QString replyWithPairs(const Json& pairs) {
    return QString::fromUtf8(writeJsonBytes(Json{{"scan", Json::array()}, {"pairs", pairs}}));
}

// Throws for a detection that succeeded, so a wrong outcome ends the test with a clear message
// instead of std::bad_variant_access.
const LanguageModelException& failureIn(const DialectDetectionResult& result) {
    if (!std::holds_alternative<DialectDetectionFailed>(result)) {
        throw StateError(QStringLiteral("The detection did not fail."));
    }
    return std::get<DialectDetectionFailed>(result).error();
}

// The recorder and the daily sink come from the caller, who reads them afterwards. The clock is
// set to UTC so that the day does not depend on the time zone of the machine. The client starts
// without a learner language; a test that needs a prompt must set one.
std::shared_ptr<WorkerLanguageModelApi> makeClient(const QString& baseUrl, std::shared_ptr<HttpTransport> transport,
                                                   std::shared_ptr<test::FakeAttemptRecorder> recorder,
                                                   std::shared_ptr<test::FakeDailyUsageSink> daily) {
    return std::make_shared<WorkerLanguageModelApi>(
        std::move(recorder), std::move(daily), std::make_shared<test::FakeDeviceIdentifierSource>(), nullptr,
        std::make_shared<test::FakeQualityEventSink>(), std::make_shared<LanguageModelSelection>(defaultLanguageModelId()),
        WorkerLanguageModelApi::Connection{baseUrl, std::move(transport), LocalClock(QTimeZone::utc()),
                                           LlmOperationBoundary()});
}

// ---------------------------------------------------------------------------------------------
// On the virtual clock: a scripted transport and a store on a real file.

class WorkerDialectDetectorTest : public test::StateStoreFixture {
protected:
    // Commits the three texts as three turns and puts the same texts, in the same order, into the
    // request. Message 1 of the request is therefore turns[0] of the conversation, and message 3
    // is turns[2], the last one.
    WorkerDialectDetectorTest() {
        client->setLearnerLanguage(LocaleId(q("pl")));
        store = loadedStore();
        for (const QString& text : texts) {
            settle(scheduler, store->commitTutorReply(kTutor, text, test::replyWith("Tell me more!"),
                                                      LearnerInputChannel::typed, ModelUsage::zero(), {}));
        }
        request.dialect = EnglishDialect::uk;
        for (const QString& text : texts) {
            request.messages.push_back({LearnerInputChannel::speech, text});
        }
    }

    // Queues the same 200 reply `times` times. One script answers one attempt, so a content that
    // is rejected to the end needs three of them.
    void reply(const QString& content, int times = 1) {
        for (int i = 0; i < times; ++i) {
            transport->scripts.push_back({test::ScriptedExchange::Stop::none, 200, {}, completionBody(content, kUsage),
                                          milliseconds(0)});
        }
    }

    // Runs the whole detection, retries included, on the virtual clock, so no attempt costs real
    // waiting time.
    DialectDetectionResult detect() { return settle(scheduler, detector->detect(request)); }

    const QStringList texts{q("We walked on the sidewalk."), q("I bought a new phone."), q("My flat is small.")};
    std::shared_ptr<test::ScriptedHttpTransport> transport = std::make_shared<test::ScriptedHttpTransport>();
    std::shared_ptr<test::FakeAttemptRecorder> recorder = std::make_shared<test::FakeAttemptRecorder>();
    std::shared_ptr<test::FakeDailyUsageSink> daily = std::make_shared<test::FakeDailyUsageSink>();
    std::shared_ptr<WorkerLanguageModelApi> client =
        makeClient(q("https://worker.example/api"), transport, recorder, daily);
    std::shared_ptr<DialectDetectorPrompts> prompts = std::make_shared<DialectDetectorPrompts>(AssetLocator::standard());
    // Shares the client with the fixture, so the language set on the client in the constructor
    // decides which prompt the detector sends.
    std::shared_ptr<WorkerDialectDetector> detector = std::make_shared<WorkerDialectDetector>(client, prompts);
    std::shared_ptr<ApplicationStateStore> store;
    DialectDetectionRequest request;
};

TEST_F(WorkerDialectDetectorTest, PairsOfTheReplyBecomeCardsOnTheLastExchange) {
    const Json pairs = Json::array({pair(1, "sidewalk", "pavement", "Chodnik to po amerykańsku sidewalk, a po brytyjsku pavement."),
                                    pair(2, "elevator", "lift", "Winda to po amerykańsku elevator, a po brytyjsku lift."),
                                    Json{{"messageIndex", "3"}, {"americanEnglishForm", "apartment"},
                                         {"britishEnglishForm", "flat"}, {"usedBase", "flat"},
                                         {"meaningSentence", "Mieszkanie to po amerykańsku apartment, a po brytyjsku flat."}}});
    reply(q("Here it is: ") + replyWithPairs(pairs));
    // The content must begin with the object: the first attempt is rejected, the second accepted.
    reply(replyWithPairs(pairs) + q("\nThat is all."));

    const DialectDetectionResult result = detect();
    ASSERT_TRUE(std::holds_alternative<DialectDetectionSucceeded>(result));
    // The detector hands on the three pairs just as they came. Which of them fit the messages is
    // decided later, when the cards are saved.
    EXPECT_EQ(std::get<DialectDetectionSucceeded>(result).pairs(), std::vector<Json>(pairs.begin(), pairs.end()));
    // The recorder holds the rejected attempt alone; the accepted one leaves no record.
    ASSERT_EQ(recorder->records.size(), 1u);
    EXPECT_EQ(recorder->records[0].parseResult(), q("rejected:invalid_dialect_detection"));

    // Each attempt sends the Polish prompt and the learner's messages.
    ASSERT_EQ(transport->requests.size(), 2u);
    // Message 0 is the system prompt for the learner's language and message 1 the user message
    // built from the request.
    const Json body = parseJson(transport->requests[1].body);
    EXPECT_EQ(body["messages"][0]["content"], toJsonText(prompts->systemPromptFor(LocaleId(q("pl")))));
    EXPECT_EQ(body["messages"][1]["content"], toJsonText(DialectDetectorRequestBuilder::userMessage(request)));

    const int cards = settle(scheduler, saveDetectedDialectCards(*store, q("turn-1"), request,
                                                                 std::get<DialectDetectionSucceeded>(result), kTutor));
    EXPECT_EQ(cards, 2);  // the lift is in none of the messages
    const ConversationTurns& turns = store->data()->conversationFor(kTutor);
    // Both cards hang on the last turn, although the sidewalk was in the first message.
    const auto& differences = turns[2].tutorReply().dialectDifferences();
    ASSERT_EQ(differences.size(), 2u);
    EXPECT_EQ(differences[0].americanEnglishForm(), q("sidewalk"));
    EXPECT_EQ(differences[1].britishEnglishForm(), q("flat"));
    EXPECT_EQ(differences[1].meaningSentence(), q("Mieszkanie to po amerykańsku apartment, a po brytyjsku flat."));
    // The cards must be in the state file as well, not just in the store's memory.
    EXPECT_TRUE(fileHolds(*store->data()));
}

TEST_F(WorkerDialectDetectorTest, UnusableRepliesEndInTheirCodeAfterThreeAttempts) {
    // The HTTP reply is a good 200 in these cases and just the content is unusable. An object
    // inside a list is not searched for, and "pairs" must be there and be a list; null does not
    // count as an empty one.
    const struct {
        const char* name;
        QString content;
    } cases[] = {
        {"no JSON", q("There are no differences.")},
        {"a list, not an object", q(R"([{"pairs": []}])")},
        {"no pairs", q(R"({"scan": [{"n": 1, "forms": []}]})")},
        {"pairs not a list", q(R"({"pairs": {"messageIndex": 1}})")},
        {"pairs a text", q(R"({"pairs": "none"})")},
        {"pairs null", q(R"({"scan": [], "pairs": null})")},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // The fixture is shared by the cases, so what the transport and the recorder hold is
        // cleared to let the counts below start at zero.
        transport->requests.clear();
        recorder->records.clear();
        reply(entry.content, 3);
        const DialectDetectionResult result = detect();
        // The failure keeps what is needed to trace it: the content as the model wrote it, the
        // stage, the HTTP status and the request id.
        const LanguageModelException& failure = failureIn(result);
        EXPECT_EQ(failure.code(), q("invalid_dialect_detection"));
        EXPECT_EQ(std::get<DialectDetectionFailed>(result).attempts(), 3);
        EXPECT_EQ(failure.content(), entry.content);
        EXPECT_EQ(failure.stage(), q("dialect_detection"));
        EXPECT_EQ(failure.httpStatus(), 200);
        EXPECT_TRUE(failure.requestId());
        EXPECT_EQ(transport->requests.size(), 3u);
        // No attempt was accepted, so all three are on record.
        EXPECT_EQ(recorder->records.size(), 3u);
    }
}

TEST_F(WorkerDialectDetectorTest, PairsOfTheWrongTypeGiveNoCardAndWriteNothing) {
    // The reader checks that "pairs" is a list but not what is in it, so all six elements arrive.
    // The first four are no objects, the fifth has the index 1.5 although its word stands in
    // message 1, and the sixth has a number as its American form.
    reply(replyWithPairs(Json::array({5, "sidewalk", nullptr, Json::array({1}),
                                      Json{{"messageIndex", 1.5}, {"americanEnglishForm", "sidewalk"},
                                           {"britishEnglishForm", "pavement"}},
                                      Json{{"messageIndex", 1}, {"americanEnglishForm", 7}, {"britishEnglishForm", "x"}}})));
    const DialectDetectionResult result = detect();
    ASSERT_TRUE(std::holds_alternative<DialectDetectionSucceeded>(result));
    EXPECT_EQ(std::get<DialectDetectionSucceeded>(result).pairs().size(), 6u);

    // The number of saves is taken before the call, because the commits in the constructor may
    // have saved already. With no card to add, the state must not be written again.
    const std::size_t saves = saved.size();
    EXPECT_EQ(settle(scheduler, saveDetectedDialectCards(*store, q("turn-3"), request,
                                                         std::get<DialectDetectionSucceeded>(result), kTutor)),
              0);
    EXPECT_EQ(saved.size(), saves);
    EXPECT_TRUE(store->data()->dialectCardWordKeys().empty());
}

// The failure comes before anything is sent, so no reply is scripted. It still goes through the
// retry boundary, which tries three times.
TEST_F(WorkerDialectDetectorTest, WithoutALanguageEntryTheDetectionFailsAsUnexpectedWithoutARequest) {
    const struct {
        const char* name;
        std::optional<LocaleId> learnerLanguage;
    } cases[] = {
        {"a language without an entry", LocaleId(q("he"))},
        {"no learner language set", std::nullopt},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        recorder->records.clear();
        // Created anew for each case, so the single error expected below belongs to this case.
        test::UncaughtErrorCollector uncaught;
        // The fixture's client already has Polish set, so a fresh one is needed for the case
        // without a language.
        auto unset = makeClient(q("https://worker.example/api"), transport, recorder, daily);
        if (entry.learnerLanguage) {
            unset->setLearnerLanguage(*entry.learnerLanguage);
        }
        // The temporary detector lives until the end of the full expression, so it is still there
        // while settle runs the detection.
        const DialectDetectionResult result =
            settle(scheduler, std::make_shared<WorkerDialectDetector>(unset, prompts)->detect(request));
        // Two codes for one error: the result carries the code of the detection, while the record
        // of an attempt has "unknown_failure". There is no stage, as the error did not come from
        // the model.
        EXPECT_EQ(failureIn(result).code(), q("unexpected_dialect_detection_failure"));
        EXPECT_EQ(failureIn(result).stage(), std::nullopt);
        EXPECT_EQ(std::get<DialectDetectionFailed>(result).attempts(), 3);
        ASSERT_EQ(recorder->records.size(), 3u);
        EXPECT_EQ(recorder->records[0].errorCode(), q("unknown_failure"));
        EXPECT_TRUE(transport->requests.empty());
        // The program's own error is not lost behind the code: it reaches the error journal, once.
        ASSERT_EQ(uncaught.errors().size(), 1u);
        // The journal gets the program's error itself and not one turned into a language-model
        // failure.
        EXPECT_FALSE(asLanguageModelException(uncaught.errors().front()).has_value());
    }
}

TEST_F(WorkerDialectDetectorTest, TheDailyLimitEndsTheRunAtOnceAndAServerErrorIsRetried) {
    // One script is enough, since a reached daily limit is not tried again. It goes to the daily
    // sink with its scope and leaves no attempt record.
    transport->scripts.push_back({test::ScriptedExchange::Stop::none, 429, {},
                                  QByteArrayLiteral(R"({"error": "daily_limit_reached", "scope": "device"})"),
                                  milliseconds(0)});
    const DialectDetectionResult limited = detect();
    EXPECT_EQ(failureIn(limited).code(), q("http_429"));
    EXPECT_EQ(failureIn(limited).dailyLimitScope(), DailyLimitScope::device);
    EXPECT_EQ(std::get<DialectDetectionFailed>(limited).attempts(), 1);
    EXPECT_TRUE(recorder->records.empty());
    EXPECT_EQ(daily->limits, std::vector<DailyLimitScope>{DailyLimitScope::device});

    // Cleared so that the count of two below covers the second run alone: the 503 and the reply
    // after it.
    transport->requests.clear();
    transport->scripts.push_back({test::ScriptedExchange::Stop::none, 503, {}, QByteArrayLiteral("busy"),
                                  milliseconds(0)});
    reply(replyWithPairs(Json::array()));
    const DialectDetectionResult retried = detect();
    ASSERT_TRUE(std::holds_alternative<DialectDetectionSucceeded>(retried));
    // An empty list of pairs is a valid answer, that there is nothing to report, and not a
    // failure.
    EXPECT_TRUE(std::get<DialectDetectionSucceeded>(retried).pairs().empty());
    EXPECT_EQ(transport->requests.size(), 2u);
}

// A detector that fails outside the boundary, as a broken or replaced detector could.
class ThrowingDetector final : public DialectDetector {
public:
    explicit ThrowingDetector(std::exception_ptr error, bool synchronously)
        : error_(std::move(error)), synchronously_(synchronously) {}
    // Fails in one of two ways: by throwing from the call itself, before there is a future, or
    // through the future it returns. A caller that handled just the future would let the first one
    // through.
    Future<DialectDetectionResult> detect(DialectDetectionRequest) override {
        if (synchronously_) {
            std::rethrow_exception(error_);
        }
        return makeFailedFuture<DialectDetectionResult>(error_);
    }

private:
    // An exception_ptr can be copied and thrown again, so the table of cases can use one error for
    // both ways of failing.
    std::exception_ptr error_;
    bool synchronously_;
};

TEST_F(WorkerDialectDetectorTest, MeasuredDetectionCountsTheUsageOfEveryAttemptAndNeverFails) {
    // The first reply is rejected and the second accepted, so the measured usage must cover two
    // completions.
    reply(q("not JSON"));
    reply(replyWithPairs(Json::array()));
    const MeasuredDialectDetection measured = settle(scheduler, measuredDialectDetection(detector, request));
    EXPECT_TRUE(std::holds_alternative<DialectDetectionSucceeded>(measured.result));
    // Two completions of 1000 cache hits, 3000 misses and 400 completion tokens each; the rejected
    // one cost as much as the accepted one.
    EXPECT_EQ(measured.usage.cacheHitTokens(), 2000);
    EXPECT_EQ(measured.usage.cacheMissTokens(), 6000);
    EXPECT_EQ(measured.usage.completionTokens(), 800);
    // One completion costs (4.5 + 675 + 360) / 1e6 = 0.0010395 USD, so two cost 0.002079 USD. The
    // comparison allows for the rounding of sums of doubles.
    EXPECT_DOUBLE_EQ(measured.usage.costUsd(), 2 * (1000 * 0.0045 + 3000 * 0.225 + 400 * 0.9) / 1e6);
    EXPECT_EQ(measured.usage.unpricedCalls(), 0);

    // A program error (not the model's) also reaches the error journal as it was.
    const struct {
        const char* name;
        std::exception_ptr error;
        const char* code;
        std::vector<QString> journalled;
    } cases[] = {
        {"a language-model failure", std::make_exception_ptr(LanguageModelException(q("worker_transport"))),
         "worker_transport", {}},
        {"any other failure", std::make_exception_ptr(StateError(q("broken"))), "unexpected_dialect_detection_failure",
         {q("Bad state: broken")}},
    };
    for (const auto& entry : cases) {
        // Each error is tried both ways, and the outcome must not depend on how it arrived.
        for (const bool synchronously : {false, true}) {
            SCOPED_TRACE(std::string(entry.name) + (synchronously ? ", thrown" : ", as a failed future"));
            test::UncaughtErrorCollector uncaught;
            const MeasuredDialectDetection failed = settle(
                scheduler,
                measuredDialectDetection(std::make_shared<ThrowingDetector>(entry.error, synchronously), request));
            EXPECT_EQ(failureIn(failed.result).code(), q(entry.code));
            // The detector failed outside the retry boundary, so this counts as one attempt, and
            // no completion means no usage.
            EXPECT_EQ(std::get<DialectDetectionFailed>(failed.result).attempts(), 1);
            EXPECT_EQ(failed.usage, ModelUsage::zero());
            // The language-model failure leaves the journal empty, as its own code already tells
            // what happened. The StateError is hidden behind a general code, so its text must be
            // found here.
            EXPECT_EQ(uncaught.texts(), entry.journalled);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// End to end against the fake worker on 127.0.0.1, on the Qt event loop.

// A loaded store on the file at `path` whose conversation holds one learner message and its reply.
std::shared_ptr<ApplicationStateStore> storeWithOneTurn(const QString& path, const QString& text,
                                                        LearnerInputChannel channel) {
    auto store = ApplicationStateStore::fromFile(path);
    // The store must be loaded before the commit. Waiting on the event loop for both steps means
    // that the caller gets a store with the turn already in it.
    test::awaitOnLoop(store->load());
    test::awaitOnLoop(store->commitTutorReply(kTutor, text, test::replyWith("Good!"), channel, ModelUsage::zero(), {}));
    return store;
}

TEST(WorkerDialectDetectorEndToEndTest, ADetectionEndsWithCardsAndItsUsageInTheStateFile) {
    // Declared first and so destroyed last, after the store, the client and the detector that were
    // made while it was there.
    QtScheduler scheduler;
    test::FakeWorker worker;
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(q("application-data.json"));
    auto store = storeWithOneTurn(path, q("I left the car in the parking lot."), LearnerInputChannel::speech);

    auto recorder = std::make_shared<test::FakeAttemptRecorder>();
    auto client = makeClient(worker.baseUrl(), std::make_shared<SocketHttpTransport>(q("QuorbelTest")), recorder,
                             std::make_shared<test::FakeDailyUsageSink>());
    client->setLearnerLanguage(LocaleId(q("pl")));
    auto detector =
        std::make_shared<WorkerDialectDetector>(client, std::make_shared<DialectDetectorPrompts>(AssetLocator::standard()));
    const char* meaning = "Parking to po amerykańsku parking lot, a po brytyjsku car park.";
    // The reply is queued before the detection starts, so it is there when the request reaches the
    // worker.
    worker.enqueue(test::FakeWorkerReply::withBody(
        200, completionBody(replyWithPairs(Json::array({pair(1, "parking lot", "car park", meaning)})), kUsage)));

    const DialectDetectionRequest request{EnglishDialect::us,
                                          {{LearnerInputChannel::speech, q("I left the car in the parking lot.")}}};
    const MeasuredDialectDetection measured = test::awaitOnLoop(measuredDialectDetection(detector, request));
    ASSERT_TRUE(std::holds_alternative<DialectDetectionSucceeded>(measured.result));
    // The arguments are hits, misses, completion tokens, cost and unpriced calls: one completion,
    // 0.0010395 USD, and no call without a price.
    EXPECT_EQ(measured.usage, ModelUsage(1000, 3000, 400, (1000 * 0.0045 + 3000 * 0.225 + 400 * 0.9) / 1e6, 0));
    EXPECT_TRUE(recorder->records.empty());

    ASSERT_EQ(worker.requests().size(), 1u);
    const Json body = parseJson(worker.requests()[0].body);
    EXPECT_EQ(body["model"], "deepseek-flash");
    // Compared as text, so the order of the keys and the spacing count too. The dialect us appears
    // as "US", and the first message has the number 1.
    EXPECT_EQ(body["messages"][1]["content"],
              R"({"appVariety": "US", "messages": [{"n": 1, "channel": "speech", "text": "I left the car in the parking lot."}]})");
    EXPECT_TRUE(QString::fromStdString(body["messages"][0]["content"].get<std::string>())
                    .startsWith(q("You are one component of Quorbel, an app in which Polish learners of English")));

    EXPECT_EQ(test::awaitOnLoop(saveDetectedDialectCards(*store, q("turn-1"), request,
                                                         std::get<DialectDetectionSucceeded>(measured.result), kTutor)),
              1);
    // The conversation charges the detection's usage to the tutor's ledger.
    test::awaitOnLoop(store->addModelUsage(kTutor, measured.usage, ModelUsageAttribution{false, q("turn-1")}));

    // Read back from the path and not from the store, so the checks below see what is really in
    // the file.
    const ApplicationState onDisk = test::awaitOnLoop(ApplicationStateStore::loadApplicationState(path));
    // The turn was committed with zero usage, so the ledger's total is the usage of the detection
    // alone.
    EXPECT_EQ(onDisk.conversationLedgerFor(kTutor)->usageTotal(), measured.usage);
    const auto& differences = onDisk.conversationFor(kTutor)[0].tutorReply().dialectDifferences();
    ASSERT_EQ(differences.size(), 1u);
    EXPECT_EQ(differences[0].meaningSentence(), QString::fromUtf8(meaning));
    EXPECT_EQ(onDisk.dialectCardWordKeys(), ImmutableList<QString>{q("parking lot")});
}

TEST(WorkerDialectDetectorEndToEndTest, EachLearnerLanguageGetsItsPromptAndKeepsItsCardSentence) {
    // One learner language of each kind of script: Cyrillic, Japanese and Latin. The card carries
    // the language's own example sentence for the pair, as the model is taught to write it.
    const struct {
        const char* tag;
        const char* opening;
    } cases[] = {
        {"ru", "You are one component of Quorbel, an app in which Russian-speaking learners of English"},
        {"ja", "You are one component of Quorbel, an app in which Japanese-speaking learners of English"},
        {"vi", "You are one component of Quorbel, an app in which Vietnamese-speaking learners of English"},
    };
    const QString text = q("I left the car in the parking lot.");
    auto prompts = std::make_shared<DialectDetectorPrompts>(AssetLocator::standard());
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.tag);
        // Scheduler, worker and folder are new for each language, so one request and one card are
        // expected every time.
        QtScheduler scheduler;
        test::FakeWorker worker;
        QTemporaryDir folder;
        const QString path = QDir(folder.path()).filePath(q("application-data.json"));
        auto store = storeWithOneTurn(path, text, LearnerInputChannel::typed);

        auto client = makeClient(worker.baseUrl(), std::make_shared<SocketHttpTransport>(q("QuorbelTest")),
                                 std::make_shared<test::FakeAttemptRecorder>(),
                                 std::make_shared<test::FakeDailyUsageSink>());
        const LocaleId learner(QString::fromLatin1(testCase.tag));
        client->setLearnerLanguage(learner);
        const auto entry = prompts->entryFor(LearnerLanguageNames::tagOf(learner));
        // Stops the test if the language has no entry, because the lines below read through it.
        ASSERT_TRUE(entry);
        // The twelfth worked example is the parking lot.
        const QString meaning = entry->examples.at(11);
        // Guards the position taken above: if the examples were reordered, the test would stop
        // here instead of going on with a sentence about another pair.
        ASSERT_TRUE(meaning.contains(q("parking lot")));
        // The bytes from toUtf8() last until the end of this full expression, and by then they are
        // already part of the reply text.
        worker.enqueue(test::FakeWorkerReply::withBody(
            200, completionBody(replyWithPairs(
                     Json::array({pair(1, "parking lot", "car park", meaning.toUtf8().constData())})),
                     kUsage)));

        const DialectDetectionRequest request{EnglishDialect::uk, {{LearnerInputChannel::typed, text}}};
        const auto detector = std::make_shared<WorkerDialectDetector>(client, prompts);
        const DialectDetectionResult result = test::awaitOnLoop(detector->detect(request));
        ASSERT_TRUE(std::holds_alternative<DialectDetectionSucceeded>(result));

        ASSERT_EQ(worker.requests().size(), 1u);
        const Json body = parseJson(worker.requests()[0].body);
        const QString system = jsonString(body["messages"][0]["content"]);
        EXPECT_TRUE(system.startsWith(QString::fromUtf8(testCase.opening)));
        // The prompt sent must be the one built for this learner, with the language's own sentence
        // template in it.
        EXPECT_EQ(system, prompts->systemPromptFor(learner));
        EXPECT_TRUE(system.contains(entry->sentenceTemplate));
        // Looks for placeholders that were not filled in: a brace, a lower-case name and a closing
        // brace. JSON samples in the prompt do not match, since a quotation mark or a space after
        // the brace is not in the character class.
        EXPECT_FALSE(system.contains(QRegularExpression(q("\\{[a-z_0-9]+\\}"))));

        EXPECT_EQ(test::awaitOnLoop(saveDetectedDialectCards(*store, q("turn-1"), request,
                                                             std::get<DialectDetectionSucceeded>(result), kTutor)),
                  1);
        const ApplicationState onDisk = test::awaitOnLoop(ApplicationStateStore::loadApplicationState(path));
        const auto& differences = onDisk.conversationFor(kTutor)[0].tutorReply().dialectDifferences();
        ASSERT_EQ(differences.size(), 1u);
        // The sentence must come back unchanged after the JSON reply, the card rules and the state
        // file, so lost or altered Cyrillic or Japanese letters would show here.
        EXPECT_EQ(differences[0].meaningSentence(), meaning);
    }
}

}  // namespace
}  // namespace quorbel
