#pragma once

#include "foundation/channels/channel_registry.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace quorbel {

// The channel quorbel/app_version: the application's version and build number as this build
// states them, "<version>+<build>" ("1.0.0+1").
class AppVersionBridge {
public:
    static const QString channelName;
    static const QString methodName;
    static const QString unavailableCode;
    static const QString unavailableMessage;

    // Keys of the build's information list.
    static const QString shortVersionKey;
    static const QString buildNumberKey;

    // This build's information list: the project version and the build number it was made with.
    static QVariantMap buildInformation();

    // Installs the handler of quorbel/app_version over the given information list (none: every
    // call answers the error).
    static void registerOn(ChannelRegistry& registry, std::optional<QVariantMap> information);

    // shortVersion + "+" + buildNumber, each taken as it stands; none unless both are present,
    // texts and not empty.
    static std::optional<QString> version(const std::optional<QVariantMap>& information);
};

}  // namespace quorbel
