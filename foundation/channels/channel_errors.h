#pragma once

#include "foundation/channels/channel_value.h"
#include "foundation/errors/errors.h"

#include <QString>

#include <optional>

namespace quorbel {

// An error answer of a channel: a snake-case code, an optional message and details (null unless
// the channel's contract gives a value).
struct ChannelError {
    QString code;
    std::optional<QString> message;
    ChannelValue details;

    bool operator==(const ChannelError&) const = default;
};

// A channel call or event stream that the other side answered with an error.
// text(): "PlatformException(<code>, <message or null>, <details>)".
class PlatformException : public Failure {
public:
    explicit PlatformException(QString code, std::optional<QString> message = std::nullopt,
                               ChannelValue details = {});
    explicit PlatformException(const ChannelError& error);

    QString typeName() const override { return QStringLiteral("PlatformException"); }
    QString text() const override;

    const QString& code() const { return code_; }
    // Failure::message() is the message, or empty when there is none; this tells the two apart.
    bool hasMessage() const { return hasMessage_; }
    std::optional<QString> optionalMessage() const;
    const ChannelValue& details() const { return details_; }
    ChannelError toChannelError() const;

private:
    QString code_;
    bool hasMessage_;
    ChannelValue details_;
};

// A channel call that nobody handles: no handler is registered for the channel, or the handler
// answered that it does not implement the method.
// text(): "MissingPluginException(No implementation found for method <m> on channel <c>)".
class MissingPluginException : public Failure {
public:
    MissingPluginException(QString channel, QString method);

    QString typeName() const override { return QStringLiteral("MissingPluginException"); }
    QString text() const override;

    const QString& channel() const { return channel_; }
    const QString& method() const { return method_; }

private:
    QString channel_;
    QString method_;
};

}  // namespace quorbel
