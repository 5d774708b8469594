#pragma once

#include "foundation/async/future.h"

#include <QString>

namespace quorbel {

// The application's version as the host reports it.
class AppVersionSource {
public:
    virtual ~AppVersionSource() = default;
    virtual Future<QString> appVersion() = 0;
};

}  // namespace quorbel
