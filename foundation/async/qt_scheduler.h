#pragma once

#include "foundation/async/scheduler.h"

#include <chrono>
#include <memory>
#include <optional>

class QObject;

namespace quorbel {

// The scheduler of the running application: time from the system clock, microtasks drained from a
// high-priority posted event (so they run before other pending events), precise Qt timers.
// Construct it on the loop's thread after the QCoreApplication.
class QtScheduler final : public Scheduler {
public:
    static constexpr Milliseconds defaultClosingWait{5'000};

    // Its destruction waits at most `closingWait` for the work it expects from other threads.
    explicit QtScheduler(Milliseconds closingWait = defaultClosingWait);
    ~QtScheduler() override;

    // Its destruction waits for that work until `deadline` at the latest instead (a quit that has
    // promised to end by then).
    void closeBy(std::chrono::steady_clock::time_point deadline) { closingDeadline_ = deadline; }

    QDateTime now() const override;
    std::int64_t nowMicros() const override;

protected:
    void microtasksPending() override;
    void backgroundWorkArrived() override;
    void armTimer(Milliseconds delay, const std::shared_ptr<TimerHandle::State>& state,
                  std::shared_ptr<UniqueFunction<void()>> fire) override;

private:
    class LoopObject;
    std::unique_ptr<LoopObject> loopObject_;
    Milliseconds closingWait_;
    std::optional<std::chrono::steady_clock::time_point> closingDeadline_;
};

}  // namespace quorbel
