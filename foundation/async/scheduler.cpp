#include "foundation/async/scheduler.h"

#include "foundation/errors/errors.h"

#include <QtGlobal>

namespace quorbel {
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

Scheduler::Scheduler() : previous_(currentScheduler), installed_(true) {
    currentScheduler = this;
}

Scheduler::~Scheduler() {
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
    // Destroying queued tasks may destroy suspended coroutines, which may queue nothing new
    // (they are not resumed), but guard against it anyway.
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
    if (wasEmpty && !draining_) {
        microtasksPending();
    }
}

void Scheduler::drainMicrotasks() {
    if (draining_) {
        return;
    }
    draining_ = true;
    while (!microtasks_.empty()) {
        Microtask next = std::move(microtasks_.front());
        microtasks_.pop_front();
        ScopeRestorer restorer(next.scope);
        try {
            next.task();
        } catch (...) {
            reportUncaughtError(std::current_exception());
        }
    }
    draining_ = false;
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
