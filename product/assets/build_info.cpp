/*
 * Resolves the build-time settings, reading the process environment on each request for the worker
 * URL.
 */
#include "product/assets/build_info.h"

#include <QProcessEnvironment>

namespace quorbel {

const QString BuildInfo::workerBaseUrlVariable = QStringLiteral("QUORBEL_WORKER_BASE_URL");

QString BuildInfo::version() {
    return QStringLiteral(QUORBEL_VERSION);
}

QString BuildInfo::workerBaseUrl() {
    return workerBaseUrl(QProcessEnvironment::systemEnvironment());
}

QString BuildInfo::workerBaseUrl(const QProcessEnvironment& environment) {
    // An unset variable reads as an empty string, so unset and set-but-empty both fall back to the
    // build setting.
    const QString overridden = environment.value(workerBaseUrlVariable);
    return overridden.isEmpty() ? builtWorkerBaseUrl() : overridden;
}

QString BuildInfo::builtWorkerBaseUrl() {
    return QStringLiteral(QUORBEL_WORKER_BASE_URL);
}

}  // namespace quorbel
