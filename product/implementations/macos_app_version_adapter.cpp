/*
 * Wraps a cached channel read whose anchored pattern must cover the whole text: "1.4.0+12" passes,
 * while "1.4 beta" fails because of its space.
 */
#include "product/implementations/macos_app_version_adapter.h"

namespace quorbel {

MacosAppVersionAdapter::MacosAppVersionAdapter(ChannelRegistry& registry)
    : version_(MethodChannel(QStringLiteral("quorbel/app_version"), registry), QStringLiteral("appVersion"),
               QRegularExpression(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9._+-]{1,32}"))),
               [] { return std::make_exception_ptr(AppVersionUnavailable()); }) {}

Future<QString> MacosAppVersionAdapter::appVersion() {
    return version_.read();
}

}  // namespace quorbel
