/*
 * Wraps a cached channel read whose anchored pattern fixes both length and case: 63 digits, or 64
 * with an upper-case "A", fail with DeviceIdentifierUnavailable.
 */
#include "product/implementations/macos_device_identifier_adapter.h"

namespace quorbel {

MacosDeviceIdentifierAdapter::MacosDeviceIdentifierAdapter(ChannelRegistry& registry)
    : identifier_(MethodChannel(QStringLiteral("quorbel/device_identifier"), registry),
                  QStringLiteral("deviceIdentifierHash"),
                  QRegularExpression(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{64}"))),
                  [] { return std::make_exception_ptr(DeviceIdentifierUnavailable()); }) {}

Future<QString> MacosDeviceIdentifierAdapter::deviceIdentifierHash() {
    return identifier_.read();
}

}  // namespace quorbel
