#pragma once

#include "product/models/daily_usage_view.h"

#include <QString>

#include <optional>

namespace quorbel {

// Where the worker's answers about the daily allowance go.
class DailyUsageSink {
public:
    virtual ~DailyUsageSink() = default;

    // A successful worker answer said how many seconds of today's allowance are left; `day` is the
    // worker's day ("yyyy-MM-dd") when it named one.
    virtual void remainingSecondsObserved(int seconds, const std::optional<QString>& day) = 0;
    // The worker refused a request because the daily allowance is used up.
    virtual void limitReached(DailyLimitScope scope) = 0;
};

}  // namespace quorbel
