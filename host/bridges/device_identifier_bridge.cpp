/*
 * Answers the device identifier channel by reading the machine id from a source the handler keeps
 * alive and returning its salted hash, or an error when there is no id.
 */
#include "host/bridges/device_identifier_bridge.h"

#include <QCryptographicHash>

namespace quorbel {

const QString DeviceIdentifierBridge::channelName = QStringLiteral("quorbel/device_identifier");
const QString DeviceIdentifierBridge::methodName = QStringLiteral("deviceIdentifierHash");
const QString DeviceIdentifierBridge::unavailableCode = QStringLiteral("device_identifier_unavailable");
const QString DeviceIdentifierBridge::unavailableMessage =
    QStringLiteral("Nie udało się odczytać identyfikatora urządzenia.");
const QString DeviceIdentifierBridge::salt = QStringLiteral("quorbel.device.v1.7Kx2pQm9");

void DeviceIdentifierBridge::registerOn(ChannelRegistry& registry, std::shared_ptr<MachineIdSource> machineIds) {
    registry.setMethodCallHandler(channelName, [machineIds = std::move(machineIds)](const MethodCall& call,
                                                                                   MethodResult result) {
        if (call.method != methodName) {
            result.notImplemented();
            return;
        }
        const auto machineId = machineIds->readMachineId();
        // An empty id counts as missing; hashed, it would give all such machines the same
        // valid-looking identifier.
        if (!machineId || machineId->isEmpty()) {
            result.error(unavailableCode, unavailableMessage);
            return;
        }
        result.success(hash(*machineId, salt));
    });
}

QString DeviceIdentifierBridge::hash(const QString& machineId, const QString& salt) {
    // The order of the parts and the encoding belong to the identifier: salt "s" and id "ab" hash
    // the bytes "s:ab", and a change to either gives machines new identifiers.
    const QByteArray input = (salt + QLatin1Char(':') + machineId).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex());
}

}  // namespace quorbel
