#pragma once

#include "foundation/channels/channel_registry.h"
#include "foundation/channels/method_channel.h"
#include "product/interfaces/visual_capture_diagnostics.h"

#include <memory>

namespace quorbel {

// The visual-capture exchange on the host's channel "quorbel/diagnostics": the host's
// "captureCurrent" {"request_id": integer, "capture_scenario_id": text (optional)} reaches the
// installed handler and is answered true once the handler has reported; the App's
// "captureCurrentBridgeReady" and "captureCurrentReady" go to the host. A malformed request, or
// one that arrives without a handler, is answered as a method not implemented; a failing handler
// is answered with its error. Used on the loop.
class MacosVisualCaptureDiagnosticsAdapter final
    : public VisualCaptureDiagnostics,
      public std::enable_shared_from_this<MacosVisualCaptureDiagnosticsAdapter> {
public:
    static inline const QString channelName = QStringLiteral("quorbel/diagnostics");

    static std::shared_ptr<MacosVisualCaptureDiagnosticsAdapter> create(
        ChannelRegistry& registry = ChannelRegistry::shared());

    void setCurrentCaptureHandler(CaptureHandler handler) override;
    Future<void> confirmCurrentCaptureHandlerReady() override;
    Future<bool> reportCurrentCapture(const CurrentCaptureReceipt& receipt) override;
    // Forgets the handler and removes the channel's handler of host calls.
    void dispose();

    // The argument map of "captureCurrentReady" for `receipt`, members in their fixed order.
    static ChannelMap receiptArguments(const CurrentCaptureReceipt& receipt);

private:
    explicit MacosVisualCaptureDiagnosticsAdapter(ChannelRegistry& registry);
    Future<ChannelValue> handleCall(const MethodCall& call);
    static Future<ChannelValue> runCapture(CaptureHandler handler, CurrentCaptureRequest request);

    MethodChannel channel_;
    CaptureHandler handler_;
};

}  // namespace quorbel
