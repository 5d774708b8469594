#pragma once

#include <cstdint>

namespace quorbel {

class VirtualScheduler;

// Milliseconds on a clock that only moves forward, from an arbitrary start: for measuring how long
// something lasted whatever happens to the wall clock meanwhile (Scheduler::now() is the wall
// clock, which the learner or the network may set back or forward). On a thread with a virtual
// scheduler it is that scheduler's time, moved by advance() only.
std::int64_t monotonicMs();

namespace detail {
// The virtual scheduler of this thread, while one exists; set and restored by VirtualScheduler.
// Returns the one before.
const VirtualScheduler* setVirtualMonotonicClock(const VirtualScheduler* scheduler);
}  // namespace detail

}  // namespace quorbel
