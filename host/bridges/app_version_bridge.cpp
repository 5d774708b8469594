/*
 * Answers the version channel from an information map that is fixed when the handler is
 * registered. Each call builds the answer anew from that map, and a map that is absent or
 * incomplete gives the channel error instead of a partial version.
 */
#include "host/bridges/app_version_bridge.h"

#include "product/assets/build_info.h"

#include <QMetaType>

namespace quorbel {

const QString AppVersionBridge::channelName = QStringLiteral("quorbel/app_version");
const QString AppVersionBridge::methodName = QStringLiteral("appVersion");
const QString AppVersionBridge::unavailableCode = QStringLiteral("app_version_unavailable");
const QString AppVersionBridge::unavailableMessage = QStringLiteral("Nie udało się odczytać wersji aplikacji.");
const QString AppVersionBridge::shortVersionKey = QStringLiteral("shortVersion");
const QString AppVersionBridge::buildNumberKey = QStringLiteral("buildNumber");

namespace {

std::optional<QString> nonEmptyText(const QVariantMap& information, const QString& key) {
    const auto found = information.constFind(key);
    // The stored type must be exactly QString: a build number held as the integer 1 is rejected,
    // although toString() would turn it into "1".
    if (found == information.constEnd() || found->metaType() != QMetaType::fromType<QString>()) {
        return std::nullopt;
    }
    const QString text = found->toString();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

QVariantMap AppVersionBridge::buildInformation() {
    return QVariantMap{{shortVersionKey, BuildInfo::version()},
                       {buildNumberKey, QStringLiteral(QUORBEL_BUILD_NUMBER)}};
}

void AppVersionBridge::registerOn(ChannelRegistry& registry, std::optional<QVariantMap> information) {
    registry.setMethodCallHandler(channelName, [information = std::move(information)](const MethodCall& call,
                                                                                      MethodResult result) {
        if (call.method != methodName) {
            result.notImplemented();
            return;
        }
        if (const auto answer = version(information)) {
            result.success(*answer);
        } else {
            result.error(unavailableCode, unavailableMessage);
        }
    });
}

std::optional<QString> AppVersionBridge::version(const std::optional<QVariantMap>& information) {
    if (!information) {
        return std::nullopt;
    }
    const auto shortVersion = nonEmptyText(*information, shortVersionKey);
    const auto buildNumber = nonEmptyText(*information, buildNumberKey);
    // Both parts are required: "1.0.0" and "1" give "1.0.0+1", while "1.0.0" with an empty build
    // number gives nothing, not "1.0.0+".
    if (!shortVersion || !buildNumber) {
        return std::nullopt;
    }
    return *shortVersion + QLatin1Char('+') + *buildNumber;
}

}  // namespace quorbel
