#pragma once

#include "product/implementations/http_transport.h"

#include <QString>

#include <memory>

namespace quorbel {

// The product's HTTP client: HTTP/1.1 over a TCP socket (TLS for https) on the loop's thread, one
// connection per request ("Connection: close"). Each step is reported as it happens: the
// connection made (and TLS completed) with the request written, the response head, the whole body
// (by length, chunked, or up to the close). A request is never sent twice and redirects are not
// followed: whatever the server answers is the response.
class SocketHttpTransport final : public HttpTransport {
public:
    // `userAgent` is sent as the User-Agent header.
    explicit SocketHttpTransport(QString userAgent);

    // The largest response body taken in; a reply that announces or sends more is malformed.
    static constexpr qint64 kMaxResponseBodySize = 16 * 1024 * 1024;

    std::shared_ptr<HttpExchange> post(const HttpRequest& request) override;

private:
    QString userAgent_;
};

}  // namespace quorbel
