#pragma once

#include "foundation/async/operation_scope.h"
#include "foundation/async/scheduler.h"
#include "foundation/async/unique_function.h"
#include "foundation/errors/errors.h"

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorbel {

template <class T>
class Future;
template <class T>
class Promise;

namespace detail {

struct Unit {
    bool operator==(const Unit&) const = default;
};

template <class T>
using Stored = std::conditional_t<std::is_void_v<T>, Unit, T>;

template <class T>
struct IsFuture : std::false_type {};
template <class T>
struct IsFuture<Future<T>> : std::true_type {
    using Value = T;
};

// The texts of the StateErrors that end the waiters of a future nobody can complete any more.
inline QString abandonedPromiseMessage() {
    return QStringLiteral("Abandoned: the promise of this future was destroyed without completing it.");
}
inline QString abandonedCoroutineMessage() {
    return QStringLiteral("Abandoned: the coroutine of this future was destroyed before it finished.");
}
inline QString invalidFutureMessage() {
    return QStringLiteral("This future is invalid (default-constructed) and never completes.");
}

// The shared state of one future. Listeners never run inline: completion queues each of them as a
// microtask, in registration order. When the producer goes away without completing, the state is
// abandoned: it fails with a StateError saying so, and its listeners get that error from the
// microtask queue like any other, so a waiter never waits forever and never resumes inside the
// destructor that dropped the producer. Only when no loop can run them any more (no scheduler on
// this thread, or the scheduler is being torn down) are the listeners destroyed unrun.
template <class T>
class FutureState : public std::enable_shared_from_this<FutureState<T>> {
public:
    using Listener = UniqueFunction<void(FutureState&)>;

    // A state already failed with a StateError of `message`, whose failure counts as handled.
    static std::shared_ptr<FutureState> failedWith(const QString& message) {
        auto state = std::make_shared<FutureState>();
        state->handled_ = true;
        state->completed_ = true;
        state->error_ = std::make_exception_ptr(StateError(message));
        return state;
    }

    bool isCompleted() const { return completed_; }
    bool hasError() const { return completed_ && error_ != nullptr; }
    const std::exception_ptr& error() const { return error_; }
    const Stored<T>& value() const { return *value_; }

    void complete(Stored<T> value) {
        if (completed_) {
            throw StateError(QStringLiteral("Future already completed"));
        }
        value_.emplace(std::move(value));
        settle();
    }

    void fail(std::exception_ptr error) {
        if (completed_) {
            throw StateError(QStringLiteral("Future already completed"));
        }
        error_ = std::move(error);
        settle();
        if (!handled_) {
            // Nobody has listened yet; if nobody does before the queue reaches this check, the
            // error is uncaught.
            Scheduler::current().scheduleMicrotask([self = this->shared_from_this()]() {
                if (!self->handled_) {
                    self->handled_ = true;
                    Scheduler::reportUncaughtError(self->error_);
                }
            });
        }
    }

    void listen(Listener listener) {
        handled_ = true;
        if (completed_) {
            dispatch(std::move(listener));
        } else {
            listeners_.push_back(std::move(listener));
        }
    }

    void markHandled() { handled_ = true; }

    // The producer is gone without completing. Nobody is told when nobody listened yet: a later
    // listener still gets the error.
    void abandon(const QString& message) noexcept {
        if (completed_) {
            return;
        }
        completed_ = true;
        error_ = std::make_exception_ptr(StateError(message));
        if (listeners_.empty()) {
            return;
        }
        auto listeners = std::move(listeners_);
        listeners_.clear();
        if (!Scheduler::hasCurrent()) {
            // No loop will ever run here again: the waiters (and the coroutines suspended on them)
            // are released unrun, and the loss goes to the error hook.
            listeners.clear();
            Scheduler::reportUncaughtError(error_);
            return;
        }
        for (auto& listener : listeners) {
            dispatch(std::move(listener));
        }
    }

private:
    void settle() {
        completed_ = true;
        auto listeners = std::move(listeners_);
        listeners_.clear();
        for (auto& listener : listeners) {
            dispatch(std::move(listener));
        }
    }

    void dispatch(Listener listener) {
        Scheduler::current().scheduleMicrotask(
            [self = this->shared_from_this(), listener = std::move(listener)]() mutable { listener(*self); });
    }

    bool completed_ = false;
    bool handled_ = false;
    std::optional<Stored<T>> value_;
    std::exception_ptr error_;
    std::vector<Listener> listeners_;
};

// Common part of every coroutine promise: the operation scope captured at creation, and the flag
// that stops a frame from being destroyed twice.
struct CoroutinePromiseBase {
    OperationScope scope = OperationScope::current();
    bool destroying = false;
};

// Owns a suspended coroutine until it is resumed; destroying it unresumed destroys the frame.
class ResumeHandle {
public:
    ResumeHandle(std::coroutine_handle<> handle, CoroutinePromiseBase* promise)
        : handle_(handle), promise_(promise) {}
    ResumeHandle(ResumeHandle&& other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)), promise_(std::exchange(other.promise_, nullptr)) {}
    ResumeHandle& operator=(ResumeHandle&&) = delete;
    ~ResumeHandle() {
        if (handle_ && !promise_->destroying) {
            promise_->destroying = true;
            handle_.destroy();
        }
    }

    void resume() {
        auto handle = std::exchange(handle_, nullptr);
        ScopeRestorer restorer(promise_->scope);
        handle.resume();
    }

private:
    std::coroutine_handle<> handle_;
    CoroutinePromiseBase* promise_;
};

template <class T>
struct FutureAwaiter {
    std::shared_ptr<FutureState<T>> state;
    std::optional<Stored<T>> value;
    std::exception_ptr error;

    bool await_ready() const noexcept { return false; }

    template <class P>
    void await_suspend(std::coroutine_handle<P> handle) {
        static_assert(std::is_base_of_v<CoroutinePromiseBase, P>,
                      "Futures are awaited from coroutines that return Future");
        state->listen([this, resume = ResumeHandle(handle, &handle.promise())](FutureState<T>& done) mutable {
            if (done.hasError()) {
                error = done.error();
            } else {
                value.emplace(done.value());
            }
            resume.resume();
        });
    }

    T await_resume() {
        if (error) {
            std::rethrow_exception(error);
        }
        if constexpr (!std::is_void_v<T>) {
            return std::move(*value);
        }
    }
};

template <class T>
class CoroutinePromise;

}  // namespace detail

// The result of an asynchronous operation. Copies share one state. Listeners and awaiting
// coroutines continue from the microtask queue, never inline, in the order they registered.
template <class T>
class Future {
public:
    using ValueType = T;
    using promise_type = detail::CoroutinePromise<T>;

    // An invalid future: it never completes, and awaiting or listening to it fails at once with a
    // StateError.
    Future() = default;
    explicit Future(std::shared_ptr<detail::FutureState<T>> state) : state_(std::move(state)) {}

    bool isValid() const { return static_cast<bool>(state_); }
    bool isCompleted() const { return state_ && state_->isCompleted(); }
    bool hasError() const { return state_ && state_->hasError(); }
    // Marks the error, if any, as handled and returns it (null when none or not completed).
    std::exception_ptr error() const {
        if (!state_) {
            return nullptr;
        }
        state_->markHandled();
        return state_->isCompleted() ? state_->error() : nullptr;
    }
    // The value once completed without error.
    const detail::Stored<T>& value() const {
        if (!isCompleted() || state_->hasError()) {
            throw StateError(QStringLiteral("The future has no value."));
        }
        return state_->value();
    }
    // Declares that a failure of this future is expected and not worth reporting.
    void ignore() const {
        if (state_) {
            state_->markHandled();
        }
    }

    // Calls `listener(error, value)` once completed: error non-null on failure, value otherwise.
    // Runs with the operation scope current at this call.
    void onComplete(UniqueFunction<void(std::exception_ptr, const detail::Stored<T>*)> listener) const {
        listenableState()->listen([listener = std::move(listener), scope = OperationScope::current()](
                           detail::FutureState<T>& done) mutable {
            ScopeRestorer restorer(scope);
            if (done.hasError()) {
                listener(done.error(), nullptr);
            } else {
                listener(nullptr, &done.value());
            }
        });
    }

    // A future of `f(value)` (or `f()` for void); a failure passes through without calling f.
    // When f returns a future, the result is that future's result.
    template <class F>
    auto then(F f) const;

    auto operator co_await() const { return detail::FutureAwaiter<T>{listenableState(), {}, {}}; }

    const std::shared_ptr<detail::FutureState<T>>& state() const { return state_; }

private:
    // The state to listen to: an invalid future answers with a StateError instead of crashing.
    std::shared_ptr<detail::FutureState<T>> listenableState() const {
        return state_ ? state_ : detail::FutureState<T>::failedWith(detail::invalidFutureMessage());
    }

    std::shared_ptr<detail::FutureState<T>> state_;
};

// The producer side of a future. Completing twice is a StateError; destroying a promise that never
// completed abandons the future: its waiters get a StateError saying so, from the microtask queue.
template <class T>
class Promise {
public:
    Promise() : state_(std::make_shared<detail::FutureState<T>>()) {}
    Promise(Promise&&) noexcept = default;
    Promise& operator=(Promise&& other) noexcept {
        if (this != &other) {
            abandon();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Promise(const Promise&) = delete;
    Promise& operator=(const Promise&) = delete;
    ~Promise() { abandon(); }

    Future<T> future() const { return Future<T>(state_); }
    bool isCompleted() const { return state_->isCompleted(); }

    template <class U = T, class = std::enable_if_t<!std::is_void_v<U>>>
    void complete(U value) {
        state_->complete(std::move(value));
    }
    template <class U = T, class = std::enable_if_t<std::is_void_v<U>>>
    void complete() {
        state_->complete(detail::Unit{});
    }
    void completeError(std::exception_ptr error) { state_->fail(std::move(error)); }
    template <class E>
    void completeException(E exception) {
        state_->fail(std::make_exception_ptr(std::move(exception)));
    }
    // Ends the future as abandoned, unless it completed: its waiters get a StateError of `message`
    // from the microtask queue; nothing is reported when nobody waits. Safe in destructors.
    void abandon(const QString& message = detail::abandonedPromiseMessage()) noexcept {
        if (state_) {
            state_->abandon(message);
        }
    }

private:
    std::shared_ptr<detail::FutureState<T>> state_;
};

namespace detail {

template <class T>
class CoroutinePromiseCommon : public CoroutinePromiseBase {
public:
    CoroutinePromiseCommon() : state_(std::make_shared<FutureState<T>>()) {}
    ~CoroutinePromiseCommon() {
        destroying = true;
        state_->abandon(abandonedCoroutineMessage());
    }

    Future<T> get_return_object() { return Future<T>(state_); }
    // Eager: the body runs synchronously up to its first co_await.
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void unhandled_exception() { state_->fail(std::current_exception()); }

protected:
    std::shared_ptr<FutureState<T>> state_;
};

template <class T>
class CoroutinePromise : public CoroutinePromiseCommon<T> {
public:
    template <class U>
    void return_value(U&& value) {
        this->state_->complete(T(std::forward<U>(value)));
    }
};

template <>
class CoroutinePromise<void> : public CoroutinePromiseCommon<void> {
public:
    void return_void() { this->state_->complete(Unit{}); }
};

template <class T, class F>
struct ThenResult {
    using Type = std::invoke_result_t<F, T>;
};
template <class F>
struct ThenResult<void, F> {
    using Type = std::invoke_result_t<F>;
};

template <class T, class F>
auto thenImpl(Future<T> source, F f) {
    using R = typename ThenResult<T, F>::Type;
    if constexpr (IsFuture<R>::value) {
        using U = typename IsFuture<R>::Value;
        return [](Future<T> source, F f) -> Future<U> {
            if constexpr (std::is_void_v<T>) {
                co_await source;
                co_return co_await f();
            } else {
                co_return co_await f(co_await source);
            }
        }(std::move(source), std::move(f));
    } else {
        return [](Future<T> source, F f) -> Future<R> {
            if constexpr (std::is_void_v<T>) {
                co_await source;
                if constexpr (std::is_void_v<R>) {
                    f();
                } else {
                    co_return f();
                }
            } else {
                if constexpr (std::is_void_v<R>) {
                    f(co_await source);
                } else {
                    co_return f(co_await source);
                }
            }
        }(std::move(source), std::move(f));
    }
}

}  // namespace detail

template <class T>
template <class F>
auto Future<T>::then(F f) const {
    return detail::thenImpl<T, F>(*this, std::move(f));
}

// A future already completed with `value`.
template <class T>
Future<T> makeReadyFuture(T value) {
    Promise<T> promise;
    promise.complete(std::move(value));
    return promise.future();
}
inline Future<void> makeReadyFuture() {
    Promise<void> promise;
    promise.complete();
    return promise.future();
}

// A future already failed with `error`.
template <class T>
Future<T> makeFailedFuture(std::exception_ptr error) {
    Promise<T> promise;
    promise.completeError(std::move(error));
    return promise.future();
}

}  // namespace quorbel
