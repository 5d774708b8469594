/*
 * Checks that quality events are posted to the telemetry endpoint in the expected form and that
 * trouble on the way never reaches the caller. One test sends a real request over a socket to the
 * fake worker on Qt's event loop; the fixture tests use a scripted transport and a virtual clock,
 * so time-outs pass without waiting. In those, report() only starts the work, and the requests are
 * looked at after the scheduler has run. The last two tests check how screen names and error types
 * are normalised, which also decides when two events count as the same.
 */
#include "product/implementations/http_quality_event_client.h"

#include "foundation/async/qt_scheduler.h"
#include "foundation/async/virtual_scheduler.h"
#include "foundation/json/json.h"
#include "product/implementations/socket_http_transport.h"
#include "tests/product/implementations/worker_test_doubles.h"
#include "tests/support/async_test_support.h"
#include "tests/support/fake_worker.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using std::chrono::milliseconds;

// Keeps the exchanges the client starts, so a test can wait for the reply to have been read.
class ObservedTransport : public HttpTransport {
public:
    explicit ObservedTransport(std::shared_ptr<HttpTransport> inner) : inner_(std::move(inner)) {}

    std::shared_ptr<HttpExchange> post(const HttpRequest& request) override {
        // The shared pointer is kept here as well, so the exchange stays available to the test
        // after the client has let go of it.
        exchanges.push_back(inner_->post(request));
        return exchanges.back();
    }
    void abortAll() override { inner_->abortAll(); }

    std::vector<std::shared_ptr<HttpExchange>> exchanges;

private:
    std::shared_ptr<HttpTransport> inner_;
};

TEST(HttpQualityEventClientTest, SendsTheEventToTheTelemetryEndpoint) {
    QtScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    test::FakeWorker worker;
    // A server error, to show that a failed delivery is not raised as an error of the application.
    worker.setDefaultReply(test::FakeWorkerReply::withBody(500, "not today"));
    auto transport = std::make_shared<ObservedTransport>(std::make_shared<SocketHttpTransport>(QStringLiteral("T")));
    auto client = std::make_shared<HttpQualityEventClient>(
        std::make_shared<test::FakeAppVersionSource>(), []() { return QStringLiteral("ConversationScreen"); },
        std::make_shared<test::FakeDeviceIdentifierSource>(),
        HttpQualityEventClient::Connection{worker.baseUrl(), transport, LocalClock(QTimeZone::utc())});

    client->report(QualityEvent(QualityEventKind::unhandledUiError, QStringLiteral("FormatError")));
    // The limit of 60 s matters only when the request never comes; the loop ends as soon as it has
    // arrived.
    ASSERT_TRUE(test::spinLoopUntil([&]() { return worker.requests().size() == 1; }, milliseconds(60000)));
    const test::RecordedRequest& request = worker.requests()[0];
    EXPECT_EQ(request.target, "/api/telemetry/events");
    EXPECT_EQ(request.header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(request.header("X-QB-Device"), test::kDeviceHash.toUtf8());
    EXPECT_EQ(request.header("X-QB-Local-Date"), LocalClock(QTimeZone::utc()).todayKey().toUtf8());
    // Compared as raw bytes, so the order of the keys and the lack of spaces are fixed too. The
    // kind and the screen are in snake case, while the error type keeps its capitals.
    EXPECT_EQ(request.body,
              R"({"kind":"unhandled_ui_error","screen":"conversation_screen","errorType":"FormatError",)"
              R"("appVersion":"1.4.2+37"})");
    // The reply is read and dropped; nothing reaches the error hook.
    ASSERT_EQ(transport->exchanges.size(), 1u);
    // Waiting for the body makes sure the reply has come in before the error hook is checked; an
    // earlier check could pass simply because nothing had happened yet.
    Future<QByteArray> body = transport->exchanges[0]->responseBody();
    EXPECT_EQ(test::awaitOnLoop(body), "not today");
    EXPECT_TRUE(uncaught.errors().empty());
}

// The client reads its screen, version and device from members of the fixture, so a test can
// change them between two reports. The client is declared last and is therefore released before
// the members its screen function uses.
class HttpQualityEventClientSendTest : public ::testing::Test {
protected:
    HttpQualityEventClientSendTest() {
        client = std::make_shared<HttpQualityEventClient>(
            version, [this]() { return screen; }, device,
            HttpQualityEventClient::Connection{QStringLiteral("https://worker.example/api"), transport,
                                               LocalClock(QTimeZone::utc())});
    }

    Json sentBody(std::size_t index) const {
        // at() throws when there is no such request, so a missing send fails the test instead of
        // reading past the end.
        return parseJson(transport->requests.at(index).body);
    }

    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    std::shared_ptr<test::ScriptedHttpTransport> transport = std::make_shared<test::ScriptedHttpTransport>();
    std::shared_ptr<test::FakeAppVersionSource> version = std::make_shared<test::FakeAppVersionSource>();
    std::shared_ptr<test::FakeDeviceIdentifierSource> device = std::make_shared<test::FakeDeviceIdentifierSource>();
    QString screen = QStringLiteral("ConversationScreen");
    std::shared_ptr<HttpQualityEventClient> client;
};

TEST_F(HttpQualityEventClientSendTest, SendsEachKindScreenAndErrorTypeOncePerRun) {
    const QualityEvent event(QualityEventKind::tutorReplyFailure, QStringLiteral("timeout"));
    client->report(event);
    client->report(event);
    // The scheduler has not run yet, and still the first request must carry the conversation
    // screen. The screen is thus taken at the moment of report(), not when the request goes out.
    screen = QStringLiteral("ProfileSetupScreen");
    client->report(event);
    client->report(QualityEvent(QualityEventKind::speechRecognitionFailure, QStringLiteral("timeout")));
    // Names that normalise alike are one key.
    client->report(QualityEvent(QualityEventKind::speechRecognitionFailure, QStringLiteral("time out")));
    // Space and hyphen both turn into an underscore, so this is the same key as the report before
    // it, while "timeout" stays a key of its own. Of the six reports the second and the last are
    // repeats, which leaves four requests.
    client->report(QualityEvent(QualityEventKind::speechRecognitionFailure, QStringLiteral("time-out")));
    scheduler.runUntilIdle();
    ASSERT_EQ(transport->requests.size(), 4u);
    EXPECT_EQ(sentBody(0)["screen"], "conversation_screen");
    EXPECT_EQ(sentBody(1)["screen"], "profile_setup_screen");
    EXPECT_EQ(sentBody(2)["kind"], "speech_recognition_failure");
    EXPECT_EQ(sentBody(3)["errorType"], "time_out");
    EXPECT_TRUE(uncaught.errors().empty());
}

TEST_F(HttpQualityEventClientSendTest, AnUnreadableVersionIsSentAsUnknown) {
    // The version is only extra information: when it cannot be read, the event still goes out with
    // a placeholder.
    version->fails = true;
    client->report(QualityEvent(QualityEventKind::dailyLimitReached, QStringLiteral("daily_limit_device")));
    scheduler.runUntilIdle();
    ASSERT_EQ(transport->requests.size(), 1u);
    EXPECT_EQ(sentBody(0)["appVersion"], "unknown");
    EXPECT_EQ(sentBody(0)["errorType"], "daily_limit_device");
}

TEST_F(HttpQualityEventClientSendTest, WithoutADeviceIdentifierNothingIsSentAndTheKeyIsSpent) {
    using Mode = test::FakeDeviceIdentifierSource::Mode;
    for (const auto mode : {Mode::fail, Mode::never}) {
        device->mode = mode;
        // Each mode gets its own error type. With a shared one, the second round would find the
        // key already spent by the first and prove nothing.
        const QualityEvent event(QualityEventKind::unhandledUiError,
                                 mode == Mode::fail ? QStringLiteral("A") : QStringLiteral("B"));
        client->report(event);
        // In the mode that never answers, only the time-out ends the wait for the identifier.
        scheduler.advance(HttpQualityEventClient::kTimeout);
        device->mode = Mode::answer;
        // The identifier is available now, yet the same event is still not sent: the first report
        // used up its key although nothing went out.
        client->report(event);
        scheduler.runUntilIdle();
    }
    EXPECT_TRUE(transport->requests.empty());
    EXPECT_EQ(scheduler.pendingTimerCount(), 0);
    EXPECT_TRUE(uncaught.errors().empty());
}

TEST_F(HttpQualityEventClientSendTest, AStalledSendHoldsNobodyAndEndsWithItsTimeOuts) {
    // The script belongs to the first request, which never receives even the head of its response.
    transport->scripts.push_back({test::ScriptedExchange::Stop::beforeHead, 200, {}, {}, milliseconds(0)});
    client->report(QualityEvent(QualityEventKind::unhandledUiError, QStringLiteral("A")));
    client->report(QualityEvent(QualityEventKind::unhandledUiError, QStringLiteral("B")));
    scheduler.flushMicrotasks();
    scheduler.advance(milliseconds(1));
    // Both requests are out while the first still hangs, so sends do not queue behind one another.
    EXPECT_EQ(transport->requests.size(), 2u);
    scheduler.advance(HttpQualityEventClient::kTimeout);
    // Just the stalled exchange is aborted, and no timer is left behind.
    EXPECT_EQ(transport->aborts, 1);
    EXPECT_EQ(scheduler.pendingTimerCount(), 0);
    EXPECT_TRUE(uncaught.errors().empty());
}

TEST_F(HttpQualityEventClientSendTest, AFailingScreenFunctionIsSwallowed) {
    auto failing = std::make_shared<HttpQualityEventClient>(
        version, []() -> QString { throw StateError(QStringLiteral("no screen")); }, device,
        HttpQualityEventClient::Connection{QStringLiteral("https://worker.example/api"), transport,
                                           LocalClock(QTimeZone::utc())});
    // Covers an exception thrown straight out of report(); running the scheduler afterwards covers
    // work that was put off.
    EXPECT_NO_THROW(failing->report(QualityEvent(QualityEventKind::unhandledUiError, QStringLiteral("A"))));
    scheduler.runUntilIdle();
    EXPECT_TRUE(transport->requests.empty());
}

TEST(HttpQualityEventClientIdentifierTest, NormalisesScreenNames) {
    // A capital inside a name starts a new word, but the first one gets no underscore before it.
    // Characters outside ASCII become an underscore, and the emoji gives a single one although it
    // takes two QString units. Hyphens stay, an empty name becomes "unknown" and long names are
    // cut.
    const struct {
        QString name;
        const char* expected;
    } cases[] = {
        {QStringLiteral("ConversationScreen"), "conversation_screen"},
        {QStringLiteral("ProfileSetupScreen"), "profile_setup_screen"},
        {QStringLiteral("conversation"), "conversation"},
        {QStringLiteral("already_snake-case9"), "already_snake-case9"},
        {QStringLiteral("ÉcranX"), "_cran_x"},
        {QStringLiteral("a😀b"), "a_b"},
        {QStringLiteral("with space"), "with_space"},
        {QString(), "unknown"},
        {QString(70, QLatin1Char('a')), "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name.toStdString());
        EXPECT_EQ(HttpQualityEventClient::screenIdentifier(entry.name), entry.expected);
    }
}

TEST(HttpQualityEventClientIdentifierTest, NormalisesErrorTypes) {
    // The rules differ from those for screens: capitals and dots are kept, hyphens are replaced,
    // and each QString unit outside the allowed set gives its own underscore. The emoji therefore
    // becomes two, and "Zażółć" keeps "Za" followed by four. An empty name becomes "Unknown" with
    // a capital.
    const struct {
        QString name;
        const char* expected;
    } cases[] = {
        {QStringLiteral("FormatError"), "FormatError"},
        {QStringLiteral("quorbel.Error_2"), "quorbel.Error_2"},
        {QStringLiteral("bad/name with-hyphen"), "bad_name_with_hyphen"},
        {QStringLiteral("Zażółć"), "Za____"},
        {QStringLiteral("😀"), "__"},
        {QString(), "Unknown"},
        {QString(70, QLatin1Char('E')), "EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name.toStdString());
        EXPECT_EQ(HttpQualityEventClient::errorTypeIdentifier(entry.name), entry.expected);
    }
}

}  // namespace
}  // namespace quorbel
