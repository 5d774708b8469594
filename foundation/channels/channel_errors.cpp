/*
 * Builds the failures that a channel call can end in and converts PlatformException to and from
 * ChannelError. An absent message is kept as an empty string plus a flag, so it stays distinct
 * from an empty one in both directions.
 */
#include "foundation/channels/channel_errors.h"

namespace quorbel {

PlatformException::PlatformException(QString code, std::optional<QString> message, ChannelValue details)
    : Failure(message.value_or(QString())),
      code_(std::move(code)),
      hasMessage_(message.has_value()),
      details_(std::move(details)) {}

PlatformException::PlatformException(const ChannelError& error)
    : PlatformException(error.code, error.message, error.details) {}

std::optional<QString> PlatformException::optionalMessage() const {
    if (!hasMessage_) {
        return std::nullopt;
    }
    return message();
}

ChannelError PlatformException::toChannelError() const {
    return ChannelError{code_, optionalMessage(), details_};
}

QString PlatformException::text() const {
    // One arg call fills all three places together, so a "%2" inside the code or message is left
    // as it is.
    return QStringLiteral("PlatformException(%1, %2, %3)")
        .arg(code_, hasMessage_ ? message() : QStringLiteral("null"), details_.debugText());
}

MissingPluginException::MissingPluginException(QString channel, QString method)
    : Failure(QStringLiteral("No implementation found for method %1 on channel %2").arg(method, channel)),
      channel_(std::move(channel)),
      method_(std::move(method)) {}

QString MissingPluginException::text() const {
    return QStringLiteral("MissingPluginException(%1)").arg(message());
}

}  // namespace quorbel
