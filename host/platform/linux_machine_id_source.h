#pragma once

#include "host/platform/machine_id_source.h"

#include <QStringList>

namespace quorbel {

// The machine id of systemd and D-Bus: the first of /etc/machine-id and /var/lib/dbus/machine-id
// that holds one. The id is the file's first line without its line break, taken as it stands (no
// trimming, no change of case). A file that is missing, unreadable, empty or still "uninitialized"
// (systemd writes that word on a first boot before the id is committed; every such machine would
// share it) holds none, and the next file is asked.
class LinuxMachineIdSource final : public MachineIdSource {
public:
    LinuxMachineIdSource();
    // Other files, in order (tests).
    explicit LinuxMachineIdSource(QStringList paths);

    std::optional<QString> readMachineId() override;

    const QStringList& paths() const { return paths_; }

private:
    QStringList paths_;
};

}  // namespace quorbel
