/*
 * Each call reads the candidate files afresh, in list order, and returns the first usable first
 * line; nothing is cached.
 */
#include "host/platform/linux_machine_id_source.h"

#include <QFile>

namespace quorbel {
namespace {

// A machine id is 32 hexadecimal digits; anything far longer is not one.
constexpr qint64 maximumLineBytes = 1024;

std::optional<QString> readIdFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // The limit only bounds the read: a longer line is cut, not refused.
    QByteArray line = file.readLine(maximumLineBytes);
    // Only the line feed goes, so a carriage return before it would stay in the id.
    if (line.endsWith('\n')) {
        line.chop(1);
    }
    const QString id = QString::fromUtf8(line);
    // A failed read also yields an empty line and ends here.
    if (id.isEmpty() || id == QStringLiteral("uninitialized")) {
        return std::nullopt;
    }
    return id;
}

}  // namespace

LinuxMachineIdSource::LinuxMachineIdSource()
    : LinuxMachineIdSource({QStringLiteral("/etc/machine-id"), QStringLiteral("/var/lib/dbus/machine-id")}) {}

LinuxMachineIdSource::LinuxMachineIdSource(QStringList paths) : paths_(std::move(paths)) {}

std::optional<QString> LinuxMachineIdSource::readMachineId() {
    for (const auto& path : paths_) {
        if (auto id = readIdFile(path)) {
            return id;
        }
    }
    return std::nullopt;
}

}  // namespace quorbel
