/*
 * Routes the App's diagnostics calls to the launch arguments, the accessibility bridge and the
 * capture control. Both registerOn() forms end in one handler that owns its Dependencies, so the
 * capture control lives at least as long as the handler. Each branch answers the result once and
 * returns, which keeps a call from falling through to notImplemented().
 */
#include "host/bridges/diagnostics_bridge.h"

#include "host/bridges/current_capture_control.h"
#include "host/bridges/e2e_accessibility_bridge.h"

namespace quorbel {

const QString DiagnosticsBridge::channelName = QStringLiteral("quorbel/diagnostics");

void DiagnosticsBridge::registerOn(ChannelRegistry& registry, LaunchArguments arguments) {
    Dependencies dependencies;
    dependencies.arguments = std::move(arguments);
    registerOn(registry, std::move(dependencies));
}

void DiagnosticsBridge::registerOn(ChannelRegistry& registry, Dependencies dependencies) {
    // Filled in before the move into the handler, because calling an empty std::function throws.
    if (!dependencies.installAccessibilityBridge) {
        dependencies.installAccessibilityBridge = [] { E2EAccessibilityBridge::install(); };
    }
    registry.setMethodCallHandler(channelName, [dependencies = std::move(dependencies)](const MethodCall& call,
                                                                                        MethodResult result) {
        if (call.method == QStringLiteral("persistentDataMode")) {
            const LaunchArguments::PersistentDataMode mode = dependencies.arguments.persistentDataMode();
            if (mode.repeated) {
                result.error(LaunchArguments::persistentDataModeRepeatedCode,
                             LaunchArguments::persistentDataModeRepeatedMessage);
            } else {
                result.success(ChannelValue(mode.value));
            }
            return;
        }
        if (call.method == QStringLiteral("e2eAccessibilityMode")) {
            // The inheritance question is asked only when the argument is absent; an empty
            // function counts as no.
            const bool on = dependencies.arguments.e2eAccessibilityBridge() ||
                            (dependencies.inheritsAccessibilityBridge && dependencies.inheritsAccessibilityBridge());
            if (on) {
                // Runs at every true answer and before it, so a replacement installer must bear
                // repeated calls, as the default one does.
                dependencies.installAccessibilityBridge();
            }
            result.success(ChannelValue(on));
            return;
        }
        if (call.method == QStringLiteral("captureCurrentReady")) {
            // False covers a run without a control, a refused receipt and a failed write alike.
            result.success(ChannelValue(dependencies.captureControl != nullptr &&
                                        dependencies.captureControl->acknowledge(call.arguments)));
            return;
        }
        if (call.method == QStringLiteral("captureCurrentBridgeReady")) {
            if (dependencies.captureControl) {
                dependencies.captureControl->confirmAppCaptureHandlerReady();
            }
            // True confirms the call even without a capture control; it does not promise that
            // captures will be asked for.
            result.success(ChannelValue(true));
            return;
        }
        result.notImplemented();
    });
}

}  // namespace quorbel
