#pragma once

#include "foundation/async/scheduler.h"

#include <vector>

namespace quorbel {

// A scheduler for tests: time stands still until advanced, and nothing runs until asked.
// Installing it (constructing it) makes it the current scheduler of the thread; destroying it
// restores the previous one and drops all pending work.
//
// Work handed to another thread (runInBackground) takes no virtual time: whenever this scheduler
// runs microtasks, it first waits for that work and takes its results in, so tests stay
// deterministic while the work really runs on its thread.
class VirtualScheduler final : public Scheduler {
public:
    explicit VirtualScheduler(QDateTime start = QDateTime::fromMSecsSinceEpoch(1'767'225'600'000, Qt::UTC));
    ~VirtualScheduler() override;

    QDateTime now() const override { return now_; }
    // Sets the wall clock; the monotonic clock is not moved.
    void setNow(const QDateTime& now) { now_ = now; }
    // The monotonic clock (monotonic_clock.h) of its thread while it exists: moves with advance()
    // and the timers it fires, never with setNow().
    std::int64_t monotonicMs() const { return monotonicMs_; }

    // Runs microtasks, then every timer due within `duration` in due order (advancing the clock
    // to each timer's time and draining microtasks after each), and ends at now + duration.
    void advance(Milliseconds duration);
    void advance(std::int64_t ms) { advance(Milliseconds(ms)); }
    // Runs microtasks and fires one-shot timers (advancing time) until no one-shot timer is
    // pending. Periodic timers fire as time passes them. Throws after `maxSteps` timer firings.
    void runUntilIdle(int maxSteps = 100000);
    // Only the microtask queue (and the results of work on other threads).
    void flushMicrotasks() { settleWork(); }

    int pendingTimerCount() const;

protected:
    void microtasksPending() override {}
    void armTimer(Milliseconds delay, const std::shared_ptr<TimerHandle::State>& state,
                  std::shared_ptr<UniqueFunction<void()>> fire) override;

private:
    struct Entry {
        std::int64_t dueMs;
        std::uint64_t sequence;
        std::int64_t periodMs;
        std::shared_ptr<TimerHandle::State> state;
        std::shared_ptr<UniqueFunction<void()>> fire;
    };
    bool fireNext(std::int64_t limitMs, bool oneShotOnly);
    // Drains the microtask queue, waiting for and taking in work from other threads, until neither
    // has anything left.
    void settleWork();
    void prune();

    QDateTime now_;
    std::int64_t monotonicMs_ = 0;
    const VirtualScheduler* previousMonotonicClock_ = nullptr;
    std::uint64_t nextSequence_ = 0;
    std::vector<Entry> timers_;
};

}  // namespace quorbel
