#pragma once

#include "foundation/channels/channel_errors.h"
#include "foundation/errors/errors.h"

#include <QString>

#include <memory>

namespace quorbel {

// The one failure type of the platform capabilities (permissions, microphone, speech recognition,
// speech synthesis, the voice catalogue): a snake-case code that the logic and the screens test,
// and, when the failure came from the native side, the platform error it was made from.
// Failures with more to say (recognition time-outs, recognition attempts) derive from it.
class ExternalCapabilityFailure : public Failure {
public:
    explicit ExternalCapabilityFailure(QString code,
                                       std::shared_ptr<const PlatformException> cause = nullptr);

    const QString& code() const { return message(); }
    // The error of the platform channel this failure was made from, or null.
    const std::shared_ptr<const PlatformException>& cause() const { return cause_; }

    // True when the code equals `code` exactly (case-sensitive, the whole code).
    bool hasCode(const QString& code) const { return message() == code; }

    QString typeName() const override { return QStringLiteral("ExternalCapabilityFailure"); }
    // "ExternalCapabilityFailure(<code>)".
    QString text() const override;

private:
    std::shared_ptr<const PlatformException> cause_;
};

}  // namespace quorbel
