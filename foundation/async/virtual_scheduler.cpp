/*
 * Simulates time: timers wait in an unsorted vector, and the clock jumps to a timer's due time
 * when it fires. Both advance and runUntilIdle settle queued work first, since it may arm timers,
 * and then loop over fireNext. That picks the earliest timer, moves the clocks, runs the callback
 * and settles the work it caused.
 */
#include "foundation/async/virtual_scheduler.h"

#include "foundation/async/monotonic_clock.h"

#include "foundation/errors/errors.h"

#include <algorithm>
#include <limits>

namespace quorbel {

VirtualScheduler::VirtualScheduler(QDateTime start)
    : now_(std::move(start)), previousMonotonicClock_(detail::setVirtualMonotonicClock(this)) {}

VirtualScheduler::~VirtualScheduler() {
    detail::setVirtualMonotonicClock(previousMonotonicClock_);
    beginClosing();
    // Work still running on another thread finishes first; what it brings back is released unrun.
    takeBackgroundArrivals(true);
    stopBackgroundWakeUps();
    // Timer callbacks and queued tasks may own suspended work, whose release queues more; all of it
    // is released while this scheduler is still the current one.
    while (!timers_.empty() || hasPendingMicrotasks()) {
        releasePendingWork();
        // Emptied through a local, because releasing a callback may arm another timer; that one
        // lands in timers_ and the loop comes round for it.
        auto timers = std::move(timers_);
        timers_.clear();
        timers.clear();
    }
    uninstall();
}

void VirtualScheduler::armTimer(Milliseconds delay, const std::shared_ptr<TimerHandle::State>& state,
                                std::shared_ptr<UniqueFunction<void()>> fire) {
    // A period of 0 marks a one-shot, so a periodic timer with delay 0 gets 1 ms. Each firing then
    // moves its due time on, and advance can reach its end.
    timers_.push_back(Entry{nowMs() + delay.count(), nextSequence_++,
                            state->periodic ? std::max<std::int64_t>(1, delay.count()) : 0, state,
                            std::move(fire)});
}

void VirtualScheduler::prune() {
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                                 [](const Entry& entry) { return !entry.state->active; }),
                  timers_.end());
}

int VirtualScheduler::pendingTimerCount() const {
    return static_cast<int>(std::count_if(timers_.begin(), timers_.end(),
                                          [](const Entry& entry) { return entry.state->active; }));
}

bool VirtualScheduler::fireNext(std::int64_t limitMs, bool oneShotOnly) {
    prune();
    if (oneShotOnly && std::none_of(timers_.begin(), timers_.end(),
                                    [](const Entry& entry) { return entry.periodMs == 0; })) {
        return false;
    }
    auto next = std::min_element(timers_.begin(), timers_.end(), [](const Entry& a, const Entry& b) {
        return a.dueMs != b.dueMs ? a.dueMs < b.dueMs : a.sequence < b.sequence;
    });
    if (next == timers_.end() || next->dueMs > limitMs) {
        return false;
    }
    // Copied, since the callback may arm timers and reallocate the vector. A periodic timer is
    // rearmed before it runs, counting from its due time: due at 100 with period 50, it is next
    // due at 150 whatever the clock reads.
    Entry entry = *next;
    if (entry.periodMs > 0) {
        next->dueMs += entry.periodMs;
        next->sequence = nextSequence_++;
    } else {
        timers_.erase(next);
    }
    // After setNow a timer may be overdue; it fires without turning the clocks back.
    if (entry.dueMs > nowMs()) {
        monotonicMs_ += entry.dueMs - nowMs();
        now_ = now_.addMSecs(entry.dueMs - nowMs());
    }
    (*entry.fire)();
    settleWork();
    return true;
}

void VirtualScheduler::settleWork() {
    drainMicrotasks();
    while (hasBackgroundWork()) {
        takeBackgroundArrivals(true);
        drainMicrotasks();
    }
}

void VirtualScheduler::advance(Milliseconds duration) {
    settleWork();
    const std::int64_t target = nowMs() + std::max<std::int64_t>(0, duration.count());
    while (fireNext(target, false)) {
    }
    if (target > nowMs()) {
        monotonicMs_ += target - nowMs();
        now_ = now_.addMSecs(target - nowMs());
    }
    settleWork();
}

void VirtualScheduler::runUntilIdle(int maxSteps) {
    settleWork();
    int steps = 0;
    while (fireNext(std::numeric_limits<std::int64_t>::max(), true)) {
        // The check follows the firing: with maxSteps 3, the fourth callback has run when this
        // throws.
        if (++steps > maxSteps) {
            throw StateError(QStringLiteral("The virtual scheduler did not become idle."));
        }
    }
    settleWork();
}

}  // namespace quorbel
