#pragma once

#include "foundation/async/future.h"
#include "foundation/channels/channel_registry.h"
#include "product/state/persistent_data_mode.h"

#include <functional>
#include <optional>

namespace quorbel {

// The data mode the host was launched with: the method "persistentDataMode" on the channel
// "quorbel/diagnostics". Null gives `defaultData`; a text goes through parsePersistentDataMode
// (an ArgumentError for anything but "clean", "default" or "personal"). Channel failures are
// passed on: start-up then fails.
Future<PersistentDataMode> resolvePersistentDataMode(ChannelRegistry& registry = ChannelRegistry::shared());

// Whether the end-to-end accessibility mode is on: `readMode` when given, else the method
// "e2eAccessibilityMode" on "quorbel/diagnostics". Null gives false, and so do a host without the
// method and a platform error of the host; other failures are passed on.
using AccessibilityModeReader = std::function<Future<std::optional<bool>>()>;
Future<bool> resolveE2EAccessibilityMode(AccessibilityModeReader readMode = {},
                                         ChannelRegistry& registry = ChannelRegistry::shared());

}  // namespace quorbel
