#pragma once

#include <QString>

#include <optional>

namespace quorbel {

// Whose daily allowance is used up: the worker's whole service, or this device's own.
enum class DailyLimitScope {
    service,
    device,
};

// "service" or "device".
inline QString dailyLimitScopeName(DailyLimitScope scope) {
    return scope == DailyLimitScope::service ? QStringLiteral("service") : QStringLiteral("device");
}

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
