#include "foundation/channels/event_channel.h"

#include "foundation/async/broadcast_stream.h"

#include <optional>

namespace quorbel {
namespace detail {

// One App-side stream: counts its listeners, starts and stops the host's listen, and forwards the
// events of its current listen (tagged with the listen id) to a broadcast stream. Events of an
// earlier listen (sent before the host heard of a cancel) carry another id and are dropped.
class EventStreamState final : public ChannelEventTarget, public std::enable_shared_from_this<EventStreamState> {
public:
    EventStreamState(ChannelRegistry* registry, QString channel, ChannelValue arguments)
        : registry_(registry), channel_(std::move(channel)), arguments_(std::move(arguments)) {}

    ChannelSubscription listen(ChannelEventStream::DataListener onData, ChannelEventStream::ErrorListener onError,
                               ChannelEventStream::DoneListener onDone);

    void release() {
        if (--listeners_ > 0) {
            return;
        }
        if (listenId_) {
            const auto listenId = *listenId_;
            listenId_.reset();
            registry_->cancelOnHost(channel_, arguments_, listenId);
        }
    }

    void deliverEvent(std::uint64_t listenId, const ChannelValue& event) override {
        if (isCurrent(listenId)) {
            stream_.add(event);
        }
    }

    void deliverError(std::uint64_t listenId, std::exception_ptr error) override {
        if (isCurrent(listenId)) {
            stream_.addError(std::move(error));
        }
    }

    void deliverEnd(std::uint64_t listenId) override {
        if (!isCurrent(listenId)) {
            return;
        }
        listenId_.reset();
        stream_.close();
        registry_->cancelOnHost(channel_, arguments_, listenId);
    }

private:
    bool isCurrent(std::uint64_t listenId) const { return listenId_ == listenId && !stream_.isClosed(); }

    ChannelRegistry* registry_;
    QString channel_;
    ChannelValue arguments_;
    BroadcastStream<ChannelValue> stream_;
    int listeners_ = 0;
    std::optional<std::uint64_t> listenId_;
};

}  // namespace detail

struct ChannelSubscription::State {
    StreamSubscription inner;
    // Set while this subscription counts as one of its stream's listeners. Weak: while the host
    // listens the registry keeps the stream alive, and afterwards nothing more can arrive.
    std::weak_ptr<detail::EventStreamState> owner;
};

void ChannelSubscription::cancel() const {
    if (!state_) {
        return;
    }
    state_->inner.cancel();
    auto owner = state_->owner.lock();
    state_->owner.reset();
    if (owner) {
        owner->release();
    }
}

bool ChannelSubscription::isActive() const {
    return state_ && state_->inner.isActive();
}

ChannelSubscription detail::EventStreamState::listen(ChannelEventStream::DataListener onData,
                                                     ChannelEventStream::ErrorListener onError,
                                                     ChannelEventStream::DoneListener onDone) {
    auto state = std::make_shared<ChannelSubscription::State>();
    state->inner = stream_.listen(std::move(onData), std::move(onError), std::move(onDone));
    if (stream_.isClosed()) {
        // The host ended this stream: the listener gets "done" and nothing starts.
        return ChannelSubscription(std::move(state));
    }
    ++listeners_;
    if (!listenId_) {
        // While the host's listen lasts, the registry keeps this stream alive, so that listeners who
        // kept neither the stream nor their subscription go on receiving events.
        listenId_ = registry_->listenOnHost(channel_, arguments_, shared_from_this());
    }
    state->owner = weak_from_this();
    return ChannelSubscription(std::move(state));
}

ChannelSubscription ChannelEventStream::listen(DataListener onData, ErrorListener onError, DoneListener onDone) const {
    return state_->listen(std::move(onData), std::move(onError), std::move(onDone));
}

EventChannel::EventChannel(QString name, ChannelRegistry& registry) : name_(std::move(name)), registry_(&registry) {}

ChannelEventStream EventChannel::receiveBroadcastStream(ChannelValue arguments) const {
    return ChannelEventStream(std::make_shared<detail::EventStreamState>(registry_, name_, std::move(arguments)));
}

}  // namespace quorbel
