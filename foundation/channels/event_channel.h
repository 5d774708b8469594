#pragma once

#include "foundation/channels/channel_registry.h"
#include "foundation/channels/channel_value.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>

namespace quorbel {

namespace detail {
class EventStreamState;
}

// One listener's subscription to a channel's event stream; copies share it. Cancelling stops every
// delivery not yet made; the last cancel of a stream makes the host stop sending.
class ChannelSubscription {
public:
    struct State;

    ChannelSubscription() = default;
    explicit ChannelSubscription(std::shared_ptr<State> state) : state_(std::move(state)) {}

    void cancel() const;
    // False once cancelled or after the stream ended.
    bool isActive() const;

private:
    std::shared_ptr<State> state_;
};

// The events of a channel as the App receives them: values, errors (PlatformException from the
// host, MissingPluginException when the channel has no stream handler) and one final "done" when the
// host ends the stream. Listeners run from the loop, in the order the host sent the events.
// The first listener makes the host start (its stream handler's onListen, with the arguments given
// to receiveBroadcastStream); when the last one cancels, the host stops (onCancel) and the events it
// had sent but not yet delivered are dropped. A later listener starts the host again.
// Copies share the stream. While the host listens, the registry keeps the stream alive, so a
// listener that kept neither the stream nor its subscription goes on receiving events.
class ChannelEventStream {
public:
    using DataListener = std::function<void(const ChannelValue&)>;
    using ErrorListener = std::function<void(std::exception_ptr)>;
    using DoneListener = std::function<void()>;

    explicit ChannelEventStream(std::shared_ptr<detail::EventStreamState> state) : state_(std::move(state)) {}

    // An error without an error listener goes to the uncaught-asynchronous-error hook.
    ChannelSubscription listen(DataListener onData, ErrorListener onError = {}, DoneListener onDone = {}) const;

private:
    std::shared_ptr<detail::EventStreamState> state_;
};

// The App's end of a named event channel ("quorbel/microphone/levels").
class EventChannel {
public:
    // `registry` must outlive the channel and its streams.
    explicit EventChannel(QString name, ChannelRegistry& registry = ChannelRegistry::shared());

    const QString& name() const { return name_; }

    // A new broadcast stream of the host's events on this channel. One stream at a time should
    // listen on a channel: a second stream's listen replaces the first one's on the host.
    ChannelEventStream receiveBroadcastStream(ChannelValue arguments = {}) const;

private:
    QString name_;
    ChannelRegistry* registry_;
};

}  // namespace quorbel
