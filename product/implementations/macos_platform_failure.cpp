/*
 * Converts channel errors by rethrowing the stored exception and catching just PlatformException,
 * so other kinds pass through; the failure's cause is a shared copy that outlives the caught
 * error.
 */
#include "product/implementations/macos_platform_failure.h"

namespace quorbel {

ExternalCapabilityFailure macosPlatformFailure(const PlatformException& platformError) {
    return ExternalCapabilityFailure(platformError.code(), std::make_shared<const PlatformException>(platformError));
}

void rethrowAsCapabilityFailure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const PlatformException& platformError) {
        throw macosPlatformFailure(platformError);
    }
}

}  // namespace quorbel
