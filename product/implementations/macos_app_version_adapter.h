#pragma once

#include "foundation/channels/channel_registry.h"
#include "foundation/errors/errors.h"
#include "product/implementations/cached_channel_text.h"
#include "product/interfaces/app_version_source.h"

namespace quorbel {

// The host could not give the application's version.
class AppVersionUnavailable : public Failure {
public:
    AppVersionUnavailable() : Failure(QString()) {}
    QString typeName() const override { return QStringLiteral("AppVersionUnavailable"); }
};

// The application's version from the host's channel quorbel/app_version: 1 to 32 characters, each
// an ASCII letter or digit, ".", "_", "+" or "-"; asked once and cached for the run; a failed read
// is asked again next time.
class MacosAppVersionAdapter final : public AppVersionSource {
public:
    explicit MacosAppVersionAdapter(ChannelRegistry& registry = ChannelRegistry::shared());

    // Fails with AppVersionUnavailable.
    Future<QString> appVersion() override;

private:
    CachedChannelText version_;
};

}  // namespace quorbel
