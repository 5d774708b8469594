/*
 * Keeps today's remaining seconds and limit scope, and forgets them when the local day changes.
 * Observations and limit reports first drop state from another day, then store the new values, and
 * finally send a possible low-time notice, renew the midnight timer and notify listeners. Readers
 * compare the stored day themselves, so the timer is needed only to tell listeners about the
 * change.
 */
#include "product/services/daily_usage_limit.h"

#include <algorithm>

namespace quorbel {

DailyUsageLimit::DailyUsageLimit(LocalClock clock) : clock_(std::move(clock)) {}

// The timer's callback holds a raw `this`, so it must not outlive the object.
DailyUsageLimit::~DailyUsageLimit() {
    midnightTimer_.cancel();
}

// A reading for another day is ignored, and one without a day counts as today's. Negative seconds
// become 0, so -5 sets the device scope just as 0 does.
void DailyUsageLimit::remainingSecondsObserved(int seconds, const std::optional<QString>& day) {
    const QString today = clock_.todayKey();
    if (day.value_or(today) != today) {
        return;
    }
    resetIfNotToday(today);
    day_ = today;
    remainingSeconds_ = std::max(seconds, 0);
    if (*remainingSeconds_ == 0) {
        scope_ = DailyLimitScope::device;
    }
    afterChange();
}

void DailyUsageLimit::limitReached(DailyLimitScope scope) {
    const QString today = clock_.todayKey();
    resetIfNotToday(today);
    day_ = today;
    scope_ = scope;
    // For other scopes the last known remaining time is left as it was.
    if (scope == DailyLimitScope::device) {
        remainingSeconds_ = 0;
    }
    afterChange();
}

DailyUsageView DailyUsageLimit::view() const {
    if (!day_ || *day_ != clock_.todayKey()) {
        return DailyUsageView();
    }
    return DailyUsageView(scope_, remainingSeconds_);
}

// The timer runs only while someone listens; the first listener starts it if a day is already
// stored.
ChangeNotifier::ListenerId DailyUsageLimit::addListener(std::function<void()> listener) {
    const ListenerId id = ChangeNotifier::addListener(std::move(listener));
    if (!midnightTimer_.isActive()) {
        scheduleMidnightTimer();
    }
    return id;
}

void DailyUsageLimit::removeListener(ListenerId id) {
    ChangeNotifier::removeListener(id);
    if (!hasListeners()) {
        midnightTimer_.cancel();
    }
}

void DailyUsageLimit::seedControlledCapture(int seconds, std::optional<DailyLimitScope> scope) {
    reset();
    day_ = clock_.todayKey();
    remainingSeconds_ = seconds;
    // An explicit scope wins. Without one, 0 seconds gives the device scope and 300 gives none.
    scope_ = scope ? scope : (seconds == 0 ? std::optional(DailyLimitScope::device) : std::nullopt);
    lowTimeNoticeSent_ = true;
    scheduleMidnightTimer();
    notifyListeners();
}

// An empty day also differs from `today`, so the first report of all resets too, harmlessly.
void DailyUsageLimit::resetIfNotToday(const QString& today) {
    if (day_ != today) {
        reset();
    }
}

void DailyUsageLimit::reset() {
    day_.reset();
    remainingSeconds_.reset();
    scope_.reset();
    lowTimeNoticeSent_ = false;
}

void DailyUsageLimit::afterChange() {
    // At most one notice per stored day. The flag is set before the notice goes out, so a change
    // made in response cannot send a second one.
    if (!lowTimeNoticeSent_ && view().indicator() == DailyIndicator::low) {
        lowTimeNoticeSent_ = true;
        lowTimeNotices_.add(LowTimeNotice{});
    }
    scheduleMidnightTimer();
    notifyListeners();
}

void DailyUsageLimit::scheduleMidnightTimer() {
    midnightTimer_.cancel();
    midnightTimer_ = TimerHandle();
    if (!day_ || !hasListeners()) {
        return;
    }
    const QDateTime now = clock_.now();
    // At 23:59:30 this is normally 30000 ms; the lower bound of 0 prevents a negative delay.
    const qint64 untilMidnight = std::max<qint64>(now.msecsTo(clock_.nextMidnightAfter(now)), 0);
    midnightTimer_ = Scheduler::current().startTimer(Milliseconds(untilMidnight), [this]() { midnightReached(); });
}

void DailyUsageLimit::midnightReached() {
    midnightTimer_ = TimerHandle();
    // If the timer fires while the stored day is still today, nothing is cleared and the call
    // below sets a new timer. After a reset no day is stored, so none is started.
    if (day_ && *day_ != clock_.todayKey()) {
        reset();
        notifyListeners();
    }
    scheduleMidnightTimer();
}

}  // namespace quorbel
