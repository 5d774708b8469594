#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace quorbel {

// Facts fixed when the product is built.
struct BuildInfo {
    // The product version, "major.minor.patch".
    static QString version();
    // The worker service's base URL: the build setting, unless QUORBEL_WORKER_BASE_URL is set and
    // not empty (tests and local runs point it at another worker). Either is checked the same way
    // by the clients that use it, which refuse a malformed one ("Invalid Worker URL").
    static QString workerBaseUrl();
    static QString workerBaseUrl(const QProcessEnvironment& environment);
    // The build setting alone.
    static QString builtWorkerBaseUrl();

    static const QString workerBaseUrlVariable;
};

}  // namespace quorbel
