/*
 * Sends one HTTP request and waits for its three stages in turn, each under its own time-out.
 * postWithStepTimeouts takes the three futures from the exchange and awaits them in order through
 * connectionWithin and stepWithin, which abort the exchange on an overrun before they throw.
 */
#include "product/implementations/timed_http_post.h"

#include "foundation/async/async_helpers.h"

namespace quorbel {
namespace {

template <class T>
Future<T> stepWithin(std::shared_ptr<HttpExchange> exchange, Future<T> step, Milliseconds limit) {
    try {
        co_return co_await withTimeout(std::move(step), limit);
    } catch (const TimeoutError&) {
        exchange->abort();
        throw;
    }
}

// The first step: the exchange completes it once the connection is made, so a time-out here means
// the server was never reached.
Future<void> connectionWithin(std::shared_ptr<HttpExchange> exchange, Future<void> step, Milliseconds limit) {
    try {
        co_await withTimeout(std::move(step), limit);
    } catch (const TimeoutError&) {
        exchange->abort();
        throw HttpConnectTimeoutError(QStringLiteral("No connection was made within %1 ms.").arg(limit.count()));
    }
}

}  // namespace

Future<HttpResponse> postWithStepTimeouts(std::shared_ptr<HttpTransport> transport, HttpRequest request,
                                          Milliseconds stepTimeout) {
    const std::shared_ptr<HttpExchange> exchange = transport->post(request);
    Future<void> sent = exchange->requestSent();
    Future<HttpResponseHead> head = exchange->responseHead();
    Future<QByteArray> body = exchange->responseBody();
    // All three are marked before the first await: when an early step throws, the later futures
    // are never awaited here.
    sent.ignore();
    head.ignore();
    body.ignore();
    // Each clock starts when its await does: with a limit of 10 s, a reply can take nearly 30 s in
    // all.
    co_await connectionWithin(exchange, sent, stepTimeout);
    HttpResponseHead responseHead = co_await stepWithin(exchange, head, stepTimeout);
    QByteArray responseBody = co_await stepWithin(exchange, body, stepTimeout);
    co_return HttpResponse{responseHead.status, std::move(responseHead.headers), std::move(responseBody)};
}

}  // namespace quorbel
