#pragma once

#include "host/platform/machine_id_source.h"

namespace quorbel {

// A machine id source that answers what it is given, and counts the reads.
class FakeMachineIdSource final : public MachineIdSource {
public:
    explicit FakeMachineIdSource(std::optional<QString> id = std::nullopt) : id_(std::move(id)) {}

    std::optional<QString> readMachineId() override {
        ++reads_;
        return id_;
    }

    void setMachineId(std::optional<QString> id) { id_ = std::move(id); }
    int readCount() const { return reads_; }

private:
    std::optional<QString> id_;
    int reads_ = 0;
};

}  // namespace quorbel
