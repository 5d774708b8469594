#include "host/bridges/diagnostics_bridge.h"

namespace quorbel {

const QString DiagnosticsBridge::channelName = QStringLiteral("quorbel/diagnostics");

void DiagnosticsBridge::registerOn(ChannelRegistry& registry, LaunchArguments arguments) {
    registry.setMethodCallHandler(channelName, [arguments = std::move(arguments)](const MethodCall& call,
                                                                                  MethodResult result) {
        if (call.method == QStringLiteral("persistentDataMode")) {
            const LaunchArguments::PersistentDataMode mode = arguments.persistentDataMode();
            if (mode.repeated) {
                result.error(LaunchArguments::persistentDataModeRepeatedCode,
                             LaunchArguments::persistentDataModeRepeatedMessage);
            } else {
                result.success(ChannelValue(mode.value));
            }
            return;
        }
        if (call.method == QStringLiteral("e2eAccessibilityMode")) {
            result.success(ChannelValue(arguments.e2eAccessibilityBridge()));
            return;
        }
        result.notImplemented();
    });
}

}  // namespace quorbel
