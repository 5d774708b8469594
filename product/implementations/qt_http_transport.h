#pragma once

#include "product/implementations/http_transport.h"

#include <memory>

class QNetworkAccessManager;

namespace quorbel {

// The HTTP client of the product, on Qt Network: one access manager for the transport's whole
// life, so connections are reused. Redirects are not followed and cookies are neither stored nor
// sent. Runs on the loop's thread.
class QtHttpTransport final : public HttpTransport {
public:
    QtHttpTransport();
    ~QtHttpTransport() override;

    std::shared_ptr<HttpExchange> post(const HttpRequest& request) override;

private:
    std::unique_ptr<QNetworkAccessManager> manager_;
};

}  // namespace quorbel
