/*
 * Passes the code to the Failure base, whose message() then serves as code(), and keeps only the
 * cause itself; text() wraps that code for display.
 */
#include "product/models/external_capability_failure.h"

namespace quorbel {

ExternalCapabilityFailure::ExternalCapabilityFailure(QString code,
                                                     std::shared_ptr<const PlatformException> cause)
    : Failure(std::move(code)), cause_(std::move(cause)) {}

QString ExternalCapabilityFailure::text() const {
    return QStringLiteral("ExternalCapabilityFailure(") + code() + QStringLiteral(")");
}

}  // namespace quorbel
