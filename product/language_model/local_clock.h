#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <cstdint>

namespace quorbel {

// The learner's local time, read from the current scheduler (virtual in tests) in a time zone: the
// system's own unless one is given. Local days are what the worker meters and what its date
// headers carry.
class LocalClock {
public:
    LocalClock();
    explicit LocalClock(QTimeZone zone);

    // Now, in the clock's time zone.
    QDateTime now() const;
    // Today's calendar date in the clock's time zone.
    QDate today() const { return now().date(); }
    // Today as "yyyy-MM-dd", each part zero-padded.
    QString todayKey() const { return dayKey(today()); }
    // The start (00:00) of the day after `local`'s date, in the clock's time zone.
    QDateTime nextMidnightAfter(const QDateTime& local) const;

    const QTimeZone& zone() const { return zone_; }

    // A date as the worker writes days: the year padded to four digits, "-", the month padded to
    // two, "-", the day padded to two.
    static QString dayKey(const QDate& date);

private:
    QTimeZone zone_;
};

// Microseconds since the Unix epoch on the scheduler's clock (a real microsecond clock in the
// application), strictly increasing within the run, so two ids made in the same microsecond still
// differ.
std::int64_t uniqueEpochMicros();

}  // namespace quorbel
