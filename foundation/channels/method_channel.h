#pragma once

#include "foundation/async/future.h"
#include "foundation/channels/channel_registry.h"
#include "foundation/channels/channel_value.h"

#include <QString>

#include <functional>

namespace quorbel {

// The App's end of a named method channel ("quorbel/microphone"). Copies name the same channel.
class MethodChannel {
public:
    // `registry` must outlive the channel.
    explicit MethodChannel(QString name, ChannelRegistry& registry = ChannelRegistry::shared());

    const QString& name() const { return name_; }

    // Calls `method` on the host. The future completes from the loop with the host's answer, or
    // fails with PlatformException (the host answered an error) or MissingPluginException (no
    // handler on the channel, or the handler does not implement the method).
    Future<ChannelValue> invokeMethod(const QString& method, ChannelValue arguments = {}) const;

    // Handles calls that the host makes on this channel; an empty handler removes it. The handler
    // answers with a future of its result; throwing (or failing with) PlatformException answers an
    // error, MissingPluginException answers "not implemented".
    using CallHandler = std::function<Future<ChannelValue>(const MethodCall& call)>;
    void setMethodCallHandler(CallHandler handler) const;

private:
    QString name_;
    ChannelRegistry* registry_;
};

}  // namespace quorbel
