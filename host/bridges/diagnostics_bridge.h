#pragma once

#include "foundation/channels/channel_registry.h"
#include "host/launch_arguments.h"

#include <QString>

#include <functional>
#include <memory>

namespace quorbel {

class CurrentCaptureControl;

// The host's side of "quorbel/diagnostics":
// - "persistentDataMode": the value of --persistent-data-mode= unchanged ("default" without it;
//   the App checks the text), or the error "persistent-data-mode" when the argument was given more
//   than once (also with equal values);
// - "e2eAccessibilityMode": true when --e2e-accessibility-bridge was given or the controlled set-up
//   of the run inherits the accessibility bridge; a true answer first installs the accessibility
//   bridge (once per run);
// - "captureCurrentReady": the App's capture receipt, acknowledged by the capture control (false
//   without one);
// - "captureCurrentBridgeReady": true, after telling the capture control that the App's capture
//   handler is set.
// Other methods are not implemented.
class DiagnosticsBridge {
public:
    static const QString channelName;

    struct Dependencies {
        LaunchArguments arguments{QStringList()};
        // Whether the controlled set-up boundary of this run asks for the accessibility bridge;
        // empty when the run has no such boundary.
        std::function<bool()> inheritsAccessibilityBridge;
        // The capture control of this run; null without --capture-current-control=.
        std::shared_ptr<CurrentCaptureControl> captureControl;
        // Installs the accessibility bridge (E2EAccessibilityBridge::install when empty).
        std::function<void()> installAccessibilityBridge;
    };

    static void registerOn(ChannelRegistry& registry, LaunchArguments arguments);
    static void registerOn(ChannelRegistry& registry, Dependencies dependencies);
};

}  // namespace quorbel
