#include "foundation/async/scheduler.h"

#include "foundation/errors/errors.h"

#include <QtGlobal>

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace quorbel {

namespace detail {
// Where other threads leave the ids of the work they finished for one loop. Shared with the
// arrivals, so it outlives a scheduler that went away without waiting.
struct LoopInbox {
    std::mutex mutex;
    std::condition_variable arrivedCondition;
    std::vector<std::uint64_t> arrived;
    // Tells the loop that something arrived; empty once the scheduler no longer wants to know.
    UniqueFunction<void()> wake;
};
}  // namespace detail

namespace {
thread_local Scheduler* currentScheduler = nullptr;
Scheduler::UncaughtErrorHandler& uncaughtErrorHandler() {
    static Scheduler::UncaughtErrorHandler handler;
    return handler;
}
}  // namespace

void Scheduler::setUncaughtErrorHandler(UncaughtErrorHandler handler) {
    uncaughtErrorHandler() = std::move(handler);
}

void Scheduler::reportUncaughtError(std::exception_ptr error) {
    auto& handler = uncaughtErrorHandler();
    if (handler) {
        try {
            handler(error);
            return;
        } catch (...) {
            // A failing handler must not take the loop down; fall through to the log.
        }
    }
    qWarning("Uncaught asynchronous error: %s", qUtf8Printable(failureText(error)));
}

void TimerHandle::cancel() {
    if (!state_ || !state_->active) {
        return;
    }
    state_->active = false;
    if (state_->onCancel) {
        auto onCancel = std::move(state_->onCancel);
        onCancel();
    }
}

bool TimerHandle::isActive() const {
    return state_ && state_->active;
}

Scheduler::Scheduler() : inbox_(std::make_shared<detail::LoopInbox>()), previous_(currentScheduler), installed_(true) {
    currentScheduler = this;
    // Called only once work has been handed out, by then the subclass is whole.
    inbox_->wake = [this]() { backgroundWorkArrived(); };
}

Scheduler::BackgroundArrival::BackgroundArrival(std::shared_ptr<detail::LoopInbox> inbox, std::uint64_t id)
    : inbox_(std::move(inbox)), id_(id) {}

Scheduler::BackgroundArrival::BackgroundArrival(BackgroundArrival&& other) noexcept
    : inbox_(std::move(other.inbox_)), id_(std::exchange(other.id_, 0)) {}

Scheduler::BackgroundArrival::~BackgroundArrival() {
    arrive();
}

void Scheduler::BackgroundArrival::arrive() {
    if (!inbox_) {
        return;
    }
    const auto inbox = std::move(inbox_);
    std::lock_guard lock(inbox->mutex);
    inbox->arrived.push_back(id_);
    inbox->arrivedCondition.notify_all();
    if (inbox->wake) {
        inbox->wake();
    }
}

Scheduler::BackgroundArrival Scheduler::expectFromBackground(UniqueFunction<void()> onArrival) {
    const std::uint64_t id = nextArrivalId_++;
    expected_.emplace(id, std::move(onArrival));
    return BackgroundArrival(inbox_, id);
}

void Scheduler::takeBackgroundArrivals(bool waitForAll) {
    std::vector<std::uint64_t> arrived;
    {
        std::unique_lock lock(inbox_->mutex);
        if (waitForAll) {
            inbox_->arrivedCondition.wait(lock, [this]() { return inbox_->arrived.size() >= expected_.size(); });
        }
        arrived.swap(inbox_->arrived);
    }
    for (const std::uint64_t id : arrived) {
        const auto found = expected_.find(id);
        if (found == expected_.end()) {
            continue;
        }
        UniqueFunction<void()> onArrival = std::move(found->second);
        expected_.erase(found);
        scheduleMicrotask(std::move(onArrival));
    }
}

bool Scheduler::takeBackgroundArrivalsWithin(Milliseconds bound) {
    bool complete;
    {
        std::unique_lock lock(inbox_->mutex);
        complete = inbox_->arrivedCondition.wait_for(
            lock, bound, [this]() { return inbox_->arrived.size() >= expected_.size(); });
    }
    takeBackgroundArrivals(false);
    if (!complete) {
        // What is left will never be taken in: its continuations go now, on this thread.
        std::map<std::uint64_t, UniqueFunction<void()>> abandoned;
        abandoned.swap(expected_);
    }
    return complete;
}

void Scheduler::stopBackgroundWakeUps() {
    std::lock_guard lock(inbox_->mutex);
    inbox_->wake = nullptr;
}

Scheduler::~Scheduler() {
    stopBackgroundWakeUps();
    uninstall();
}

void Scheduler::uninstall() {
    if (installed_) {
        installed_ = false;
        if (currentScheduler == this) {
            currentScheduler = previous_;
        }
    }
}

void Scheduler::releasePendingWork() {
    closing_ = true;
    // Destroying a queued task may destroy a suspended coroutine, whose abandoned future queues
    // its own waiters here in turn; they are released by the next round.
    while (!microtasks_.empty()) {
        std::deque<Microtask> pending;
        pending.swap(microtasks_);
    }
}

Scheduler& Scheduler::current() {
    if (currentScheduler == nullptr) {
        throw StateError(QStringLiteral("No scheduler is installed on this thread."));
    }
    return *currentScheduler;
}

bool Scheduler::hasCurrent() {
    return currentScheduler != nullptr;
}

void Scheduler::scheduleMicrotask(UniqueFunction<void()> task) {
    const bool wasEmpty = microtasks_.empty();
    microtasks_.push_back(Microtask{OperationScope::current(), std::move(task)});
    if (wasEmpty && !closing_) {
        microtasksPending();
    }
}

void Scheduler::drainMicrotasks() {
    if (closing_) {
        return;
    }
    while (!microtasks_.empty()) {
        Microtask next = std::move(microtasks_.front());
        microtasks_.pop_front();
        // The task may run a nested event loop and not return until it ends; while the queue
        // holds more, a drain must be on its way so that the nested loop runs them.
        if (!microtasks_.empty()) {
            microtasksPending();
        }
        ScopeRestorer restorer(next.scope);
        try {
            next.task();
        } catch (...) {
            reportUncaughtError(std::current_exception());
        }
    }
}

TimerHandle Scheduler::startTimer(Milliseconds delay, UniqueFunction<void()> callback) {
    return makeTimer(delay, false, std::move(callback));
}

TimerHandle Scheduler::startPeriodicTimer(Milliseconds period, UniqueFunction<void()> callback) {
    return makeTimer(period, true, std::move(callback));
}

TimerHandle Scheduler::makeTimer(Milliseconds delay, bool periodic, UniqueFunction<void()> callback) {
    if (delay.count() < 0) {
        delay = Milliseconds(0);
    }
    auto state = std::make_shared<TimerHandle::State>();
    state->periodic = periodic;
    if (closing_) {
        // Released work that starts a timer on its way out: it would never fire.
        state->active = false;
        return TimerHandle(std::move(state));
    }
    auto scope = OperationScope::current();
    auto body = std::make_shared<UniqueFunction<void()>>(std::move(callback));
    std::weak_ptr<TimerHandle::State> weakState = state;
    auto fire = std::make_shared<UniqueFunction<void()>>([weakState, scope, body]() {
        auto timer = weakState.lock();
        if (!timer || !timer->active) {
            return;
        }
        if (!timer->periodic) {
            timer->active = false;
        }
        ScopeRestorer restorer(scope);
        try {
            (*body)();
        } catch (...) {
            Scheduler::reportUncaughtError(std::current_exception());
        }
    });
    armTimer(delay, state, std::move(fire));
    return TimerHandle(std::move(state));
}

}  // namespace quorbel
