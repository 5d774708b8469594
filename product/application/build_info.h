#pragma once

#include <QString>

namespace quorbel {

// Facts fixed when the product is built.
struct BuildInfo {
    // The product version, "major.minor.patch".
    static QString version();
    // The worker service's base URL (a build setting).
    static QString workerBaseUrl();
};

}  // namespace quorbel
