#pragma once

#include "foundation/async/future.h"
#include "foundation/async/scheduler.h"
#include "product/implementations/http_transport.h"

#include <memory>

namespace quorbel {

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
};

// Posts `request` and gives each of the three steps its own time-out: the connection and the
// request on the wire, the response head, the whole body. A step that overruns aborts the exchange:
// the connection step fails with HttpConnectTimeoutError (the server was not reached), a later one
// with TimeoutError (it was reached, but its answer did not come in time). A failure of the
// exchange fails with its HttpTransportError.
Future<HttpResponse> postWithStepTimeouts(std::shared_ptr<HttpTransport> transport, HttpRequest request,
                                          Milliseconds stepTimeout);

}  // namespace quorbel
