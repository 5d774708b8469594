#pragma once

#include "foundation/async/future.h"
#include "foundation/errors/errors.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <memory>
#include <optional>

namespace quorbel {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// The first value of a header, the name compared without regard to case; none when absent.
std::optional<QByteArray> httpHeaderValue(const HttpHeaders& headers, const QByteArray& name);

struct HttpRequest {
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
};

// The status line and headers of a response.
struct HttpResponseHead {
    int status = 0;
    HttpHeaders headers;
};

// A socket, TLS or protocol failure: the exchange ended without a whole response.
class HttpTransportError : public Failure {
public:
    using Failure::Failure;
    QString typeName() const override { return QStringLiteral("HttpTransportError"); }
};

// The connection was not made in time (with a proxy looked up and, for https, TLS completed): the
// server was never reached. It stands apart from a step that overruns once the connection is made,
// which is a server that was reached but answers too slowly (a TimeoutError).
class HttpConnectTimeoutError : public HttpTransportError {
public:
    using HttpTransportError::HttpTransportError;
    QString typeName() const override { return QStringLiteral("HttpConnectTimeoutError"); }
};

// A response longer than the client takes in: the server answered, but with more than any answer
// it is asked for can hold, so the exchange ends before the rest is read.
class HttpReplyTooLongError : public HttpTransportError {
public:
    using HttpTransportError::HttpTransportError;
    QString typeName() const override { return QStringLiteral("HttpReplyTooLongError"); }
};

// One POST in flight. Its three futures complete in order as the exchange moves on: the request
// went out on a connection, the response head arrived, the whole body arrived. A failure fails
// every future not yet completed. Failures of these futures count as handled: the caller awaits
// the step it is in and drops the rest.
class HttpExchange {
public:
    virtual ~HttpExchange() = default;

    virtual Future<void> requestSent() = 0;
    virtual Future<HttpResponseHead> responseHead() = 0;
    virtual Future<QByteArray> responseBody() = 0;
    // Stops the exchange; futures not yet completed fail.
    virtual void abort() = 0;
};

// Sends POST requests. No redirect is followed, no cookie is kept, nothing is retried.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual std::shared_ptr<HttpExchange> post(const HttpRequest& request) = 0;
    // The end of the run: aborts every exchange still in flight, closing its connection at once
    // (its futures not yet completed fail), and fails every later post at once. Without it, an
    // exchange that never answers would stay in flight as long as the work that waits for it,
    // which is only released when the exchange ends.
    virtual void abortAll() = 0;
};

}  // namespace quorbel
