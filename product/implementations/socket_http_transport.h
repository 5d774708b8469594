#pragma once

#include "product/implementations/http_transport.h"

#include <QNetworkProxy>
#include <QString>
#include <QUrl>

#include <memory>
#include <vector>

namespace quorbel {

// How much of a reply the client takes in. A reply whose head announces or sends more than
// maxHeadSize is malformed; one whose body does is too long (HttpReplyTooLongError).
struct HttpReplyLimits {
    // The body, however it is framed.
    qint64 maxBodySize = 16 * 1024 * 1024;
    // The status line and headers; each chunk size line; the trailers.
    qsizetype maxHeadSize = 64 * 1024;
};

// The proxy that a request to `url` goes through, as the user's system says: Qt's system proxy
// support (the environment's https_proxy/HTTPS_PROXY, http_proxy and no_proxy, the desktop's
// proxy settings or its auto-configuration), with no_proxy also read as command-line tools read it
// (an entry covers its subdomains, "*" covers every host). NoProxy for a direct connection. May
// block while a configuration script is fetched: call it off the loop.
QNetworkProxy systemProxyFor(const QUrl& url);

// The product's HTTP client: HTTP/1.1 over a TCP socket (TLS for https) on the loop's thread, one
// connection per request ("Connection: close"). Each step is reported as it happens: the
// connection made (and TLS completed) with the request written, the response head, the whole body
// (by length, chunked, or up to the close). A request is never sent twice and redirects are not
// followed: whatever the server answers is the response.
//
// It goes through the system's proxy (systemProxyFor, looked up on a thread of its own as the
// first part of the connection step): https through an HTTP proxy's CONNECT tunnel, plain http as
// a forward request to it, either through SOCKS 5; credentials in the proxy's URL are sent to it.
class SocketHttpTransport final : public HttpTransport {
public:
    using Limits = HttpReplyLimits;

    // `userAgent` is sent as the User-Agent header.
    explicit SocketHttpTransport(QString userAgent, Limits limits = {});

    std::shared_ptr<HttpExchange> post(const HttpRequest& request) override;
    void abortAll() override;

    const Limits& limits() const { return limits_; }

private:
    QString userAgent_;
    Limits limits_;
    // The exchanges made so far that are still referred to (loop thread only).
    std::vector<std::weak_ptr<HttpExchange>> exchanges_;
    bool aborted_ = false;
};

}  // namespace quorbel
