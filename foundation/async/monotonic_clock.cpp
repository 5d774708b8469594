/*
 * Picks the time source per thread: readings come from the steady clock unless a virtual scheduler
 * is registered on the calling thread, which then answers instead.
 */
#include "foundation/async/monotonic_clock.h"

#include "foundation/async/virtual_scheduler.h"

#include <chrono>
#include <utility>

namespace quorbel {

namespace {
thread_local const VirtualScheduler* virtualClock = nullptr;
}  // namespace

std::int64_t monotonicMs() {
    if (virtualClock != nullptr) {
        return virtualClock->monotonicMs();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const VirtualScheduler* detail::setVirtualMonotonicClock(const VirtualScheduler* scheduler) {
    // Handing back the old pointer lets nested registrations be undone in turn.
    return std::exchange(virtualClock, scheduler);
}

}  // namespace quorbel
