/*
 * Asks the host, over one diagnostics channel, for two launch settings and turns each loosely
 * typed answer into a typed value. The two differ in strictness: a data mode of the wrong type
 * ends in an error, while an accessibility mode that is absent or not a boolean counts as off.
 */
#include "product/application/startup_modes.h"

#include "foundation/channels/channel_errors.h"
#include "foundation/channels/method_channel.h"
#include "foundation/errors/errors.h"

namespace quorbel {
namespace {

const QString diagnosticsChannel = QStringLiteral("quorbel/diagnostics");

}  // namespace

Future<PersistentDataMode> resolvePersistentDataMode(ChannelRegistry& registry) {
    const MethodChannel channel(diagnosticsChannel, registry);
    Future<ChannelValue> pending = channel.invokeMethod(QStringLiteral("persistentDataMode"));
    const ChannelValue answer = co_await pending;
    if (answer.isNull()) {
        co_return PersistentDataMode::defaultData;
    }
    if (!answer.isString()) {
        throw ArgumentError(QStringLiteral("persistent data mode"), QStringLiteral("must be a text"));
    }
    co_return parsePersistentDataMode(answer.asString());
}

Future<bool> resolveE2EAccessibilityMode(AccessibilityModeReader readMode, ChannelRegistry& registry) {
    // Stays empty when the reader gives no value or the host's answer is not a bool.
    std::optional<bool> mode;
    // The try covers the injected reader too, so these two exception types give false from either
    // source.
    try {
        if (readMode) {
            Future<std::optional<bool>> pendingMode = readMode();
            mode = co_await pendingMode;
        } else {
            const MethodChannel channel(diagnosticsChannel, registry);
            Future<ChannelValue> pending = channel.invokeMethod(QStringLiteral("e2eAccessibilityMode"));
            const ChannelValue answer = co_await pending;
            if (answer.isBool()) {
                mode = answer.asBool();
            }
        }
    } catch (const MissingPluginException&) {
        co_return false;
    } catch (const PlatformException&) {
        co_return false;
    }
    co_return mode.value_or(false);
}

}  // namespace quorbel
