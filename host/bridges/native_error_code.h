#pragma once

#include <QString>

#include <cstdint>

namespace quorbel {

// The channel error code of a platform error: `area` (for example "microphone_native_error"), ".",
// the error's domain with every character other than an ASCII letter, digit, "_" or "-" replaced
// by "_" (so the code splits cleanly at its dots), ".", and the decimal code (a negative code keeps
// its minus sign). The domain "a.b-c" with code -50 gives "microphone_native_error.a_b-c.-50".
QString nativeErrorCode(const QString& area, const QString& domain, std::int64_t code);

}  // namespace quorbel
