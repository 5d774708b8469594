/*
 * Turns the remaining daily seconds and the limit scope into what is displayed: an indicator level
 * and, unless that is hidden, a remaining time split into hours and minutes. The remaining time is
 * derived from the indicator, so the two agree on when nothing is shown.
 */
#include "product/models/daily_usage_view.h"

namespace quorbel {

QString dailyRemainingKindName(DailyRemainingKind kind) {
    switch (kind) {
    case DailyRemainingKind::lessThanMinute:
        return QStringLiteral("lessThanMinute");
    case DailyRemainingKind::minutes:
        return QStringLiteral("minutes");
    case DailyRemainingKind::hours:
        return QStringLiteral("hours");
    case DailyRemainingKind::hoursAndMinutes:
        return QStringLiteral("hoursAndMinutes");
    case DailyRemainingKind::exhausted:
        return QStringLiteral("exhausted");
    }
    return QStringLiteral("exhausted");
}

QString dailyIndicatorName(DailyIndicator indicator) {
    switch (indicator) {
    case DailyIndicator::hidden:
        return QStringLiteral("hidden");
    case DailyIndicator::normal:
        return QStringLiteral("normal");
    case DailyIndicator::low:
        return QStringLiteral("low");
    case DailyIndicator::exhausted:
        return QStringLiteral("exhausted");
    }
    return QStringLiteral("hidden");
}

DailyRemaining DailyRemaining::ofMinutes(int minutes) {
    if (minutes < 1) {
        return DailyRemaining(DailyRemainingKind::lessThanMinute, 0, 0);
    }
    // For example, 125 minutes give 2 hours and 5 minutes, 120 give 2 hours alone, and 45 give
    // minutes alone.
    const int hours = minutes / 60;
    const int rest = minutes % 60;
    if (hours == 0) {
        return DailyRemaining(DailyRemainingKind::minutes, 0, rest);
    }
    if (rest == 0) {
        return DailyRemaining(DailyRemainingKind::hours, hours, 0);
    }
    return DailyRemaining(DailyRemainingKind::hoursAndMinutes, hours, rest);
}

DailyIndicator DailyUsageView::indicator() const {
    // The scope is checked before the seconds, so a service or device limit decides the result
    // whatever time is left.
    if (scope_ == DailyLimitScope::service) {
        return DailyIndicator::hidden;
    }
    if (scope_ == DailyLimitScope::device) {
        return DailyIndicator::exhausted;
    }
    if (!remainingSeconds_) {
        return DailyIndicator::hidden;
    }
    // Division drops the started minute: 1860 seconds make 31 and stay hidden, 1859 make 30 and
    // show normal, 659 make 10 and show low.
    const int minutes = *remainingSeconds_ / 60;
    if (minutes >= 31) {
        return DailyIndicator::hidden;
    }
    if (minutes >= 11) {
        return DailyIndicator::normal;
    }
    return DailyIndicator::low;
}

std::optional<DailyRemaining> DailyUsageView::remaining() const {
    if (indicator() == DailyIndicator::hidden) {
        return std::nullopt;
    }
    if (scope_ == DailyLimitScope::device) {
        return DailyRemaining(DailyRemainingKind::exhausted, 0, 0);
    }
    // The indicator has already ruled out missing seconds and 31 minutes or more, so only the
    // minutes and lessThanMinute kinds come from here.
    return DailyRemaining::ofMinutes(remainingSeconds_.value_or(0) / 60);
}

}  // namespace quorbel
