#pragma once

#include "foundation/async/unique_function.h"

#include <concepts>
#include <utility>

namespace quorbel {

// The owner-bound form of a subscription (a BroadcastStream's StreamSubscription or an event
// channel's ChannelSubscription): it cancels when it is destroyed, so a listener that uses its
// owner (`this`) never runs after the owner is gone, also for events already queued.
//
// Hold it as a member of the owner, declared after every member the listener uses: members are
// destroyed in reverse order, so the subscription is cancelled before anything it could touch.
//
//     subscription_ = ScopedSubscription(levels.listen([this](const ChannelValue& v) { show(v); }));
//
// Move-only. Assigning a new subscription cancels the one held before; `release()` lets the
// subscription outlive this object without cancelling it.
class ScopedSubscription {
public:
    ScopedSubscription() = default;

    template <class Subscription>
        requires(!std::same_as<std::decay_t<Subscription>, ScopedSubscription> &&
                 requires(Subscription& subscription) { subscription.cancel(); })
    ScopedSubscription(Subscription subscription)
        : cancel_([subscription = std::move(subscription)]() mutable { subscription.cancel(); }) {}

    ScopedSubscription(ScopedSubscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    ScopedSubscription& operator=(ScopedSubscription&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    ScopedSubscription(const ScopedSubscription&) = delete;
    ScopedSubscription& operator=(const ScopedSubscription&) = delete;
    ~ScopedSubscription() { cancel(); }

    // Cancels now; later calls and the destructor do nothing more.
    void cancel() {
        if (auto cancel = std::exchange(cancel_, nullptr)) {
            cancel();
        }
    }

    // Stops owning the subscription: it stays active after this object is gone.
    void release() { cancel_ = nullptr; }

    // True while this object still owns a subscription it has not cancelled.
    bool isHeld() const { return static_cast<bool>(cancel_); }

private:
    UniqueFunction<void()> cancel_;
};

}  // namespace quorbel
