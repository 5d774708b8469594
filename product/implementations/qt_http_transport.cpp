/*
 * Posts HTTP requests through Qt Network and turns the reply's signals into three futures: request
 * sent, response head and response body. post() creates a shared ExchangeState, and the lambdas on
 * the reply and the returned QtHttpExchange both hold it. On success the promises complete in the
 * order sent, head, body; on failure fail() gives the error to those still open.
 */
#include "product/implementations/qt_http_transport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace quorbel {
namespace {

// The promises of one exchange, completed from the reply's signals.
struct ExchangeState {
    Promise<void> sent;
    Promise<HttpResponseHead> head;
    Promise<QByteArray> body;

    void markSent() {
        // Several signals can report the same step, and a promise is completed once, so the first
        // report wins.
        if (!sent.isCompleted()) {
            sent.complete();
        }
    }

    void fail(const QString& message) {
        const auto error = std::make_exception_ptr(HttpTransportError(message));
        if (!sent.isCompleted()) {
            sent.completeError(error);
        }
        if (!head.isCompleted()) {
            head.completeError(error);
        }
        if (!body.isCompleted()) {
            body.completeError(error);
        }
    }
};

// Network-level failures end the exchange without a whole response; the error codes of HTTP
// statuses (4xx, 5xx) do not: such a reply is a response like any other.
bool isTransportFailure(QNetworkReply::NetworkError error) {
    if (error == QNetworkReply::NoError) {
        return false;
    }
    // In Qt's numbering 203 (content not found, HTTP 404) and 401 (internal server error) fall in
    // the two ranges and count as responses; 1 (connection refused) and 301 (unknown protocol)
    // fall outside and count as failures.
    const int code = static_cast<int>(error);
    const bool httpStatusError = (code >= 200 && code < 300) || (code >= 400 && code < 500);
    return !httpStatusError;
}

HttpResponseHead headOf(const QNetworkReply& reply) {
    HttpResponseHead head;
    // toInt() gives 0 for a missing status, so callers check that the attribute is valid first.
    head.status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const auto& pair : reply.rawHeaderPairs()) {
        head.headers.append(pair);
    }
    return head;
}

class QtHttpExchange final : public HttpExchange {
public:
    QtHttpExchange(QNetworkReply* reply, std::shared_ptr<ExchangeState> state)
        : reply_(reply), state_(std::move(state)) {}

    Future<void> requestSent() override { return state_->sent.future(); }
    Future<HttpResponseHead> responseHead() override { return state_->head.future(); }
    Future<QByteArray> responseBody() override { return state_->body.future(); }

    void abort() override {
        // Aborting the reply also emits finished(), whose handler may fail the promises first with
        // Qt's own text; the fail() below then finds nothing open.
        if (reply_) {
            reply_->abort();
        }
        state_->fail(QStringLiteral("The request was aborted."));
    }

private:
    // Does not own the reply, and turns null once the reply is deleted, so a late abort() does not
    // touch it. Dropping the exchange does not stop the request.
    QPointer<QNetworkReply> reply_;
    std::shared_ptr<ExchangeState> state_;
};

}  // namespace

QtHttpTransport::QtHttpTransport() : manager_(std::make_unique<QNetworkAccessManager>()) {}

QtHttpTransport::~QtHttpTransport() = default;

std::shared_ptr<HttpExchange> QtHttpTransport::post(const HttpRequest& request) {
    QNetworkRequest networkRequest(request.url);
    // A 3xx answer therefore reaches the caller as an ordinary response.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    for (const auto& [name, value] : request.headers) {
        networkRequest.setRawHeader(name, value);
    }

    auto state = std::make_shared<ExchangeState>();
    QNetworkReply* reply = manager_->post(networkRequest, request.body);

    // The connection is made once the request went out, TLS completed or the first bytes were
    // written (HTTP/1 and HTTP/2 report these differently, so any of them counts).
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [state]() { state->markSent(); });
    QObject::connect(reply, &QNetworkReply::encrypted, reply, [state]() { state->markSent(); });
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [state](qint64 bytesSent, qint64) {
        if (bytesSent > 0) {
            state->markSent();
        }
    });
    // This signal can come before a status is known and can come again later, hence both tests.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [state, reply]() {
        if (state->head.isCompleted() || !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            return;
        }
        state->markSent();
        state->head.complete(headOf(*reply));
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [state, reply]() {
        // The deletion waits for the event loop, so the reply can still be read below.
        reply->deleteLater();
        // If the head has already arrived it stays completed, and only the body fails.
        if (isTransportFailure(reply->error())) {
            state->fail(reply->errorString());
            return;
        }
        if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            state->fail(QStringLiteral("The response had no status."));
            return;
        }
        // Fills in the steps that no earlier signal reported, so that the body is not completed
        // before the head.
        state->markSent();
        if (!state->head.isCompleted()) {
            state->head.complete(headOf(*reply));
        }
        if (!state->body.isCompleted()) {
            state->body.complete(reply->readAll());
        }
    });
    return std::make_shared<QtHttpExchange>(reply, std::move(state));
}

}  // namespace quorbel
