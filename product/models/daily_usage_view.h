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

// How the remaining allowance is shown.
enum class DailyIndicator {
    hidden,
    normal,
    low,
    exhausted,
};

enum class DailyRemainingKind {
    lessThanMinute,
    minutes,
    hours,
    hoursAndMinutes,
    exhausted,
};

// "lessThanMinute", "minutes", "hours", "hoursAndMinutes" or "exhausted": the interface texts
// choose their wording by it.
QString dailyRemainingKindName(DailyRemainingKind kind);
// "hidden", "normal", "low" or "exhausted".
QString dailyIndicatorName(DailyIndicator indicator);

// The remaining allowance in the words of the interface.
class DailyRemaining {
public:
    DailyRemaining(DailyRemainingKind kind, int hours, int minutes) : kind_(kind), hours_(hours), minutes_(minutes) {}

    // Below 1 minute: lessThanMinute; under an hour: minutes; whole hours: hours; else both.
    static DailyRemaining ofMinutes(int minutes);

    DailyRemainingKind kind() const { return kind_; }
    int hours() const { return hours_; }
    int minutes() const { return minutes_; }

    bool operator==(const DailyRemaining&) const = default;

private:
    DailyRemainingKind kind_;
    int hours_;
    int minutes_;
};

// Today's allowance as the screens see it.
class DailyUsageView {
public:
    DailyUsageView() = default;
    DailyUsageView(std::optional<DailyLimitScope> scope, std::optional<int> remainingSeconds)
        : scope_(scope), remainingSeconds_(remainingSeconds) {}

    const std::optional<DailyLimitScope>& scope() const { return scope_; }
    const std::optional<int>& remainingSeconds() const { return remainingSeconds_; }

    // The allowance is known to be used up: sending and translating are refused.
    bool isBlocked() const { return scope_.has_value(); }
    // Service scope and unknown or ample time (31 minutes or more): hidden; device scope:
    // exhausted; 11 to 30 minutes: normal; 10 minutes or fewer: low.
    DailyIndicator indicator() const;
    // None when the indicator is hidden.
    std::optional<DailyRemaining> remaining() const;

    bool operator==(const DailyUsageView&) const = default;

private:
    std::optional<DailyLimitScope> scope_;
    std::optional<int> remainingSeconds_;
};

}  // namespace quorbel
