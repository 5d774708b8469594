#pragma once

#include <QString>

#include <optional>

namespace quorbel {

// The machine's own identifier, the platform's stable UUID of this computer. The device
// identifier bridge hashes it, so it never leaves the host.
class MachineIdSource {
public:
    virtual ~MachineIdSource() = default;
    // The identifier exactly as the platform gives it; none when the machine has none.
    virtual std::optional<QString> readMachineId() = 0;
};

}  // namespace quorbel
