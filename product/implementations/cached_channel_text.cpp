/*
 * Asks the host for one text and keeps the pending or finished future itself as the cache. Because
 * the future is stored rather than the text, callers arriving before the answer get the same
 * future. A completion callback empties the cache when that future fails.
 */
#include "product/implementations/cached_channel_text.h"

#include "foundation/channels/channel_errors.h"

namespace quorbel {
namespace {

Future<QString> askHost(MethodChannel channel, QString method, QRegularExpression pattern,
                        std::function<std::exception_ptr()> unavailable) {
    ChannelValue answer;
    bool channelFailed = false;
    // These two channel exceptions become the `unavailable` failure; any other exception passes
    // through unchanged.
    try {
        answer = co_await channel.invokeMethod(method);
    } catch (const PlatformException&) {
        channelFailed = true;
    } catch (const MissingPluginException&) {
        channelFailed = true;
    }
    // hasMatch() accepts a match anywhere in the text, so whole-text checking depends on the
    // caller passing an anchored pattern.
    if (channelFailed || !answer.isString() || !pattern.match(answer.asString()).hasMatch()) {
        std::rethrow_exception(unavailable());
    }
    co_return answer.asString();
}

}  // namespace

CachedChannelText::CachedChannelText(MethodChannel channel, QString method, QRegularExpression pattern,
                                     std::function<std::exception_ptr()> unavailable)
    : channel_(std::move(channel)),
      method_(std::move(method)),
      pattern_(std::move(pattern)),
      unavailable_(std::move(unavailable)),
      cached_(std::make_shared<std::optional<Future<QString>>>()) {}

Future<QString> CachedChannelText::read() {
    if (*cached_) {
        return **cached_;
    }
    auto future = askHost(channel_, method_, pattern_, unavailable_);
    *cached_ = future;
    // Registered before any caller's continuation, so a caller that retries after the failure
    // already finds the cache empty.
    future.onComplete([cache = std::weak_ptr(cached_), identity = future.state().get()](std::exception_ptr error,
                                                                                        const QString*) {
        auto cached = cache.lock();
        // The identity check makes a failed future clear its own cache entry and not one stored by
        // a later read.
        if (error && cached && *cached && (*cached)->state().get() == identity) {
            cached->reset();
        }
    });
    return future;
}

}  // namespace quorbel
