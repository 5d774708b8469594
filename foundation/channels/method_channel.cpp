/*
 * Ties a channel name to a registry and forwards outgoing calls and the handler for incoming ones
 * to it, so the registry does the work.
 */
#include "foundation/channels/method_channel.h"

namespace quorbel {

MethodChannel::MethodChannel(QString name, ChannelRegistry& registry)
    : name_(std::move(name)), registry_(&registry) {}

Future<ChannelValue> MethodChannel::invokeMethod(const QString& method, ChannelValue arguments) const {
    return registry_->invokeHostMethod(name_, method, std::move(arguments));
}

void MethodChannel::setMethodCallHandler(CallHandler handler) const {
    registry_->setAppMethodCallHandler(name_, std::move(handler));
}

}  // namespace quorbel
