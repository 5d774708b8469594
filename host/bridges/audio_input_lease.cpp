/*
 * Keeps one optional owner id under a mutex, so testing and setting it is a single step across
 * threads.
 */
#include "host/bridges/audio_input_lease.h"

namespace quorbel {

const QString AudioInputLease::busyCode = QStringLiteral("audio_input_busy");

const std::shared_ptr<AudioInputLease>& AudioInputLease::shared() {
    // The heap-held pointer is never deleted, so it outlives static destruction.
    static const auto* const lease = new std::shared_ptr<AudioInputLease>(std::make_shared<AudioInputLease>());
    return *lease;
}

bool AudioInputLease::acquire(const QUuid& owner) {
    const std::lock_guard guard(lock_);
    if (owner_) {
        return false;
    }
    owner_ = owner;
    return true;
}

void AudioInputLease::release(const QUuid& owner) {
    const std::lock_guard guard(lock_);
    // An empty optional equals no id, so releasing a free lease changes nothing.
    if (owner_ == owner) {
        owner_.reset();
    }
}

std::optional<QUuid> AudioInputLease::owner() const {
    const std::lock_guard guard(lock_);
    return owner_;
}

}  // namespace quorbel
