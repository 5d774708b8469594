#include "product/implementations/worker_language_model_api.h"

#include "foundation/async/async_helpers.h"
#include "foundation/async/qt_scheduler.h"
#include "foundation/async/virtual_scheduler.h"
#include "foundation/json/json.h"
#include "product/implementations/socket_http_transport.h"
#include "product/language_model/model_usage_collector.h"
#include "tests/product/implementations/worker_test_doubles.h"
#include "tests/support/async_test_support.h"
#include "tests/support/fake_worker.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace quorbel {
namespace {

using std::chrono::milliseconds;
using test::completionBody;
using test::FakeWorkerReply;

// A chat completion reply of the worker.

std::vector<ChatMessage> someMessages() {
    return {ChatMessage::system(QStringLiteral("Answer with JSON.")), ChatMessage::user(QStringLiteral("Hi 😀"))};
}

std::shared_ptr<WorkerLanguageModelApi> makeClient(const QString& baseUrl, std::shared_ptr<HttpTransport> transport,
                                                   std::shared_ptr<DeviceIdentifierSource> device,
                                                   std::shared_ptr<test::FakeDailyUsageSink> daily,
                                                   std::shared_ptr<test::FakeQualityEventSink> quality,
                                                   std::shared_ptr<test::FakeAttemptRecorder> recorder,
                                                   LlmOperationBoundary boundary, QTimeZone zone = QTimeZone::utc(),
                                                   qsizetype maxContentCharacters =
                                                       WorkerLanguageModelApi::kMaxContentCharacters) {
    return std::make_shared<WorkerLanguageModelApi>(
        std::move(recorder), std::move(daily), std::move(device), nullptr, std::move(quality),
        std::make_shared<LanguageModelSelection>(defaultLanguageModelId()),
        WorkerLanguageModelApi::Connection{baseUrl, std::move(transport), LocalClock(std::move(zone)),
                                           std::move(boundary), maxContentCharacters});
}

// ---------------------------------------------------------------------------------------------
// Against the fake worker on 127.0.0.1, on the Qt event loop.

class WorkerLanguageModelApiTest : public ::testing::Test {
protected:
    WorkerLanguageModelApiTest() {
        client = makeClient(worker.baseUrl(),
                            std::make_shared<SocketHttpTransport>(QStringLiteral("QuorbelTest"), kLimits), device,
                            daily, quality, recorder,
                            LlmOperationBoundary(
                                [this](milliseconds duration) {
                                    delays.push_back(duration);
                                    return delay(milliseconds(1));
                                },
                                []() { return LocalClock().now(); }),
                            QTimeZone::utc(), kMaxContent);
    }

    // Bounds of the answer, smaller than the product's so the cases stay small.
    static constexpr HttpReplyLimits kLimits{16 * 1024, 64 * 1024};
    static constexpr qsizetype kMaxContent = 2000;

    // The step time-out of a reply that is expected in time: generous, so a loaded machine passes.
    static constexpr milliseconds kInTime{30000};

    Future<WorkerLanguageModelApi::RawCompletion> complete(QString stage = QStringLiteral("tutor_translation"),
                                                           milliseconds timeout = kInTime) {
        return client->completeRaw(someMessages(), std::move(stage), timeout);
    }

    static LanguageModelException failureOf(const Future<WorkerLanguageModelApi::RawCompletion>& completion) {
        try {
            test::awaitOnLoop(completion);
        } catch (const LanguageModelException& failure) {
            return failure;
        }
        throw StateError(QStringLiteral("The completion did not fail with a LanguageModelException."));
    }

    QtScheduler scheduler;
    test::FakeWorker worker;
    std::shared_ptr<test::FakeDeviceIdentifierSource> device = std::make_shared<test::FakeDeviceIdentifierSource>();
    std::shared_ptr<test::FakeDailyUsageSink> daily = std::make_shared<test::FakeDailyUsageSink>();
    std::shared_ptr<test::FakeQualityEventSink> quality = std::make_shared<test::FakeQualityEventSink>();
    std::shared_ptr<test::FakeAttemptRecorder> recorder = std::make_shared<test::FakeAttemptRecorder>();
    std::vector<milliseconds> delays;
    std::shared_ptr<WorkerLanguageModelApi> client;
};

TEST_F(WorkerLanguageModelApiTest, PostsTheCompletionWithTheDeviceHeadersAndTheOrderedBody) {
    const QByteArray reply = completionBody(QStringLiteral("  {\"translation\": \"Cześć\"}\n"));
    FakeWorkerReply slowButInTime = FakeWorkerReply::withBody(200, reply);
    slowButInTime.delay = milliseconds(50);
    worker.enqueue(slowButInTime);
    const auto completion = test::awaitOnLoop(complete());

    ASSERT_EQ(worker.requests().size(), 1u);
    const test::RecordedRequest& request = worker.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/language-model/complete");
    EXPECT_EQ(request.header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(request.header("X-QB-Device"), test::kDeviceHash.toUtf8());
    EXPECT_EQ(request.header("X-QB-Local-Date"), LocalClock(QTimeZone::utc()).todayKey().toUtf8());
    EXPECT_FALSE(request.header("authorization"));

    static const QRegularExpression bodyPattern(QStringLiteral(
        R"re(^\{"model":"deepseek-flash","messages":\[\{"role":"system","content":"Answer with JSON\."\},)re"
        R"re(\{"role":"user","content":"Hi 😀"\}\],"temperature":0,"response_format":\{"type":"json_object"\},)re"
        R"re("stream":false,"request_id":"(llm-[0-9]+)"\}$)re"));
    const auto match = bodyPattern.match(QString::fromUtf8(request.body));
    ASSERT_TRUE(match.hasMatch()) << request.body.toStdString();

    EXPECT_EQ(completion.content, "{\"translation\": \"Cześć\"}");
    EXPECT_EQ(completion.httpStatus, 200);
    EXPECT_EQ(completion.stage, "tutor_translation");
    EXPECT_EQ(completion.requestId, match.captured(1));
    EXPECT_EQ(completion.rawProviderResponse.toUtf8(), reply);
}

struct BadReplyCase {
    const char* name;
    FakeWorkerReply reply;
    const char* code;
    std::optional<int> httpStatus;
    bool carriesBody;
};

TEST_F(WorkerLanguageModelApiTest, EveryBadReplyEndsInItsCode) {
    using Ending = FakeWorkerReply::Ending;
    const QByteArray invalidUtf8("{\"choices\": \"\xC3\x28\"}");
    const BadReplyCase cases[] = {
        {"invalid UTF-8 at 200", FakeWorkerReply::withBody(200, invalidUtf8), "invalid_json", std::nullopt, false},
        {"invalid UTF-8 at 500", FakeWorkerReply::withBody(500, invalidUtf8), "invalid_json", std::nullopt, false},
        {"invalid UTF-8 at 429", FakeWorkerReply::withBody(429, "\xFF"), "invalid_json", std::nullopt, false},
        {"not JSON", FakeWorkerReply::withBody(200, "<html>busy</html>"), "invalid_json", std::nullopt, false},
        {"JSON with trailing text", FakeWorkerReply::withBody(200, completionBody(QStringLiteral("{}")) + " and more"),
         "invalid_json", std::nullopt, false},
        {"empty body", FakeWorkerReply::withBody(200, ""), "invalid_json", std::nullopt, true},
        {"blank body", FakeWorkerReply::withBody(200, " \r\n "), "invalid_json", std::nullopt, true},
        {"a list", FakeWorkerReply::withBody(200, "[]"), "invalid_json", std::nullopt, true},
        {"null", FakeWorkerReply::withBody(200, "null"), "invalid_json", std::nullopt, true},
        {"missing choices", FakeWorkerReply::withBody(200, R"({"usage": {}})"), "invalid_model_response", 200, true},
        {"empty choices", FakeWorkerReply::withBody(200, R"({"choices": []})"), "invalid_model_response", 200, true},
        {"choice not an object", FakeWorkerReply::withBody(200, R"({"choices": ["x"]})"), "invalid_model_response",
         200, true},
        {"content not a text", FakeWorkerReply::withBody(200, R"({"choices": [{"message": {"content": 7}}]})"),
         "invalid_model_response", 200, true},
        {"blank content", FakeWorkerReply::withBody(200, completionBody(QStringLiteral(" \n\t "))),
         "invalid_model_response", 200, true},
        // An answer far beyond what is asked for is refused as it arrives, not taken in whole; a
        // content beyond its bound is kept neither in the failure nor through its body.
        {"a body beyond the bound", FakeWorkerReply::withBody(200, completionBody(QString(kLimits.maxBodySize, u'a'))),
         "invalid_json", std::nullopt, false},
        {"a body beyond the bound at 500", FakeWorkerReply::withBody(500, QByteArray(kLimits.maxBodySize + 1, 'a')),
         "invalid_json", std::nullopt, false},
        {"a content beyond the bound", FakeWorkerReply::withBody(200, completionBody(QString(kMaxContent + 1, u'a'))),
         "invalid_model_response", 200, false},
        {"truncated",
         FakeWorkerReply::withBody(200, completionBody(QStringLiteral("{\"a\": 1}"), test::kCompletionUsage, "length")),
         "model_response_truncated", 200, true},
        {"429 without the limit body", FakeWorkerReply::withBody(429, R"({"error": "slow_down"})"), "http_429", 429,
         true},
        {"404", FakeWorkerReply::withBody(404, "not here"), "http_404", 404, true},
        {"503", FakeWorkerReply::withBody(503, ""), "http_503", 503, true},
        {"redirect", FakeWorkerReply::withBody(302, "", {{"Location", "http://127.0.0.1:1/"}}), "http_302", 302,
         true},
        {"stall before headers", FakeWorkerReply::endingWith(Ending::stallBeforeHeaders), "worker_timeout",
         std::nullopt, false},
        {"stall after headers", FakeWorkerReply::endingWith(Ending::stallAfterHeaders), "worker_timeout", std::nullopt,
         false},
        {"dropped before headers", FakeWorkerReply::endingWith(Ending::dropBeforeHeaders), "worker_transport",
         std::nullopt, false},
        {"dropped mid body", FakeWorkerReply::endingWith(Ending::dropMidBody, completionBody(QStringLiteral("{}"))),
         "worker_transport", std::nullopt, false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const std::size_t before = worker.requests().size();
        worker.enqueue(entry.reply);
        // Whatever the worker does, the answer comes within the time-outs.
        // Stalls are cut short by a time-out short enough to keep the test quick, yet long enough
        // that a loaded machine still connects and sends within it; everything else gets time to
        // spare.
        const bool stalls = entry.reply.ending == Ending::stallBeforeHeaders ||
                            entry.reply.ending == Ending::stallAfterHeaders;
        const LanguageModelException failure =
            failureOf(complete(QStringLiteral("dialect_detection"), stalls ? milliseconds(2000) : kInTime));
        EXPECT_EQ(failure.code(), entry.code);
        EXPECT_EQ(failure.httpStatus(), entry.httpStatus);
        EXPECT_EQ(failure.rawProviderResponse().has_value(), entry.carriesBody);
        if (entry.carriesBody) {
            EXPECT_EQ(failure.rawProviderResponse()->toUtf8(), entry.reply.body);
        }
        EXPECT_EQ(failure.stage(), "dialect_detection");
        ASSERT_TRUE(failure.requestId());
        EXPECT_TRUE(failure.requestId()->startsWith(QStringLiteral("llm-")));
        EXPECT_FALSE(failure.dailyLimitScope());
        EXPECT_FALSE(failure.languageModel());
        EXPECT_EQ(worker.requests().size(), before + 1) << "the request is never sent again";
    }
    EXPECT_TRUE(quality->events.empty());
    EXPECT_TRUE(daily->limits.empty());
    EXPECT_TRUE(daily->observed.empty());
}

TEST_F(WorkerLanguageModelApiTest, AContentAtItsBoundIsAnAnswer) {
    const QString longest(kMaxContent, u'a');
    worker.enqueue(FakeWorkerReply::withBody(200, completionBody(longest)));
    EXPECT_EQ(test::awaitOnLoop(complete()).content, longest);
}

TEST_F(WorkerLanguageModelApiTest, ATruncatedReplyKeepsItsContentAndStillCountsItsUsage) {
    worker.enqueue(
        FakeWorkerReply::withBody(200, completionBody(QStringLiteral(" {\"a\": "), test::kCompletionUsage, "length")));
    auto collector = std::make_shared<ModelUsageCollector>();
    const auto completion = ModelUsageScope::run(collector, [&]() { return complete(); });
    const LanguageModelException failure = failureOf(completion);
    EXPECT_EQ(failure.code(), "model_response_truncated");
    EXPECT_EQ(failure.content(), " {\"a\": ");
    EXPECT_EQ(collector->total(), ModelUsage(0, 1000, 200, 0.000405, 0));
}

TEST_F(WorkerLanguageModelApiTest, TheDailyLimitReplyReachesBothSinksBeforeTheFailure) {
    const struct {
        const char* body;
        DailyLimitScope scope;
        const char* eventName;
    } cases[] = {
        {R"({"error": "daily_limit_reached", "scope": "service"})", DailyLimitScope::service, "daily_limit_service"},
        {R"({"error": "daily_limit_reached"})", DailyLimitScope::device, "daily_limit_device"},
        {R"({"error": "daily_limit_reached", "scope": "everyone"})", DailyLimitScope::device, "daily_limit_device"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.body);
        quality->events.clear();
        daily->limits.clear();
        worker.enqueue(FakeWorkerReply::withBody(429, entry.body, {{"X-QB-Remaining-Seconds", "0"}}));
        const LanguageModelException failure = failureOf(complete());
        EXPECT_EQ(failure.code(), "http_429");
        EXPECT_EQ(failure.httpStatus(), 429);
        EXPECT_EQ(failure.dailyLimitScope(), entry.scope);
        EXPECT_EQ(quality->events,
                  std::vector<QualityEvent>{QualityEvent(QualityEventKind::dailyLimitReached,
                                                         QString::fromLatin1(entry.eventName))});
        EXPECT_EQ(daily->limits, std::vector<DailyLimitScope>{entry.scope});
    }
    // The headers of a refused request are never read.
    EXPECT_TRUE(daily->observed.empty());
}

TEST_F(WorkerLanguageModelApiTest, ForwardsTheRemainingSecondsOfASuccessfulReply) {
    const struct {
        test::FakeHeaders headers;
        std::optional<std::pair<int, std::optional<QString>>> observed;
    } cases[] = {
        {{{"X-QB-Remaining-Seconds", "120"}}, std::pair<int, std::optional<QString>>(120, std::nullopt)},
        {{{"x-qb-remaining-seconds", "-5"}, {"X-QB-Day", "2026-01-01"}},
         std::pair<int, std::optional<QString>>(-5, QStringLiteral("2026-01-01"))},
        {{{"X-QB-Remaining-Seconds", "12.5"}}, std::nullopt},
        {{{"X-QB-Remaining-Seconds", "soon"}}, std::nullopt},
        {{{"X-QB-Day", "2026-01-01"}}, std::nullopt},
    };
    for (const auto& entry : cases) {
        daily->observed.clear();
        worker.enqueue(FakeWorkerReply::withBody(200, completionBody(QStringLiteral("{}")), entry.headers));
        test::awaitOnLoop(complete());
        if (entry.observed) {
            ASSERT_EQ(daily->observed.size(), 1u);
            EXPECT_EQ(daily->observed[0], *entry.observed);
        } else {
            EXPECT_TRUE(daily->observed.empty());
        }
    }
    // Also when the content is then rejected.
    daily->observed.clear();
    worker.enqueue(FakeWorkerReply::withBody(200, R"({"choices": []})", {{"X-QB-Remaining-Seconds", "60"}}));
    failureOf(complete());
    EXPECT_EQ(daily->observed.size(), 1u);
}

TEST_F(WorkerLanguageModelApiTest, MeasuresTheFirstTutorRequestInTheCollectorOfItsScope) {
    worker.setDefaultReply(FakeWorkerReply::withBody(
        200, completionBody(QStringLiteral("{}"),
                            R"({"prompt_cache_hit_tokens": 40, "prompt_cache_miss_tokens": 60,)"
                            R"( "completion_tokens": 9})")));
    auto collector = std::make_shared<ModelUsageCollector>();
    test::awaitOnLoop(ModelUsageScope::run(collector, [&]() { return complete(QStringLiteral("tutor_initial")); }));
    test::awaitOnLoop(ModelUsageScope::run(collector, [&]() { return complete(QStringLiteral("tutor_repair")); }));
    // Completions outside any scope count nowhere.
    test::awaitOnLoop(complete(QStringLiteral("tutor_initial")));
    EXPECT_EQ(collector->total().cacheHitTokens(), 80);
    EXPECT_EQ(collector->total().cacheMissTokens(), 120);
    // "Answer with JSON." and "Hi 😀" count their UTF-16 units: 17 + 5.
    EXPECT_EQ(collector->inputCharacters(), 22);
    EXPECT_EQ(collector->inputTokens(), 100);
}

TEST_F(WorkerLanguageModelApiTest, AttributedOperationsSendTheModelOfTheirScope) {
    worker.setDefaultReply(FakeWorkerReply::withBody(404, "gone"));
    const auto operation = [this]() { return complete(); };
    const LanguageModelException failure =
        failureOf(WorkerLanguageModelApi::attributed<WorkerLanguageModelApi::RawCompletion>(operation));
    EXPECT_EQ(failure.languageModel(), "deepseek-flash");
    EXPECT_TRUE(worker.requests().back().body.startsWith(R"({"model":"deepseek-flash",)"));

    worker.setDefaultReply(FakeWorkerReply::withBody(200, completionBody(QStringLiteral("{}"))));
    auto collector = std::make_shared<ModelUsageCollector>();
    test::awaitOnLoop(runWithScope(kWorkerLanguageModelIdKey, QStringLiteral("other-model"), [&]() {
        return ModelUsageScope::run(collector, [&]() {
            return WorkerLanguageModelApi::attributed<WorkerLanguageModelApi::RawCompletion>(operation);
        });
    }));
    EXPECT_TRUE(worker.requests().back().body.startsWith(R"({"model":"other-model",)"));
    // A model without a price is counted as an unpriced call.
    EXPECT_EQ(collector->total().unpricedCalls(), 1);
    EXPECT_EQ(collector->total().costUsd(), 0.0);
}

TEST_F(WorkerLanguageModelApiTest, AServerErrorIsRetriedByTheBoundaryAndThenSucceeds) {
    worker.enqueue(FakeWorkerReply::withBody(503, "overloaded"));
    worker.enqueue(FakeWorkerReply::withBody(200, completionBody(QStringLiteral("{\"ok\": true}"))));
    const auto state = test::awaitOnLoop(client->runBoundary<QString>(
        QStringLiteral("tutor_translation"), [this](const LlmAttemptContext&) -> Future<QString> {
            co_return (co_await complete()).content;
        }));
    const auto* success = std::get_if<LlmSuccess<QString>>(&state);
    ASSERT_NE(success, nullptr);
    EXPECT_EQ(success->value, "{\"ok\": true}");
    EXPECT_EQ(worker.requests().size(), 2u);
    ASSERT_EQ(recorder->records.size(), 1u);
    EXPECT_EQ(recorder->records[0].errorCode(), "http_503");
    EXPECT_EQ(recorder->records[0].gatewayStatus(), 503);
    EXPECT_EQ(recorder->records[0].rawProviderResponse(), "overloaded");
    EXPECT_EQ(delays, std::vector<milliseconds>{milliseconds(2000)});
}

// ---------------------------------------------------------------------------------------------
// Steps that a loopback server cannot hold back (the connection, the device identifier), on the
// virtual clock with a scripted transport.

class WorkerLanguageModelApiStepTest : public ::testing::Test {
protected:
    WorkerLanguageModelApiStepTest() {
        // 2026-03-01 10:30 UTC is already 2026-03-02 in Kiritimati (UTC+14).
        scheduler.setNow(QDateTime(QDate(2026, 3, 1), QTime(10, 30), Qt::UTC));
        client = makeClient(QStringLiteral("https://worker.example/api"), transport, device, daily, quality, recorder,
                            LlmOperationBoundary(), QTimeZone("Pacific/Kiritimati"));
    }

    Future<WorkerLanguageModelApi::RawCompletion> complete(std::optional<milliseconds> timeout = std::nullopt) {
        auto completion = client->completeRaw(someMessages(), QStringLiteral("paragraph_split"), timeout);
        completion.ignore();
        return completion;
    }

    static LanguageModelException failureOf(const Future<WorkerLanguageModelApi::RawCompletion>& completion) {
        if (!completion.isCompleted() || !completion.hasError()) {
            throw StateError(QStringLiteral("The completion has not failed."));
        }
        try {
            std::rethrow_exception(completion.error());
        } catch (const LanguageModelException& failure) {
            return failure;
        }
    }

    VirtualScheduler scheduler;
    std::shared_ptr<test::ScriptedHttpTransport> transport = std::make_shared<test::ScriptedHttpTransport>();
    std::shared_ptr<test::FakeDeviceIdentifierSource> device = std::make_shared<test::FakeDeviceIdentifierSource>();
    std::shared_ptr<test::FakeDailyUsageSink> daily = std::make_shared<test::FakeDailyUsageSink>();
    std::shared_ptr<test::FakeQualityEventSink> quality = std::make_shared<test::FakeQualityEventSink>();
    std::shared_ptr<test::FakeAttemptRecorder> recorder = std::make_shared<test::FakeAttemptRecorder>();
    std::shared_ptr<WorkerLanguageModelApi> client;
};

// A connection that is not made in time is a worker that was never reached, as when it is refused;
// a worker that was reached but answers too slowly is a time-out.
TEST_F(WorkerLanguageModelApiStepTest, EachStepHasItsOwnTimeOut) {
    using Stop = test::ScriptedExchange::Stop;
    const std::pair<Stop, const char*> cases[] = {
        {Stop::beforeSent, "worker_transport"},
        {Stop::beforeHead, "worker_timeout"},
        {Stop::beforeBody, "worker_timeout"},
    };
    for (const auto& [stop, code] : cases) {
        SCOPED_TRACE(static_cast<int>(stop));
        transport->aborts = 0;
        transport->scripts.push_back({stop, 200, {}, completionBody(QStringLiteral("{}")), milliseconds(0)});
        const auto completion = complete(WorkerLanguageModelApi::kParagraphSplitTimeout);
        scheduler.advance(milliseconds(4999));
        EXPECT_FALSE(completion.isCompleted());
        scheduler.advance(milliseconds(1));
        const LanguageModelException failure = failureOf(completion);
        EXPECT_EQ(failure.code(), QString::fromLatin1(code));
        EXPECT_EQ(failure.stage(), "paragraph_split");
        EXPECT_TRUE(failure.requestId());
        EXPECT_FALSE(failure.httpStatus());
        EXPECT_EQ(transport->aborts, 1);
    }
}

TEST_F(WorkerLanguageModelApiStepTest, ASlowButSteadyExchangeMayTakeAlmostThreeTimeOuts) {
    transport->scripts.push_back(
        {test::ScriptedExchange::Stop::none, 200, {}, completionBody(QStringLiteral("{}")), milliseconds(19'900)});
    const auto completion = complete();
    scheduler.advance(milliseconds(3 * 19'900));
    ASSERT_TRUE(completion.isCompleted());
    EXPECT_FALSE(completion.hasError());
    EXPECT_EQ(completion.value().content, "{}");
}

TEST_F(WorkerLanguageModelApiStepTest, SendsTheLocalDateOfTheClocksTimeZone) {
    transport->scripts.push_back(
        {test::ScriptedExchange::Stop::none, 200, {}, completionBody(QStringLiteral("{}")), milliseconds(0)});
    test::settle(scheduler, complete());
    ASSERT_EQ(transport->requests.size(), 1u);
    const HttpRequest& request = transport->requests[0];
    EXPECT_EQ(request.url, QUrl(QStringLiteral("https://worker.example/api/language-model/complete")));
    EXPECT_EQ(httpHeaderValue(request.headers, "X-QB-Local-Date"), "2026-03-02");
}

TEST_F(WorkerLanguageModelApiStepTest, NoRequestGoesOutWithoutADeviceIdentifier) {
    using Mode = test::FakeDeviceIdentifierSource::Mode;
    for (const auto mode : {Mode::fail, Mode::never}) {
        SCOPED_TRACE(static_cast<int>(mode));
        device->mode = mode;
        const auto completion = complete();
        scheduler.advance(WorkerLanguageModelApi::kDefaultTimeout);
        const LanguageModelException failure = failureOf(completion);
        EXPECT_EQ(failure.code(), "device_identifier_unavailable");
        EXPECT_EQ(failure.stage(), "paragraph_split");
        EXPECT_TRUE(failure.requestId());
        EXPECT_FALSE(failure.httpStatus());
        EXPECT_TRUE(transport->requests.empty());
    }
}

TEST(WorkerLanguageModelApiUrlTest, AcceptsOnlyHttpUrlsWithAnAuthority) {
    VirtualScheduler scheduler;
    // A refused URL is told without its user information: a password in it stays off the screen
    // and the console.
    const struct {
        const char* url;
        bool valid;
        const char* told = nullptr;  // the refused URL as the error tells it, when not as given
    } cases[] = {
        {"https://worker.quorbel.app/api", true},
        {"http://127.0.0.1:8080/api", true},
        {"HTTPS://worker.quorbel.app/api", true},
        {"", false},
        {"worker.quorbel.app/api", false},
        {"ftp://worker.quorbel.app/api", false},
        {"https:///api", false},
        {"https://", false},
        {"not a url at all", false},
        {"ftp://user:secret@host/", false, "ftp://host/"},
        {"ftp://user:s@cr@t@host:21/api?x=@#y", false, "ftp://host:21/api?x=@#y"},
        {"http://user:secret@ho st/api", false, "http://ho st/api"},
        {"user:secret@host/api", false, "host/api"},
        {"//user@host", false, "//host"},
        {"gopher://@host", false, "gopher://host"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.url);
        const auto make = [&]() {
            makeClient(QString::fromLatin1(entry.url), std::make_shared<test::ScriptedHttpTransport>(),
                       std::make_shared<test::FakeDeviceIdentifierSource>(),
                       std::make_shared<test::FakeDailyUsageSink>(), std::make_shared<test::FakeQualityEventSink>(),
                       std::make_shared<test::FakeAttemptRecorder>(), LlmOperationBoundary());
        };
        if (entry.valid) {
            EXPECT_NO_THROW(make());
            continue;
        }
        try {
            make();
            ADD_FAILURE() << "accepted";
        } catch (const ArgumentError& error) {
            EXPECT_EQ(error.name(), "baseUrl");
            EXPECT_EQ(error.message(), "Invalid Worker URL");
            EXPECT_EQ(error.invalidValue().toString(), QString::fromLatin1(entry.told ? entry.told : entry.url));
        }
    }
    // The build's own setting passes the check.
    const WorkerLanguageModelApi::Connection production = WorkerLanguageModelApi::environmentConnection();
    EXPECT_NO_THROW(checkWorkerBaseUrl(production.baseUrl));
    // The product's client takes in no answer beyond the product's bounds.
    EXPECT_EQ(production.maxContentCharacters, WorkerLanguageModelApi::kMaxContentCharacters);
    const auto* transport = dynamic_cast<const SocketHttpTransport*>(production.transport.get());
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(transport->limits().maxBodySize, WorkerLanguageModelApi::kMaxReplyBytes);
}

TEST(WorkerLanguageModelApiUrlTest, TheLearnerLanguageMustBeSetBeforeItIsRead) {
    VirtualScheduler scheduler;
    auto client = makeClient(QStringLiteral("https://worker.example/api"),
                             std::make_shared<test::ScriptedHttpTransport>(),
                             std::make_shared<test::FakeDeviceIdentifierSource>(),
                             std::make_shared<test::FakeDailyUsageSink>(),
                             std::make_shared<test::FakeQualityEventSink>(),
                             std::make_shared<test::FakeAttemptRecorder>(), LlmOperationBoundary());
    try {
        client->learnerLanguage();
        ADD_FAILURE() << "no failure";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), "learner_language_not_set");
    }
    client->setLearnerLanguage(LocaleId(QStringLiteral("pl"), {}, QStringLiteral("PL")));
    EXPECT_EQ(client->learnerLanguage().toString(), QStringLiteral("pl_PL"));
}

TEST(WorkerLanguageModelApiReadersTest, RejectsBlankTextsAndAnswersWithoutAnObject) {
    try {
        WorkerLanguageModelApi::requireText(QStringLiteral(" \u00a0\n"));
        ADD_FAILURE() << "accepted";
    } catch (const LanguageModelException& failure) {
        EXPECT_EQ(failure.code(), "invalid_input");
        EXPECT_FALSE(failure.stage());
    }
    EXPECT_EQ(WorkerLanguageModelApi::requireText(QStringLiteral("  Anna  ")), "Anna");

    const WorkerLanguageModelApi::RawCompletion completion{QStringLiteral("Sure: {\"a\": 1}"), QStringLiteral("{...}"),
                                                          200, QStringLiteral("profile_name"),
                                                          QStringLiteral("llm-7")};
    try {
        WorkerLanguageModelApi::decodeCompletionObject(completion, QStringLiteral("invalid_profile_extraction"));
        ADD_FAILURE() << "accepted";
    } catch (const LanguageModelException& failure) {
        EXPECT_EQ(failure.code(), "invalid_profile_extraction");
        EXPECT_EQ(failure.httpStatus(), 200);
        EXPECT_EQ(failure.content(), "Sure: {\"a\": 1}");
        EXPECT_EQ(failure.rawProviderResponse(), "{...}");
        EXPECT_EQ(failure.stage(), "profile_name");
        EXPECT_EQ(failure.requestId(), "llm-7");
    }
    try {
        WorkerLanguageModelApi::decodeObject(QStringLiteral("{\"a\":"), QStringLiteral("invalid_tutor_reply"),
                                             QStringLiteral("Return one JSON object."));
        ADD_FAILURE() << "accepted";
    } catch (const LanguageModelException& failure) {
        EXPECT_EQ(failure.code(), "invalid_tutor_reply");
        EXPECT_EQ(failure.repairInstruction(), "Return one JSON object.");
        EXPECT_FALSE(failure.stage());
    }
    EXPECT_EQ(writeJson(WorkerLanguageModelApi::decodeObject(QStringLiteral("{\"a\": 1} trailing"),
                                                             QStringLiteral("invalid_tutor_reply"))),
              R"({"a":1})");
}

}  // namespace
}  // namespace quorbel
