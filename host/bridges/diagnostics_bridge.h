#pragma once

#include "foundation/channels/channel_registry.h"
#include "host/launch_arguments.h"

#include <QString>

namespace quorbel {

// The start-up questions on "quorbel/diagnostics", answered from the launch arguments:
// "persistentDataMode" answers the value of --persistent-data-mode= unchanged ("default" without
// it; the App checks the text), or the error "persistent-data-mode" when the argument was given
// more than once; "e2eAccessibilityMode" answers whether --e2e-accessibility-bridge was given.
// Other methods are not implemented.
class DiagnosticsBridge {
public:
    static const QString channelName;

    static void registerOn(ChannelRegistry& registry, LaunchArguments arguments);
};

}  // namespace quorbel
