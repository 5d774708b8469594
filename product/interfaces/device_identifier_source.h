#pragma once

#include "foundation/async/future.h"

#include <QString>

namespace quorbel {

// A stable, anonymous identifier of this device: 64 lower-case hexadecimal digits.
class DeviceIdentifierSource {
public:
    virtual ~DeviceIdentifierSource() = default;
    virtual Future<QString> deviceIdentifierHash() = 0;
};

}  // namespace quorbel
