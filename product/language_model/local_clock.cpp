/*
 * Derives local calendar days and unique timestamps from the current scheduler, so virtual time
 * moves both.
 */
#include "product/language_model/local_clock.h"

#include "foundation/async/scheduler.h"

#include <QTime>

namespace quorbel {

LocalClock::LocalClock() : zone_(QTimeZone::systemTimeZone()) {}

LocalClock::LocalClock(QTimeZone zone) : zone_(std::move(zone)) {}

QDateTime LocalClock::now() const {
    return Scheduler::current().now().toTimeZone(zone_);
}

QDateTime LocalClock::nextMidnightAfter(const QDateTime& local) const {
    const QDate date = local.toTimeZone(zone_).date();
    // Steps by calendar day, not by 24 hours, so a day of 23 or 25 hours at a clock change needs
    // no special case.
    return QDateTime(date.addDays(1), QTime(0, 0), zone_);
}

QString LocalClock::dayKey(const QDate& date) {
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

std::int64_t uniqueEpochMicros() {
    static std::int64_t last = 0;
    std::int64_t micros = Scheduler::current().nowMicros();
    // With last at 1000, readings of 1000 and then 990 give 1001 and 1002.
    if (micros <= last) {
        micros = last + 1;
    }
    last = micros;
    return micros;
}

}  // namespace quorbel
