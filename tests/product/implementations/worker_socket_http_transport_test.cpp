/*
 * Runs the socket transport over real loopback connections and checks the bytes it sends, the
 * replies it accepts or refuses, and its way through a proxy. Typically a test queues the worker's
 * reply, then calls post() and awaits the future, where a failed exchange surfaces as an
 * HttpTransportError; afterwards it reads what the worker, or the proxy, recorded. Proxy settings
 * are process-wide environment variables, so tests change them through a scoped object that must
 * exist before post().
 */
#include "product/implementations/socket_http_transport.h"

#include "foundation/async/qt_scheduler.h"
#include "product/implementations/timed_http_post.h"
#include "tests/support/fake_worker.h"

#include <gtest/gtest.h>

#include <QNetworkProxy>
#include <QTcpServer>

#include <initializer_list>
#include <utility>
#include <vector>

namespace quorbel {
namespace {

using std::chrono::milliseconds;
using test::FakeWorkerReply;

class SocketHttpTransportTest : public ::testing::Test {
protected:
    // An empty url stands for the worker's own endpoint; its base URL ends in /api, as the
    // recorded target shows. The default body is 7 bytes long, a number that the Content-Length
    // check relies on.
    Future<HttpResponse> post(QString url = QString(), QByteArray body = QByteArrayLiteral("{\"a\":1}")) {
        HttpRequest request;
        request.url = QUrl(url.isEmpty() ? worker.baseUrl() + QStringLiteral("/telemetry/events?x=1") : url);
        request.headers.append(qMakePair(QByteArray("content-type"), QByteArray("application/json; charset=utf-8")));
        request.headers.append(qMakePair(QByteArray("X-QB-Device"), QByteArray("abc")));
        request.body = std::move(body);
        // A bound for a failing test only: nothing here waits for a time-out.
        return postWithStepTimeouts(transport, std::move(request), milliseconds(60000));
    }

    // Small limits, so that the replies that break them stay small and quick on a loaded machine.
    static constexpr SocketHttpTransport::Limits kLimits{4096, 1024};

    QtScheduler scheduler;
    test::FakeWorker worker;
    // The limits hold for every test of this fixture, so a reply meant to succeed must stay within
    // 4096 body bytes and 1024 head bytes.
    std::shared_ptr<SocketHttpTransport> transport =
        std::make_shared<SocketHttpTransport>(QStringLiteral("Quorbel/9"), kLimits);
};

TEST_F(SocketHttpTransportTest, WritesOneHttp11PostThatClosesItsConnection) {
    worker.enqueue(FakeWorkerReply::withBody(201, "{}", {{"X-QB-Day", "2026-01-02"}}));
    const HttpResponse response = test::awaitOnLoop(post());
    EXPECT_EQ(response.status, 201);
    // The worker sends this name with capitals, so the lookup must find it whatever its case.
    EXPECT_EQ(httpHeaderValue(response.headers, "x-qb-day"), "2026-01-02");
    EXPECT_EQ(response.body, "{}");

    ASSERT_EQ(worker.requests().size(), 1u);
    const test::RecordedRequest& request = worker.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/telemetry/events?x=1");
    EXPECT_EQ(request.header("Host"), "127.0.0.1:" + QByteArray::number(worker.port()));
    EXPECT_EQ(request.header("User-Agent"), "Quorbel/9");
    EXPECT_EQ(request.header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(request.header("X-QB-Device"), "abc");
    EXPECT_EQ(request.header("Content-Length"), "7");
    EXPECT_EQ(request.header("Connection"), "close");
    EXPECT_EQ(request.body, "{\"a\":1}");
}

TEST_F(SocketHttpTransportTest, ReadsEveryWayABodyCanEnd) {
    // In the first case, sizes 5 and 6 give "hello" and " world", 11 bytes in all; the chunk
    // extension and the trailer leave no trace in the body. In the second, chunked framing wins
    // over the length of 1, so both bytes of "{}" arrive. The binary reply states its size, 38
    // bytes of head and 3 of body, because its zero byte would otherwise end the string early.
    const struct {
        const char* name;
        QByteArray raw;
        int status;
        QByteArray body;
    } cases[] = {
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;note=x\r\n world\r\n0\r\n"
                    "Trailer-Field: 1\r\n\r\n",
         200, "hello world"},
        {"chunked in capitals, with a length to ignore",
         "HTTP/1.1 200 OK\r\nContent-Length: 1\r\ntransfer-encoding:  Chunked \r\n\r\n2\r\n{}\r\n0\r\n\r\n", 200, "{}"},
        {"a body just within the limit", "HTTP/1.1 200 OK\r\nContent-Length: 4096\r\n\r\n" + QByteArray(4096, 'a'), 200,
         QByteArray(4096, 'a')},
        {"until the close", "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain\r\n\r\nno length here",
         500, "no length here"},
        {"after an interim answer", "HTTP/1.1 103 Early Hints\r\nLink: </x>\r\n\r\nHTTP/1.1 200 OK\r\n"
                                    "Content-Length: 2\r\n\r\n{}",
         200, "{}"},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", 204, ""},
        {"binary", QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n\xFF\x00\xC3", 41), 200,
         QByteArray("\xFF\x00\xC3", 3)},
    };
    // The 500 reply has neither a length nor chunks, so the end of the connection is what
    // completes its body. The 103 head must be dropped and the head after it read as the real
    // answer. The 204 completes with an empty body.
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        worker.enqueue(FakeWorkerReply::rawBytes(entry.raw));
        const HttpResponse response = test::awaitOnLoop(post());
        EXPECT_EQ(response.status, entry.status);
        EXPECT_EQ(response.body, entry.body);
    }
}

TEST_F(SocketHttpTransportTest, AnIncompleteOrMalformedReplyIsATransportFailure) {
    // The two lengths disagree (2 and 3), so neither can be believed. "+2", "0x2" and "-0" are
    // forms that a lenient number parser may take, but HTTP allows plain digits only. The identity
    // case must not pass for a body that runs until the close.
    const struct {
        const char* name;
        QByteArray raw;
    } cases[] = {
        {"no status line", "garbage\r\n\r\n"},
        {"a status that is no number", "HTTP/1.1 2x0 OK\r\n\r\n"},
        {"a short body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{}"},
        {"an unfinished chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel"},
        {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}"},
        {"a head that never ends", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n"},
        {"a signed length", "HTTP/1.1 200 OK\r\nContent-Length: +2\r\n\r\n{}"},
        {"a chunk size with a prefix", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0x2\r\n{}\r\n0\r\n\r\n"},
        {"a signed chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n+2\r\n{}\r\n0\r\n\r\n"},
        {"a negative last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-0\r\n\r\n"},
        // The client asks for no transfer coding: only "chunked" alone frames a body.
        {"a coding that ends in chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: xchunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n"},
        {"a compressed chunked body",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n"},
        {"the codings in two headers",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n"},
        {"an identity coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: identity\r\n\r\n{}"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        worker.enqueue(FakeWorkerReply::rawBytes(entry.raw));
        EXPECT_THROW(test::awaitOnLoop(post()), HttpTransportError);
    }
    // One request for each case: the transport reached the worker every time and did not send a
    // failed request again.
    EXPECT_EQ(worker.requests().size(), std::size(cases));
}

// A reply that would make the client hold more than it can use is refused as it arrives, not
// buffered until the connection ends: a head that never ends is malformed, a body beyond the limit
// is too long (the answer of a server that did answer, told apart from a broken exchange).
TEST_F(SocketHttpTransportTest, AReplyTooLargeToHoldIsRefusedAsItArrives) {
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The sizes derive from the limits: one byte over the body limit is 4097, or 1001 in
    // hexadecimal, and ten over the head limit is 1034.
    const QByteArray tooLarge = QByteArray::number(kLimits.maxBodySize + 1);
    const QByteArray tooLargeHex = QByteArray::number(kLimits.maxBodySize + 1, 16);
    const QByteArray overHead(kLimits.maxHeadSize + 10, 'a');
    const QString malformed = QStringLiteral("The server's reply is malformed");
    const QString tooLong = QStringLiteral("The server's reply is longer than %1 bytes").arg(kLimits.maxBodySize);
    // The message is a reference to malformed or tooLong, not a copy, because the loop below tells
    // the two kinds apart by address. A line of 1034 zeros still has the value 0, so its length
    // alone must stop it. In the case of chunks too large together, hexadecimal 800 and 801 are
    // 2048 and 2049 bytes: either fits alone, but the sum is 4097, one over the limit.
    const struct {
        const char* name;
        QByteArray raw;
        const QString& message;
    } cases[] = {
        {"a head too long", "HTTP/1.1 200 OK\r\nX-Long: " + overHead + "\r\nContent-Length: 2\r\n\r\n{}", malformed},
        {"a chunk size line that never ends", chunked + QByteArray(kLimits.maxHeadSize + 10, '0'), malformed},
        {"trailers that never end", chunked + "0\r\nX-Trailer: " + overHead, malformed},
        {"a length too large", "HTTP/1.1 200 OK\r\nContent-Length: " + tooLarge + "\r\n\r\n{}", tooLong},
        {"a chunk too large", chunked + tooLargeHex + "\r\n{}", tooLong},
        {"chunks too large together", chunked + "800\r\n" + QByteArray(2048, 'a') + "\r\n801\r\n" + QByteArray(2049, 'a') +
                                          "\r\n0\r\n\r\n", tooLong},
        {"a body too large until the close", "HTTP/1.1 200 OK\r\n\r\n" + QByteArray(kLimits.maxBodySize + 1, 'a'),
         tooLong},
    };
    // The length of 4097 and the chunk size of 1001 are followed by just a few bytes, so those
    // replies must be refused on the stated size; counting received bytes would never reach the
    // limit.
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        worker.enqueue(FakeWorkerReply::rawBytes(entry.raw));
        try {
            test::awaitOnLoop(post());
            ADD_FAILURE() << "the reply was accepted";
        } catch (const HttpTransportError& error) {
            EXPECT_TRUE(error.message().startsWith(entry.message)) << error.message().toStdString();
            // The subtype must appear exactly for the replies that are too long; a malformed one
            // raises some other HttpTransportError, so callers can tell the two apart.
            EXPECT_EQ(dynamic_cast<const HttpReplyTooLongError*>(&error) != nullptr, &entry.message == &tooLong);
        }
    }
}

TEST_F(SocketHttpTransportTest, AConnectionThatCannotBeMadeFailsTheFirstStep) {
    // Port 0 lets the system pick a free port. The probe stops listening at the end of the block,
    // which leaves a port number where a connection should be refused.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    EXPECT_THROW(test::awaitOnLoop(post(QStringLiteral("http://127.0.0.1:%1/api/x").arg(closedPort))),
                 HttpTransportError);
    // TLS against a server that speaks plain HTTP fails its handshake.
    worker.setDefaultReply(FakeWorkerReply::endingWith(FakeWorkerReply::Ending::dropBeforeHeaders));
    EXPECT_THROW(test::awaitOnLoop(post(QStringLiteral("https://127.0.0.1:%1/api/x").arg(worker.port()))),
                 HttpTransportError);
}

// The end of the run: the exchange that waits for an answer fails and its connection closes at
// once; a request made afterwards fails without reaching the worker.
TEST_F(SocketHttpTransportTest, AbortingAllEndsTheExchangeInFlightAndRefusesLaterOnes) {
    worker.setDefaultReply(FakeWorkerReply::endingWith(FakeWorkerReply::Ending::stallBeforeHeaders));
    const Future<HttpResponse> waiting = post();
    waiting.ignore();
    // Waits until the worker has the request. Aborting sooner could hit an exchange still
    // connecting, and the later count of one request would no longer hold.
    ASSERT_TRUE(test::spinLoopUntil([&]() { return worker.requests().size() == 1; }, milliseconds(60000)));
    ASSERT_EQ(worker.openConnections(), 1);
    transport->abortAll();
    EXPECT_THROW(test::awaitOnLoop(waiting), HttpTransportError);
    EXPECT_TRUE(test::spinLoopUntil([&]() { return worker.openConnections() == 0; }, milliseconds(60000)));
    EXPECT_THROW(test::awaitOnLoop(post()), HttpTransportError);
    EXPECT_EQ(worker.requests().size(), 1u);
}

// The proxy variables of the environment, set for one test and restored after it. Every variable
// a proxy lookup may read starts unset.
class ProxyEnvironment {
public:
    ProxyEnvironment(std::initializer_list<std::pair<const char*, QString>> values) {
        // Both spellings of each name are covered, since a variable left over from the shell that
        // runs the tests could change the result.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                                 "no_proxy", "NO_PROXY"}) {
            if (qEnvironmentVariableIsSet(name)) {
                saved_.push_back({name, qgetenv(name)});
            }
            qunsetenv(name);
        }
        for (const auto& [name, value] : values) {
            qputenv(name, value.toLocal8Bit());
        }
    }
    ~ProxyEnvironment() {
        // Clears the whole list before restoring, which also removes what a test put in after
        // construction, as SystemProxyTest does. A variable that was unset at the start thus ends
        // unset.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                                 "no_proxy", "NO_PROXY"}) {
            qunsetenv(name);
        }
        for (const auto& [name, value] : saved_) {
            qputenv(name, value);
        }
    }

private:
    std::vector<std::pair<const char*, QByteArray>> saved_;
};

TEST(SystemProxyTest, FollowsTheEnvironmentAsCommandLineToolsDo) {
    const QString proxy = QStringLiteral("http://127.0.0.1:3128");
    // The last case holds a trap: worker.example.org ends in the text "ample.org", but not at a
    // dot, so it does not match and the proxy is still used. "example.org" does match, as it
    // covers whole labels. The list with a space after its comma checks that entries are trimmed.
    const struct {
        const char* name;
        std::vector<std::pair<const char*, QString>> environment;
        const char* url;
        bool proxied;
    } cases[] = {
        {"nothing set", {}, "https://worker.example.org/api", false},
        {"https_proxy for https", {{"https_proxy", proxy}}, "https://worker.example.org/api", true},
        {"HTTPS_PROXY in capitals", {{"HTTPS_PROXY", proxy}}, "https://worker.example.org/api", true},
        {"http_proxy for http", {{"http_proxy", proxy}}, "http://worker.example.org/api", true},
        {"no_proxy names the host", {{"https_proxy", proxy}, {"no_proxy", "localhost, worker.example.org"}},
         "https://worker.example.org/api", false},
        {"no_proxy names its domain", {{"https_proxy", proxy}, {"no_proxy", "example.org"}},
         "https://worker.example.org/api", false},
        {"no_proxy with a leading dot", {{"https_proxy", proxy}, {"NO_PROXY", ".example.org"}},
         "https://worker.example.org/api", false},
        {"no_proxy for every host", {{"https_proxy", proxy}, {"no_proxy", "*"}}, "https://worker.example.org/api",
         false},
        {"no_proxy for another domain", {{"https_proxy", proxy}, {"no_proxy", "ample.org,example.com"}},
         "https://worker.example.org/api", true},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Built anew for each case, so one case's variables are gone before the next. The values
        // follow through qputenv because a vector cannot be passed where the constructor takes an
        // initializer_list.
        ProxyEnvironment environment({});
        for (const auto& [name, value] : entry.environment) {
            qputenv(name, value.toLocal8Bit());
        }
        const QNetworkProxy found = systemProxyFor(QUrl(QString::fromLatin1(entry.url)));
        if (entry.proxied) {
            EXPECT_EQ(found.type(), QNetworkProxy::HttpProxy);
            EXPECT_EQ(found.hostName(), QStringLiteral("127.0.0.1"));
            EXPECT_EQ(found.port(), 3128);
        } else {
            EXPECT_EQ(found.type(), QNetworkProxy::NoProxy);
        }
    }
}

// Against a small forward proxy on 127.0.0.1 that asks for credentials first.
class SocketHttpTransportProxyTest : public SocketHttpTransportTest {
protected:
    SocketHttpTransportProxyTest() { proxy.requireCredentials("learner:s3cret"); }

    test::FakeProxy proxy;
};

TEST_F(SocketHttpTransportProxyTest, PlainHttpGoesToTheProxyAsAForwardRequestWithItsCredentials) {
    // The fixture has already built the transport by now, so this works only because the proxy is
    // looked up after construction, not in it.
    ProxyEnvironment environment({{"http_proxy", proxy.url(QStringLiteral("learner:s3cret"))}});
    worker.enqueue(FakeWorkerReply::withBody(201, "{\"via\":\"proxy\"}"));
    const HttpResponse response = test::awaitOnLoop(post());
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, "{\"via\":\"proxy\"}");

    // Exactly one: the credentials go along with the first request, with no unauthenticated try
    // before it.
    ASSERT_EQ(proxy.requests().size(), 1u);
    const auto& forwarded = proxy.requests()[0];
    EXPECT_EQ(forwarded.method, "POST");
    // A forward proxy gets the whole URL as the target, while the worker sees just the path and
    // query, as the check on its request shows.
    EXPECT_EQ(forwarded.target, "http://127.0.0.1:" + QByteArray::number(worker.port()) + "/api/telemetry/events?x=1");
    EXPECT_EQ(forwarded.header("Proxy-Authorization"), "Basic " + QByteArray("learner:s3cret").toBase64());
    ASSERT_EQ(worker.requests().size(), 1u);
    EXPECT_EQ(worker.requests()[0].target, "/api/telemetry/events?x=1");
    EXPECT_EQ(worker.requests()[0].body, "{\"a\":1}");
    // What was for the proxy stays with the proxy.
    EXPECT_FALSE(worker.requests()[0].header("Proxy-Authorization"));
}

TEST_F(SocketHttpTransportProxyTest, HttpsGoesThroughACredentialedConnectTunnel) {
    test::FakeWorker secureWorker(test::FakeWorker::Security::tls);
    test::TrustedFakeWorkerCertificate trusted;
    ProxyEnvironment environment({{"HTTPS_PROXY", proxy.url(QStringLiteral("learner:s3cret"))}});
    secureWorker.enqueue(FakeWorkerReply::withBody(200, "{\"tunnel\":true}"));
    const HttpResponse response = test::awaitOnLoop(post(secureWorker.baseUrl() + QStringLiteral("/telemetry/events")));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "{\"tunnel\":true}");

    // At least one, and then the last: an earlier CONNECT without credentials is allowed for, as
    // long as the final one carries them.
    ASSERT_FALSE(proxy.requests().empty());
    const auto& tunnel = proxy.requests().back();
    EXPECT_EQ(tunnel.method, "CONNECT");
    EXPECT_EQ(tunnel.target, "127.0.0.1:" + QByteArray::number(secureWorker.port()));
    EXPECT_EQ(tunnel.header("Proxy-Authorization"), "Basic " + QByteArray("learner:s3cret").toBase64());
    ASSERT_EQ(secureWorker.requests().size(), 1u);
    EXPECT_EQ(secureWorker.requests()[0].target, "/api/telemetry/events");
}

TEST_F(SocketHttpTransportProxyTest, AHostInNoProxyIsReachedDirectly) {
    ProxyEnvironment environment({{"http_proxy", proxy.url(QStringLiteral("learner:s3cret"))},
                                  {"no_proxy", QStringLiteral("localhost,127.0.0.1")}});
    const HttpResponse response = test::awaitOnLoop(post());
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(proxy.requests().empty());
    EXPECT_EQ(worker.requests().size(), 1u);
}

TEST_F(SocketHttpTransportProxyTest, AProxyThatRefusesTheCredentialsFailsTheConnectionStep) {
    test::FakeWorker secureWorker(test::FakeWorker::Security::tls);
    ProxyEnvironment environment({{"https_proxy", proxy.url(QStringLiteral("learner:wrong"))}});
    EXPECT_THROW(test::awaitOnLoop(post(secureWorker.baseUrl() + QStringLiteral("/x"))), HttpTransportError);
    // Together these two checks place the failure: the proxy was asked, and no request got through
    // to the worker.
    EXPECT_FALSE(proxy.requests().empty());
    EXPECT_TRUE(secureWorker.requests().empty());
}

}  // namespace
}  // namespace quorbel
