#pragma once

#include "foundation/async/future.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace quorbel::test {

using FakeHeaders = QList<QPair<QByteArray, QByteArray>>;

// What the fake worker answers to one request.
struct FakeWorkerReply {
    enum class Ending {
        // The status line, the headers and the whole body, then the connection closes.
        complete,
        // Reads the request and never answers.
        stallBeforeHeaders,
        // Sends the head (announcing the body's length) and then nothing more.
        stallAfterHeaders,
        // Closes the connection without answering.
        dropBeforeHeaders,
        // Sends the head and half of the body, then closes the connection.
        dropMidBody,
        // Sends the head, then the body one byte every trickleInterval (real time), then closes the
        // connection: an answer that arrives, but far too slowly.
        trickle,
    };

    int status = 200;
    FakeHeaders headers;
    // Raw bytes: anything, also invalid UTF-8.
    QByteArray body;
    // Waited before anything is sent.
    std::chrono::milliseconds delay{0};
    // Between two bytes of a trickled body.
    std::chrono::milliseconds trickleInterval{20};
    Ending ending = Ending::complete;
    // When set, these bytes are the whole answer (status line and all), then the connection closes.
    std::optional<QByteArray> raw;

    static FakeWorkerReply withBody(int status, QByteArray body, FakeHeaders headers = {}) {
        FakeWorkerReply reply;
        reply.status = status;
        reply.body = std::move(body);
        reply.headers = std::move(headers);
        return reply;
    }
    static FakeWorkerReply rawBytes(QByteArray bytes) {
        FakeWorkerReply reply;
        reply.raw = std::move(bytes);
        return reply;
    }
    static FakeWorkerReply endingWith(Ending ending, QByteArray body = QByteArrayLiteral("{\"choices\":[]}")) {
        FakeWorkerReply reply;
        reply.ending = ending;
        reply.body = std::move(body);
        return reply;
    }
};

// One request as the fake worker received it.
struct RecordedRequest {
    QByteArray method;
    QByteArray target;
    FakeHeaders headers;
    QByteArray body;

    // The first value of a header (the name compared without regard to case).
    std::optional<QByteArray> header(const QByteArray& name) const;
};

// A real HTTP/1.1 server on 127.0.0.1 standing in for the worker service. Each request takes the
// responder's answer, else the next scripted reply (or the default one when none is queued), and
// is recorded whole. It runs on the thread's Qt event loop, so the client under test must run under
// the Qt scheduler.
class FakeWorker : public QObject {
public:
    enum class Security { plain, tls };

    // Listens on a free port of 127.0.0.1; throws a StateError when it cannot. With TLS it shows
    // its own self-signed certificate (see TrustedFakeWorkerCertificate).
    explicit FakeWorker(Security security = Security::plain);
    ~FakeWorker() override;

    quint16 port() const;
    // "http://127.0.0.1:<port>/api", or https with TLS.
    QString baseUrl() const;

    // Decides the answer from the request itself, for a client that makes requests of its own accord
    // in an order a test cannot script. When it gives no answer, the queue and the default answer
    // as usual.
    using Responder = std::function<std::optional<FakeWorkerReply>(const RecordedRequest&)>;
    void setResponder(Responder responder) { responder_ = std::move(responder); }

    void enqueue(FakeWorkerReply reply);
    // The answer when the queue is empty; initially 200 with an empty JSON object.
    void setDefaultReply(FakeWorkerReply reply);

    const std::vector<RecordedRequest>& requests() const { return requests_; }
    // The connections that clients have made and not closed, as this side sees them now.
    int openConnections() const;
    // The body bytes of trickled answers sent so far, all answers together.
    qint64 trickledBytes() const { return trickledBytes_; }

private:
    void accept();
    void readFrom(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const FakeWorkerReply& reply);

    Security security_;
    QTcpServer* server_;
    Responder responder_;
    std::deque<FakeWorkerReply> queue_;
    FakeWorkerReply defaultReply_;
    std::vector<RecordedRequest> requests_;
    qint64 trickledBytes_ = 0;
};

// While one lives, the TLS client of this process trusts the fake worker's certificate (added to
// the default TLS configuration, which is restored afterwards).
class TrustedFakeWorkerCertificate {
public:
    TrustedFakeWorkerCertificate();
    ~TrustedFakeWorkerCertificate();
    TrustedFakeWorkerCertificate(const TrustedFakeWorkerCertificate&) = delete;
    TrustedFakeWorkerCertificate& operator=(const TrustedFakeWorkerCertificate&) = delete;

private:
    QList<QSslCertificate> previous_;
};

// A forward proxy on 127.0.0.1 for tests of the client's proxy support: it opens CONNECT tunnels
// and forwards absolute-form requests to the server they name, and can ask for Basic credentials
// first (a 407 that closes the connection). It records the head of every request it receives.
class FakeProxy : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray target;
        FakeHeaders headers;
        std::optional<QByteArray> header(const QByteArray& name) const;
    };

    // Listens on a free port of 127.0.0.1; throws a StateError when it cannot.
    FakeProxy();
    ~FakeProxy() override;

    quint16 port() const;
    // "http://127.0.0.1:<port>", with "<userInfo>@" before the host when given.
    QString url(const QString& userInfo = QString()) const;
    // Serves only requests that carry these Basic credentials ("user:password").
    void requireCredentials(QByteArray userAndPassword) { credentials_ = std::move(userAndPassword); }

    const std::vector<Request>& requests() const { return requests_; }

private:
    void accept();
    void readFrom(QTcpSocket* client);
    void serve(QTcpSocket* client, const Request& request, QByteArray rest);

    QTcpServer* server_;
    QByteArray credentials_;
    std::vector<Request> requests_;
};

// Runs the thread's Qt event loop until `done()` is true or `limit` has passed; true when done.
template <class Done>
bool spinLoopUntil(Done done, std::chrono::milliseconds limit) {
    QElapsedTimer elapsed;
    elapsed.start();
    // Wakes the loop regularly, so the condition and the limit are looked at even when no other
    // event comes.
    QTimer tick;
    tick.start(2);
    QEventLoop loop;
    while (!done() && elapsed.elapsed() < limit.count()) {
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    return done();
}

// Runs the Qt event loop (with the Qt scheduler installed) until `future` completes, at most
// `limit`; returns its value or rethrows its error. Throws a StateError when time runs out. The
// limit only ends a test that has already failed, so it is generous: a loaded machine must pass.
template <class T>
T awaitOnLoop(const Future<T>& future, std::chrono::milliseconds limit = std::chrono::milliseconds(60000)) {
    future.ignore();
    if (!spinLoopUntil([&future]() { return future.isCompleted(); }, limit)) {
        throw StateError(QStringLiteral("The future did not complete in time."));
    }
    if (auto error = future.error()) {
        std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<T>) {
        return future.value();
    }
}

}  // namespace quorbel::test
