#pragma once

#include "foundation/async/future.h"
#include "foundation/channels/method_channel.h"

#include <QRegularExpression>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quorbel {

// A text that the host gives once per run, read over a method channel: the first call asks the
// host (without arguments), concurrent callers share that one call, a good answer stays cached for
// the run, and a failed read is forgotten so that the next call asks again. No answer, an answer
// that is not a text or does not match `pattern` as a whole, a channel error and a channel without
// handler all fail with the exception that `unavailable` makes.
class CachedChannelText {
public:
    CachedChannelText(MethodChannel channel, QString method, QRegularExpression pattern,
                      std::function<std::exception_ptr()> unavailable);

    Future<QString> read();

private:
    MethodChannel channel_;
    QString method_;
    QRegularExpression pattern_;
    std::function<std::exception_ptr()> unavailable_;
    std::shared_ptr<std::optional<Future<QString>>> cached_;
};

}  // namespace quorbel
