/*
 * Connects a host's method channel with the application's capture handler, in both directions. A
 * host call passes through the lambda set on the channel to handleCall(), which checks it and
 * starts runCapture() with a copy of the handler. The other way, one call tells the host that the
 * handler is ready and another hands over the finished receipt. Install the handler before
 * confirming readiness, since a call that finds none is refused.
 */
#include "product/implementations/macos_visual_capture_diagnostics_adapter.h"

#include "foundation/channels/channel_errors.h"

namespace quorbel {

std::shared_ptr<MacosVisualCaptureDiagnosticsAdapter> MacosVisualCaptureDiagnosticsAdapter::create(
    ChannelRegistry& registry) {
    // The constructor is private, so make_shared cannot reach it. Shared ownership is needed
    // because setCurrentCaptureHandler() uses weak_from_this().
    return std::shared_ptr<MacosVisualCaptureDiagnosticsAdapter>(new MacosVisualCaptureDiagnosticsAdapter(registry));
}

MacosVisualCaptureDiagnosticsAdapter::MacosVisualCaptureDiagnosticsAdapter(ChannelRegistry& registry)
    : channel_(channelName, registry) {}

void MacosVisualCaptureDiagnosticsAdapter::setCurrentCaptureHandler(CaptureHandler handler) {
    handler_ = std::move(handler);
    // The weak pointer keeps the channel's lambda from holding the adapter alive; once the adapter
    // is gone, a host call gets the missing-plugin error.
    channel_.setMethodCallHandler([weak = weak_from_this()](const MethodCall& call) -> Future<ChannelValue> {
        if (const auto self = weak.lock()) {
            return self->handleCall(call);
        }
        return makeFailedFuture<ChannelValue>(
            std::make_exception_ptr(MissingPluginException(channelName, call.method)));
    });
}

Future<ChannelValue> MacosVisualCaptureDiagnosticsAdapter::handleCall(const MethodCall& call) {
    const auto unimplemented = [&call] {
        return makeFailedFuture<ChannelValue>(std::make_exception_ptr(MissingPluginException(channelName, call.method)));
    };
    // The map test has to pass before asMap() reads the arguments below.
    if (!call.arguments.isMap() || call.method != QStringLiteral("captureCurrent") || !handler_) {
        return unimplemented();
    }
    const ChannelMap arguments = call.arguments.asMap();
    const ChannelValue requestId = arguments.value(QStringLiteral("request_id"));
    const ChannelValue scenario = arguments.value(QStringLiteral("capture_scenario_id"));
    // A null scenario passes and leaves captureScenarioId untouched; a number there refuses the
    // whole call, as does a request id sent as text.
    if (!requestId.isInt() || !(scenario.isNull() || scenario.isString())) {
        return unimplemented();
    }
    CurrentCaptureRequest request;
    request.requestId = requestId.asInt();
    if (scenario.isString()) {
        request.captureScenarioId = scenario.asString();
    }
    return runCapture(handler_, std::move(request));
}

Future<ChannelValue> MacosVisualCaptureDiagnosticsAdapter::runCapture(CaptureHandler handler,
                                                                      CurrentCaptureRequest request) {
    // The coroutine owns its handler and request by value, so a dispose() or a new handler during
    // the wait does not take them away. If the awaited future fails, the error leaves here and
    // true is not answered.
    Future<void> captured = handler(request);
    co_await captured;
    co_return ChannelValue(true);
}

Future<void> MacosVisualCaptureDiagnosticsAdapter::confirmCurrentCaptureHandlerReady() {
    const Future<ChannelValue> answered = channel_.invokeMethod(QStringLiteral("captureCurrentBridgeReady"));
    return answered.then([](const ChannelValue&) {});
}

ChannelMap MacosVisualCaptureDiagnosticsAdapter::receiptArguments(const CurrentCaptureReceipt& receipt) {
    ChannelMap arguments;
    arguments.insert(QStringLiteral("state"), ChannelValue(CurrentCaptureReceipt::activeSessionState));
    arguments.insert(QStringLiteral("request_id"), ChannelValue(receipt.requestId));
    arguments.insert(QStringLiteral("device_pixel_ratio"), ChannelValue(receipt.devicePixelRatio));
    arguments.insert(QStringLiteral("elements"), ChannelValue(receipt.elements));
    if (receipt.captureScenarioId) {
        arguments.insert(QStringLiteral("capture_scenario_id"), ChannelValue(*receipt.captureScenarioId));
    }
    arguments.insert(QStringLiteral("png_base64"), ChannelValue(receipt.pngBase64));
    if (receipt.focusedElement) {
        arguments.insert(QStringLiteral("focused_element"), ChannelValue(*receipt.focusedElement));
    }
    return arguments;
}

Future<bool> MacosVisualCaptureDiagnosticsAdapter::reportCurrentCapture(const CurrentCaptureReceipt& receipt) {
    const Future<ChannelValue> answered =
        channel_.invokeMethod(QStringLiteral("captureCurrentReady"), ChannelValue(receiptArguments(receipt)));
    // An answer that is not a bool counts as false.
    return answered.then([](const ChannelValue& answer) { return answer.isBool() && answer.asBool(); });
}

void MacosVisualCaptureDiagnosticsAdapter::dispose() {
    handler_ = nullptr;
    channel_.setMethodCallHandler(nullptr);
}

}  // namespace quorbel
