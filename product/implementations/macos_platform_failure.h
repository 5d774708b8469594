#pragma once

#include "foundation/channels/channel_errors.h"
#include "product/models/external_capability_failure.h"

#include <exception>

namespace quorbel {

// The capability failure made from a platform channel's error: its code, with the error as cause.
ExternalCapabilityFailure macosPlatformFailure(const PlatformException& platformError);

// Rethrows `error` as macosPlatformFailure when it is a PlatformException, unchanged otherwise.
[[noreturn]] void rethrowAsCapabilityFailure(std::exception_ptr error);

}  // namespace quorbel
