#pragma once

#include "foundation/async/future.h"
#include "foundation/channels/channel_errors.h"
#include "foundation/channels/channel_value.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace quorbel {

// One call on a method channel: the method name and its arguments.
struct MethodCall {
    QString method;
    ChannelValue arguments;
};

// The answer callback of one host-side method call. Answer exactly once with success, error or
// notImplemented; copies share the call. A second answer is ignored and logged. When the last copy
// is destroyed without an answer, the caller gets the error "channel_reply_dropped", so no call
// waits forever because a handler lost its reply. Answers reach the caller from the loop, never
// inside the answering call, also when the handler answers before it returns.
class MethodResult {
public:
    struct State;

    // A detached result: answering it does nothing.
    MethodResult() = default;
    explicit MethodResult(std::shared_ptr<State> state) : state_(std::move(state)) {}

    void success(ChannelValue value = {}) const;
    void error(QString code, std::optional<QString> message = std::nullopt, ChannelValue details = {}) const;
    void error(const ChannelError& error) const;
    // The method is not handled: the caller gets MissingPluginException.
    void notImplemented() const;

    bool isAnswered() const;

private:
    std::shared_ptr<State> state_;
};

// The code of the error that a caller gets when the host dropped its call without answering.
inline constexpr char channelReplyDroppedCode[] = "channel_reply_dropped";
// The code of the error that a caller gets when a handler threw instead of answering.
inline constexpr char channelHandlerFailedCode[] = "channel_handler_failed";

// A host-side handler of a method channel.
using MethodCallHandler = std::function<void(const MethodCall& call, MethodResult result)>;

// The host's end of one listen on an event channel. Events reach the App's listeners from the
// loop, in order. A sink is alive from the listen until the App cancels, the host ends the stream
// or the stream handler is removed; sending on a dead sink does nothing. Copies share the sink.
class EventSink {
public:
    struct State;

    // A detached sink: never active.
    EventSink() = default;
    explicit EventSink(std::shared_ptr<State> state) : state_(std::move(state)) {}

    void success(ChannelValue event) const;
    // The App's listeners get a PlatformException with these fields.
    void error(QString code, std::optional<QString> message = std::nullopt, ChannelValue details = {}) const;
    // Ends the stream: the App's listeners get "done", then the host's onCancel follows.
    void endOfStream() const;

    bool isActive() const;

private:
    std::shared_ptr<State> state_;
};

// The host-side handler of an event channel. onListen is called when the App's first listener
// subscribes (after a cancel, the next listen calls it again with a fresh sink); onCancel when the
// App's last listener cancels or the host ended the stream. Returning an error from onListen
// refuses the listen: the App's listeners get it as a PlatformException.
class StreamHandler {
public:
    virtual ~StreamHandler() = default;
    virtual std::optional<ChannelError> onListen(const ChannelValue& arguments, EventSink sink) = 0;
    virtual void onCancel(const ChannelValue& arguments) = 0;
};

namespace detail {
// The App-side receiver of one event channel's events (implemented by EventChannel's streams).
class ChannelEventTarget {
public:
    virtual ~ChannelEventTarget() = default;
    virtual void deliverEvent(std::uint64_t listenId, const ChannelValue& event) = 0;
    virtual void deliverError(std::uint64_t listenId, std::exception_ptr error) = 0;
    virtual void deliverEnd(std::uint64_t listenId) = 0;
};
}  // namespace detail

// The channels of one process: the host registers its handlers here, and the App's MethodChannel
// and EventChannel objects reach them through it; the App registers its handlers of host calls
// here too. Both directions are asynchronous: a call reaches its handler from the microtask queue,
// never inside the calling function, and its answer reaches the caller the same way.
//
// Single-threaded: every function, and every MethodResult and EventSink, is used on the thread of
// the loop that created the registry. Host backends that work on other threads post their results
// back to the loop before they answer.
//
// The registry must outlive the channels, handlers and pending calls that use it; a call still
// waiting when it is destroyed is abandoned.
class ChannelRegistry {
public:
    ChannelRegistry();
    ~ChannelRegistry();
    ChannelRegistry(const ChannelRegistry&) = delete;
    ChannelRegistry& operator=(const ChannelRegistry&) = delete;

    // The registry of the running process, shared by the host and the App.
    static ChannelRegistry& shared();

    // --- Host side -------------------------------------------------------------------------------

    // Installs (or, with an empty handler, removes) the handler of calls on `channel`.
    // Calls made while no handler is installed fail with MissingPluginException.
    void setMethodCallHandler(const QString& channel, MethodCallHandler handler);
    bool hasMethodCallHandler(const QString& channel) const;

    // Installs (or, with null, removes) the stream handler of `channel`. Removing or replacing a
    // handler during a listen ends that listen: its sink dies and no onCancel follows.
    void setStreamHandler(const QString& channel, std::shared_ptr<StreamHandler> handler);
    bool hasStreamHandler(const QString& channel) const;

    // The channels that have a host handler now, in the order they were registered (replacing a
    // handler keeps the channel's place; removing it and registering again moves it to the end).
    QStringList methodChannelNames() const;
    QStringList streamChannelNames() const;

    // Calls `method` on the App's handler of `channel`. Fails with MissingPluginException when the
    // App has no handler or does not handle the method, with PlatformException when it answers an
    // error (any other failure of the App's handler arrives as the code "error").
    Future<ChannelValue> invokeAppMethod(const QString& channel, const QString& method,
                                         ChannelValue arguments = {});

    // --- App side (used by MethodChannel and EventChannel) -------------------------------------

    Future<ChannelValue> invokeHostMethod(const QString& channel, const QString& method, ChannelValue arguments);

    // The App's handler of host calls on `channel`: it answers with a future of the result; a
    // PlatformException is answered as an error, a MissingPluginException as "not implemented", an
    // invalid (default-constructed) future as the error "error".
    using AppMethodCallHandler = std::function<Future<ChannelValue>(const MethodCall& call)>;
    void setAppMethodCallHandler(const QString& channel, AppMethodCallHandler handler);
    bool hasAppMethodCallHandler(const QString& channel) const;

    // Starts a listen of `target` on the host's stream handler; events, errors and the end reach
    // the target tagged with the returned listen id. No handler: the target gets a
    // MissingPluginException error. The registry holds the target until the listen ends.
    std::uint64_t listenOnHost(const QString& channel, ChannelValue arguments,
                               std::shared_ptr<detail::ChannelEventTarget> target);
    // Ends the listen `listenId` (if it is still the channel's listen) and calls the handler's onCancel.
    void cancelOnHost(const QString& channel, ChannelValue arguments, std::uint64_t listenId);

    struct State;

private:
    void assertOnOwnThread() const;

    std::shared_ptr<State> state_;
};

}  // namespace quorbel
