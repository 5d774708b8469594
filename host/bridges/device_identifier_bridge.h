#pragma once

#include "foundation/channels/channel_registry.h"
#include "host/platform/machine_id_source.h"

#include <QString>

#include <memory>

namespace quorbel {

// The channel quorbel/device_identifier: a stable, anonymous identifier of this machine, the
// SHA-256 of a fixed salt, ":" and the machine id, so the machine id itself never leaves the host.
// Nothing is cached: every call reads the machine id and hashes again.
class DeviceIdentifierBridge {
public:
    static const QString channelName;
    static const QString methodName;
    static const QString unavailableCode;
    static const QString unavailableMessage;
    // Compiled in, the same for every machine and run; changing it changes every identifier.
    static const QString salt;

    // Installs the handler of quorbel/device_identifier.
    static void registerOn(ChannelRegistry& registry, std::shared_ptr<MachineIdSource> machineIds);

    // 64 lower-case hexadecimal digits: SHA-256 of the UTF-8 bytes of salt + ":" + machineId.
    static QString hash(const QString& machineId, const QString& salt);
};

}  // namespace quorbel
