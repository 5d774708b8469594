#pragma once

#include "foundation/async/operation_scope.h"
#include "foundation/async/unique_function.h"

#include <QDateTime>

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>

namespace quorbel {

using Milliseconds = std::chrono::milliseconds;

namespace detail {
struct LoopInbox;
}

// Cancels a timer; copies share the timer. Cancelling twice, or after the timer fired, is harmless.
class TimerHandle {
public:
    TimerHandle() = default;
    void cancel();
    bool isActive() const;

    struct State {
        bool active = true;
        bool periodic = false;
        UniqueFunction<void()> onCancel;
    };
    explicit TimerHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

private:
    std::shared_ptr<State> state_;
};

// The source of time and of deferred work for all product code. One scheduler is current per
// thread; product code runs on the loop's thread. Microtasks run in order, before the next timer
// or event; timers and microtasks run with the operation scope of the code that created them.
class Scheduler {
public:
    virtual ~Scheduler();

    // The scheduler of this thread; throws a StateError when none is installed.
    static Scheduler& current();
    static bool hasCurrent();

    // Wall-clock time as the product sees it (virtual in tests).
    virtual QDateTime now() const = 0;
    // Milliseconds since the epoch, same clock as now().
    std::int64_t nowMs() const { return now().toMSecsSinceEpoch(); }
    // Microseconds since the epoch, same clock as now(), at the clock's own resolution (the
    // virtual clock moves in whole milliseconds).
    virtual std::int64_t nowMicros() const { return nowMs() * 1000; }

    void scheduleMicrotask(UniqueFunction<void()> task);
    TimerHandle startTimer(Milliseconds delay, UniqueFunction<void()> callback);
    TimerHandle startPeriodicTimer(Milliseconds period, UniqueFunction<void()> callback);

    // Where errors go that nobody handles: a failed future without listeners, a microtask or a
    // timer callback that throws. The App installs its error reporter here; the default logs.
    using UncaughtErrorHandler = UniqueFunction<void(std::exception_ptr)>;
    static void setUncaughtErrorHandler(UncaughtErrorHandler handler);
    static void reportUncaughtError(std::exception_ptr error);

    // The loop's end of one piece of work done on another thread. The scheduler hands it out with
    // what to run on the loop once the work is done; the other thread calls arrive() when it is,
    // and that runs from the loop's microtask queue, in the order of arrival. Dropping it without
    // arriving arrives too, so the loop never waits for work that was lost. Move-only.
    class BackgroundArrival {
    public:
        BackgroundArrival(std::shared_ptr<detail::LoopInbox> inbox, std::uint64_t id);
        BackgroundArrival(BackgroundArrival&& other) noexcept;
        BackgroundArrival& operator=(BackgroundArrival&&) = delete;
        BackgroundArrival(const BackgroundArrival&) = delete;
        BackgroundArrival& operator=(const BackgroundArrival&) = delete;
        ~BackgroundArrival();

        // Thread-safe; only the first call counts.
        void arrive();

    private:
        std::shared_ptr<detail::LoopInbox> inbox_;
        std::uint64_t id_ = 0;
    };

    // Expects work from another thread: `onArrival` runs on this loop once it has arrived. Loop
    // thread only. A scheduler being destroyed first waits for every piece it expects.
    BackgroundArrival expectFromBackground(UniqueFunction<void()> onArrival);
    // True while work expected from other threads has not been taken in yet.
    bool hasBackgroundWork() const { return !expected_.empty(); }

    // Runs every queued microtask, including those queued while draining. Re-entrant: a microtask
    // that runs a nested event loop (a menu, a dialog) does not hold the queue up; the loop's own
    // drains go on taking tasks from the front, so tasks still start in the order they were queued.
    void drainMicrotasks();
    bool hasPendingMicrotasks() const { return !microtasks_.empty(); }

protected:
    Scheduler();
    // Called when the microtask queue turns non-empty; the real loop posts a drain.
    virtual void microtasksPending() = 0;
    // Called on any thread, under the inbox's lock, when work arrived from another thread; the real
    // loop posts an event that takes it in.
    virtual void backgroundWorkArrived() {}
    // Queues the arrived work's `onArrival` as microtasks, in the order of arrival; with
    // `waitForAll`, first blocks until everything expected has arrived.
    void takeBackgroundArrivals(bool waitForAll);
    // The same, waiting at most `bound` for everything expected; what has not arrived by then
    // (work held up on another thread, for example in the kernel by a file that never answers) is
    // released unrun and left to its thread, whose late arrival is then ignored. Whether everything
    // arrived.
    bool takeBackgroundArrivalsWithin(Milliseconds bound);
    // Stops asking for wake-ups (backgroundWorkArrived); call before the subclass goes away.
    void stopBackgroundWakeUps();

    // Arms a timer; `fire` must be called on the loop each time it is due until the state is
    // cancelled (periodic) or once (one-shot).
    virtual void armTimer(Milliseconds delay, const std::shared_ptr<TimerHandle::State>& state,
                          std::shared_ptr<UniqueFunction<void()>> fire) = 0;

    // Restores the scheduler that was current before this one; call from the destructor of a
    // subclass, after releasing its pending work.
    void uninstall();
    // The start of the teardown: from now on nothing runs, new timers are not armed, and tasks
    // queued meanwhile (by the destructors of released work) are released in turn.
    void beginClosing() { closing_ = true; }
    bool isClosing() const { return closing_; }
    // Destroys every queued microtask unrun, including those queued while doing so. Call while
    // this scheduler is still current, so that what the released work queues lands here.
    void releasePendingWork();

private:
    struct Microtask {
        OperationScope scope;
        UniqueFunction<void()> task;
    };
    TimerHandle makeTimer(Milliseconds delay, bool periodic, UniqueFunction<void()> callback);

    std::deque<Microtask> microtasks_;
    bool closing_ = false;
    std::shared_ptr<detail::LoopInbox> inbox_;
    std::map<std::uint64_t, UniqueFunction<void()>> expected_;
    std::uint64_t nextArrivalId_ = 1;
    Scheduler* previous_ = nullptr;
    bool installed_ = false;
};

}  // namespace quorbel
