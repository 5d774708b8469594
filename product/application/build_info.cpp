/*
 * Turns two build-time macros, which must be string literals, into QString values.
 */
#include "product/application/build_info.h"

namespace quorbel {

QString BuildInfo::version() {
    return QStringLiteral(QUORBEL_VERSION);
}

QString BuildInfo::workerBaseUrl() {
    return QStringLiteral(QUORBEL_WORKER_BASE_URL);
}

}  // namespace quorbel
