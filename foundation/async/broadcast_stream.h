#pragma once

#include "foundation/async/future.h"
#include "foundation/async/operation_scope.h"
#include "foundation/async/scheduler.h"

#include <functional>
#include <memory>
#include <vector>

namespace quorbel {

// Cancels one subscription; copies share it. Cancelling stops every delivery not yet made,
// including events already queued for this listener.
class StreamSubscription {
public:
    StreamSubscription() = default;
    explicit StreamSubscription(std::shared_ptr<bool> active) : active_(std::move(active)) {}
    void cancel() {
        if (active_) {
            *active_ = false;
        }
    }
    bool isActive() const { return active_ && *active_; }

private:
    std::shared_ptr<bool> active_;
};

enum class StreamDelivery {
    // Each event reaches the listeners subscribed when it was added, later, from the microtask
    // queue, in the order events were added.
    asynchronous,
    // Each event reaches the current listeners before add() returns.
    synchronous,
};

// A multi-listener stream of values, errors and one final "done". Listeners run with the operation
// scope that was current when they subscribed.
template <class T>
class BroadcastStream {
public:
    using DataListener = std::function<void(const T&)>;
    using ErrorListener = std::function<void(std::exception_ptr)>;
    using DoneListener = std::function<void()>;

    explicit BroadcastStream(StreamDelivery delivery = StreamDelivery::asynchronous)
        : delivery_(delivery) {}
    BroadcastStream(const BroadcastStream&) = delete;
    BroadcastStream& operator=(const BroadcastStream&) = delete;
    ~BroadcastStream() = default;

    StreamSubscription listen(DataListener onData, ErrorListener onError = {}, DoneListener onDone = {}) {
        auto listener = std::make_shared<Listener>();
        // Active until its "done" is delivered, also on a closed stream, so that cancelling before
        // then stops that "done" like any other event.
        listener->active = std::make_shared<bool>(true);
        listener->onData = std::move(onData);
        listener->onError = std::move(onError);
        listener->onDone = std::move(onDone);
        listener->scope = OperationScope::current();
        if (closed_) {
            // A closed stream answers a new listener with "done" only.
            deliver(listener, [](Listener& target) {
                if (target.onDone) {
                    target.onDone();
                }
            }, true);
        } else {
            // Cancelled listeners go here too, not only when an event comes: a stream that is
            // listened to again and again without an event (every refused start of a recording)
            // would otherwise keep each of them with what its closures hold.
            prune();
            listeners_.push_back(listener);
        }
        return StreamSubscription(listener->active);
    }

    void add(T value) {
        throwIfClosed();
        auto shared = std::make_shared<const T>(std::move(value));
        broadcast([shared](Listener& target) {
            if (target.onData) {
                target.onData(*shared);
            }
        });
    }

    void addError(std::exception_ptr error) {
        throwIfClosed();
        broadcast([error](Listener& target) {
            if (target.onError) {
                target.onError(error);
            } else {
                Scheduler::reportUncaughtError(error);
            }
        });
    }

    // Sends "done" to every listener and refuses further events. Closing twice does nothing.
    void close() {
        if (closed_) {
            return;
        }
        closed_ = true;
        auto listeners = std::move(listeners_);
        listeners_.clear();
        for (const auto& listener : listeners) {
            deliver(listener, [](Listener& target) {
                if (target.onDone) {
                    target.onDone();
                }
            }, true);
        }
    }

    bool isClosed() const { return closed_; }
    bool hasListener() {
        prune();
        return !listeners_.empty();
    }

    // The next value added; fails if an error comes first or the stream closes, and with a
    // StateError when the stream is destroyed first.
    Future<T> next() {
        auto waiter = std::make_shared<NextWaiter>();
        auto subscription = std::make_shared<StreamSubscription>();
        *subscription = listen(
            [waiter, subscription](const T& value) {
                subscription->cancel();
                if (!waiter->promise.isCompleted()) {
                    waiter->promise.complete(value);
                }
            },
            [waiter, subscription](std::exception_ptr error) {
                subscription->cancel();
                if (!waiter->promise.isCompleted()) {
                    waiter->promise.completeError(error);
                }
            },
            [waiter]() {
                if (!waiter->promise.isCompleted()) {
                    waiter->promise.completeException(StateError(QStringLiteral("No element")));
                }
            });
        return waiter->promise.future();
    }

private:
    // The promise of a next() call; it lives as long as the listener, so it ends with the stream.
    struct NextWaiter {
        Promise<T> promise;
        NextWaiter() = default;
        NextWaiter(const NextWaiter&) = delete;
        NextWaiter& operator=(const NextWaiter&) = delete;
        ~NextWaiter() { promise.abandon(QStringLiteral("Abandoned: the stream was destroyed before its next event.")); }
    };

    struct Listener {
        std::shared_ptr<bool> active;
        DataListener onData;
        ErrorListener onError;
        DoneListener onDone;
        OperationScope scope;
    };

    void throwIfClosed() const {
        if (closed_) {
            throw StateError(QStringLiteral("Cannot add new events after calling close"));
        }
    }

    void prune() {
        std::erase_if(listeners_, [](const auto& listener) { return !*listener->active; });
    }

    template <class Event>
    void broadcast(Event event) {
        prune();
        auto snapshot = listeners_;
        for (const auto& listener : snapshot) {
            deliver(listener, event, false);
        }
    }

    template <class Event>
    void deliver(const std::shared_ptr<Listener>& listener, Event event, bool final) {
        auto run = [listener, event, final]() mutable {
            // A cancelled listener gets nothing more, not even "done": its owner may be gone.
            if (!*listener->active) {
                return;
            }
            if (final) {
                *listener->active = false;
            }
            ScopeRestorer restorer(listener->scope);
            event(*listener);
        };
        if (delivery_ == StreamDelivery::synchronous) {
            run();
        } else {
            Scheduler::current().scheduleMicrotask(std::move(run));
        }
    }

    StreamDelivery delivery_;
    bool closed_ = false;
    std::vector<std::shared_ptr<Listener>> listeners_;
};

}  // namespace quorbel
