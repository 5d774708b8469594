#pragma once

// A scripted host for tests of App-side channel adapters: it registers handlers on a
// ChannelRegistry that answer as the test says, records every call, and pushes events.
//
//   ChannelRegistry registry;
//   test::FakeHost host(registry);
//   auto& version = host.methodChannel("quorbel/app_version");
//   version.on("appVersion", test::FakeAnswer::value("1.0.0+1"));
//   version.onNext("appVersion", test::FakeAnswer::error("app_version_unavailable"));  // first call only
//   ... run the adapter; then version.callCount("appVersion"), version.calls() ...
//
//   auto& levels = host.eventChannel("quorbel/microphone/levels");
//   ... adapter listens ...; levels.isListening(); levels.send(ChannelMap{{"level", 0.5}});
//
// Methods without a script answer "not implemented" (the App sees MissingPluginException).
// Like the real channel layer, everything happens on the loop: run the VirtualScheduler to let a
// call reach the fake and its answer come back.

#include "foundation/async/scheduler.h"
#include "foundation/channels/channel_registry.h"

#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quorbel::test {

// How the fake answers one call.
class FakeAnswer {
public:
    using Handler = std::function<void(const MethodCall& call, MethodResult result)>;

    // Answers `result`.
    static FakeAnswer value(ChannelValue result = {});
    // Answers a channel error (the App sees PlatformException).
    static FakeAnswer error(QString code, std::optional<QString> message = std::nullopt, ChannelValue details = {});
    // Answers "not implemented" (the App sees MissingPluginException).
    static FakeAnswer notImplemented();
    // Keeps the call waiting; the test answers it with FakeMethodChannel::takeHeld(), or never.
    static FakeAnswer hold();
    // Drops the reply without answering (the App sees "channel_reply_dropped").
    static FakeAnswer drop();
    // Gives `answer` after `delay` on the current scheduler. A delayed hold() drops the reply when
    // the delay ends; to answer a held call later, hold it and answer it from a timer.
    static FakeAnswer after(Milliseconds delay, FakeAnswer answer);
    // Anything else: the handler gets the call and its reply.
    static FakeAnswer custom(Handler handler);

    void apply(const MethodCall& call, MethodResult result, std::deque<MethodResult>& held) const;

private:
    enum class Kind { value, error, notImplemented, hold, drop, after, custom };
    Kind kind_ = Kind::notImplemented;
    ChannelValue value_;
    ChannelError error_;
    Milliseconds delay_{0};
    std::shared_ptr<const FakeAnswer> next_;
    Handler handler_;
};

// A scripted method channel of the fake host.
class FakeMethodChannel {
public:
    FakeMethodChannel(ChannelRegistry& registry, QString name);
    ~FakeMethodChannel();
    FakeMethodChannel(const FakeMethodChannel&) = delete;
    FakeMethodChannel& operator=(const FakeMethodChannel&) = delete;

    const QString& name() const { return name_; }

    // Every call of `method` answers with `answer` (after any one-shot answers queued by onNext).
    FakeMethodChannel& on(const QString& method, FakeAnswer answer);
    // The next call of `method` answers with `answer`; queued one-shot answers go first, in order.
    FakeMethodChannel& onNext(const QString& method, FakeAnswer answer);

    // Every call that reached the fake, in order.
    const std::vector<MethodCall>& calls() const { return calls_; }
    std::vector<MethodCall> callsTo(const QString& method) const;
    int callCount(const QString& method) const;
    int callCount() const { return static_cast<int>(calls_.size()); }

    // Replies of held calls of `method`, oldest first.
    int heldCount(const QString& method) const;
    // Removes and returns the oldest held reply of `method`; throws StateError when there is none.
    MethodResult takeHeld(const QString& method);

    // Calls `method` on the App's handler of this channel (host → App).
    Future<ChannelValue> invokeOnApp(const QString& method, ChannelValue arguments = {});

    // Removes the handler from the registry (the App sees a channel without handler).
    void unregister();

private:
    void handle(const MethodCall& call, MethodResult result);

    ChannelRegistry& registry_;
    QString name_;
    std::map<QString, FakeAnswer> standing_;
    std::map<QString, std::deque<FakeAnswer>> queued_;
    std::map<QString, std::deque<MethodResult>> held_;
    std::vector<MethodCall> calls_;
    std::shared_ptr<bool> alive_;
};

// A scripted event channel of the fake host: records listens and cancels and pushes events into
// the current sink.
class FakeEventChannel {
public:
    FakeEventChannel(ChannelRegistry& registry, QString name);
    ~FakeEventChannel();
    FakeEventChannel(const FakeEventChannel&) = delete;
    FakeEventChannel& operator=(const FakeEventChannel&) = delete;

    const QString& name() const { return name_; }

    // The next listens are refused with this error (until cleared with std::nullopt).
    void refuseListens(std::optional<ChannelError> error);

    // True while the App listens (between onListen and onCancel, and the sink is alive).
    bool isListening() const;
    int listenCount() const;
    int cancelCount() const;
    // Arguments of every listen, in order.
    std::vector<ChannelValue> listenArguments() const;

    // Send into the current sink; return false (and send nothing) when nobody listens.
    bool send(ChannelValue event);
    bool sendError(QString code, std::optional<QString> message = std::nullopt, ChannelValue details = {});
    bool endOfStream();

    void unregister();

private:
    class Handler;
    ChannelRegistry& registry_;
    QString name_;
    std::shared_ptr<Handler> handler_;
};

// The fake host: one scripted channel per name, registered on first use.
class FakeHost {
public:
    explicit FakeHost(ChannelRegistry& registry);

    FakeMethodChannel& methodChannel(const QString& name);
    FakeEventChannel& eventChannel(const QString& name);

    ChannelRegistry& registry() { return registry_; }

private:
    ChannelRegistry& registry_;
    std::map<QString, std::unique_ptr<FakeMethodChannel>> methodChannels_;
    std::map<QString, std::unique_ptr<FakeEventChannel>> eventChannels_;
};

}  // namespace quorbel::test
