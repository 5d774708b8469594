#pragma once

#include "foundation/channels/channel_registry.h"
#include "foundation/errors/errors.h"
#include "product/implementations/cached_channel_text.h"
#include "product/interfaces/device_identifier_source.h"

namespace quorbel {

// The host could not give a device identifier.
class DeviceIdentifierUnavailable : public Failure {
public:
    DeviceIdentifierUnavailable() : Failure(QString()) {}
    QString typeName() const override { return QStringLiteral("DeviceIdentifierUnavailable"); }
};

// The device identifier from the host's channel quorbel/device_identifier: exactly 64 lower-case
// hexadecimal digits, asked once and cached for the run; a failed read is asked again next time.
class MacosDeviceIdentifierAdapter final : public DeviceIdentifierSource {
public:
    explicit MacosDeviceIdentifierAdapter(ChannelRegistry& registry = ChannelRegistry::shared());

    // Fails with DeviceIdentifierUnavailable.
    Future<QString> deviceIdentifierHash() override;

private:
    CachedChannelText identifier_;
};

}  // namespace quorbel
