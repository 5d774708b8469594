/*
 * Drives a per-day usage limit through reports, limit replies and a virtual clock, and checks the
 * view it exposes, the events it emits and the timer it holds. The fixture starts ten minutes
 * before local midnight and appends notices and change callbacks to one list, so a test can
 * compare their order as well as their number. Two plain tests cover the value types without the
 * fixture. Time moves only through the scheduler, so the midnight cases are exact to the
 * millisecond.
 */
#include "product/services/daily_usage_limit.h"

#include "foundation/async/virtual_scheduler.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using std::chrono::milliseconds;

class DailyUsageLimitTest : public ::testing::Test {
protected:
    // The notice subscription is made here for every test, while the change listener is left to
    // listen(), because the presence of a listener decides whether the midnight timer runs.
    DailyUsageLimitTest() {
        // 2026-03-10 23:50 in Warsaw (UTC+1).
        scheduler.setNow(QDateTime(QDate(2026, 3, 10), QTime(22, 50), Qt::UTC));
        notices = limit.lowTimeNotices().listen([this](const DailyUsageLimit::LowTimeNotice&) {
            events.push_back(QStringLiteral("notice"));
        });
    }
    // The callback writes to events through this, so the subscription is ended before the members
    // are destroyed.
    ~DailyUsageLimitTest() override { notices.cancel(); }

    void listen() {
        listenerId = limit.addListener([this]() { events.push_back(QStringLiteral("changed")); });
    }

    VirtualScheduler scheduler;
    DailyUsageLimit limit{LocalClock(QTimeZone("Europe/Warsaw"))};
    StreamSubscription notices;
    std::vector<QString> events;
    ChangeNotifier::ListenerId listenerId = 0;
    // The local day at the fixture's start time, in the zero-padded form that a report must match.
    const QString today = QStringLiteral("2026-03-10");
};

// Seconds are cut down to whole minutes before the ranges apply: 1860 gives 31 and stays hidden,
// 1859 gives 30 and shows, 660 gives 11 and is normal, 659 gives 10 and is low. A service scope
// hides the indicator even at 600 seconds, which would otherwise be low.
TEST(DailyUsageViewTest, ShowsTheIndicatorByWholeMinutesLeft) {
    const struct {
        std::optional<DailyLimitScope> scope;
        std::optional<int> seconds;
        DailyIndicator indicator;
        std::optional<DailyRemaining> remaining;
    } cases[] = {
        {std::nullopt, std::nullopt, DailyIndicator::hidden, std::nullopt},
        {std::nullopt, 1860, DailyIndicator::hidden, std::nullopt},
        {std::nullopt, 1859, DailyIndicator::normal, DailyRemaining(DailyRemainingKind::minutes, 0, 30)},
        {std::nullopt, 660, DailyIndicator::normal, DailyRemaining(DailyRemainingKind::minutes, 0, 11)},
        {std::nullopt, 659, DailyIndicator::low, DailyRemaining(DailyRemainingKind::minutes, 0, 10)},
        {std::nullopt, 59, DailyIndicator::low, DailyRemaining(DailyRemainingKind::lessThanMinute, 0, 0)},
        {DailyLimitScope::device, 0, DailyIndicator::exhausted, DailyRemaining(DailyRemainingKind::exhausted, 0, 0)},
        {DailyLimitScope::service, 600, DailyIndicator::hidden, std::nullopt},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.seconds.value_or(-1));
        const DailyUsageView view(entry.scope, entry.seconds);
        EXPECT_EQ(view.indicator(), entry.indicator);
        EXPECT_EQ(view.remaining(), entry.remaining);
        // Blocking follows from the scope alone: the service row is blocked with 600 seconds left,
        // while 59 seconds without a scope is not.
        EXPECT_EQ(view.isBlocked(), entry.scope.has_value());
    }
}

// A part that is zero drops out of the kind: 120 minutes is plain hours, whereas 61 splits into 1
// hour and 1 minute. Zero minutes means less than a minute here, not exhausted.
TEST(DailyRemainingTest, WordsMinutesAsHoursAndMinutes) {
    EXPECT_EQ(DailyRemaining::ofMinutes(0), DailyRemaining(DailyRemainingKind::lessThanMinute, 0, 0));
    EXPECT_EQ(DailyRemaining::ofMinutes(45), DailyRemaining(DailyRemainingKind::minutes, 0, 45));
    EXPECT_EQ(DailyRemaining::ofMinutes(120), DailyRemaining(DailyRemainingKind::hours, 2, 0));
    EXPECT_EQ(DailyRemaining::ofMinutes(61), DailyRemaining(DailyRemainingKind::hoursAndMinutes, 1, 1));
    EXPECT_EQ(dailyRemainingKindName(DailyRemainingKind::hoursAndMinutes), "hoursAndMinutes");
}

TEST_F(DailyUsageLimitTest, KnowsNothingUntilTheWorkerSaysSomething) {
    EXPECT_EQ(limit.view(), DailyUsageView());
    // A report without a day counts for the current day, and one that names the current day is
    // taken the same way.
    limit.remainingSecondsObserved(1200, std::nullopt);
    EXPECT_EQ(limit.view(), DailyUsageView(std::nullopt, 1200));
    limit.remainingSecondsObserved(900, today);
    EXPECT_EQ(limit.view().remainingSeconds(), 900);
}

TEST_F(DailyUsageLimitTest, NoTimeLeftBlocksTheDevice) {
    // A negative report is stored as 0, so -5 gives the same view as 0.
    for (const int seconds : {0, -5}) {
        limit.remainingSecondsObserved(seconds, std::nullopt);
        EXPECT_EQ(limit.view(), DailyUsageView(DailyLimitScope::device, 0));
        EXPECT_TRUE(limit.view().isBlocked());
    }
    // A scope once set stays while seconds come in for the same day.
    limit.remainingSecondsObserved(300, std::nullopt);
    EXPECT_EQ(limit.view(), DailyUsageView(DailyLimitScope::device, 300));
}

TEST_F(DailyUsageLimitTest, TheLimitReplySetsTheScope) {
    limit.remainingSecondsObserved(500, std::nullopt);
    // The service scope keeps the 500 seconds already known, but the device scope further down
    // replaces them with 0.
    limit.limitReached(DailyLimitScope::service);
    EXPECT_EQ(limit.view(), DailyUsageView(DailyLimitScope::service, 500));
    EXPECT_EQ(limit.view().indicator(), DailyIndicator::hidden);
    EXPECT_FALSE(limit.view().remaining());
    limit.limitReached(DailyLimitScope::device);
    EXPECT_EQ(limit.view(), DailyUsageView(DailyLimitScope::device, 0));
}

TEST_F(DailyUsageLimitTest, AReportForAnotherDayChangesNothing) {
    listen();
    limit.remainingSecondsObserved(500, QStringLiteral("2026-03-09"));
    // The same date without zero padding is also refused, so the day has to match in its exact
    // written form.
    limit.remainingSecondsObserved(500, QStringLiteral("2026-3-10"));
    EXPECT_EQ(limit.view(), DailyUsageView());
    EXPECT_TRUE(events.empty());
}

TEST_F(DailyUsageLimitTest, GivesOneLowTimeNoticePerDayBeforeTheListeners) {
    listen();
    // 700 seconds is 11 whole minutes and only changes the view. 500 is 8 minutes, the first low
    // value, so the notice comes just ahead of its change. 400 is still low, but the day's notice
    // is spent.
    limit.remainingSecondsObserved(700, std::nullopt);
    limit.remainingSecondsObserved(500, std::nullopt);
    limit.remainingSecondsObserved(400, std::nullopt);
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("changed"), QStringLiteral("notice"),
                                            QStringLiteral("changed"), QStringLiteral("changed")}));
}

TEST_F(DailyUsageLimitTest, MidnightClearsThePictureWhileSomebodyListens) {
    // There is a stored value but no listener yet, so no timer is started; adding the listener
    // below starts it.
    limit.remainingSecondsObserved(0, std::nullopt);
    EXPECT_FALSE(limit.hasMidnightTimer());
    listen();
    EXPECT_TRUE(limit.hasMidnightTimer());
    events.clear();
    // Stops one millisecond short of local midnight, where the old day's block must still hold.
    scheduler.advance(milliseconds(10 * 60 * 1000 - 1));
    EXPECT_TRUE(limit.view().isBlocked());
    scheduler.advance(milliseconds(1));
    EXPECT_EQ(limit.view(), DailyUsageView());
    EXPECT_EQ(events, std::vector<QString>{QStringLiteral("changed")});
    // Nothing stored: no timer until the next report.
    EXPECT_FALSE(limit.hasMidnightTimer());
    // The listener is still registered, so storing a value is enough to start the timer for the
    // next midnight.
    limit.remainingSecondsObserved(600, std::nullopt);
    EXPECT_TRUE(limit.hasMidnightTimer());
    limit.removeListener(listenerId);
    EXPECT_FALSE(limit.hasMidnightTimer());
    // Asks the scheduler as well, since the timer must really be cancelled there and not merely
    // forgotten by the limit.
    EXPECT_EQ(scheduler.pendingTimerCount(), 0);
}

TEST_F(DailyUsageLimitTest, WithoutListenersTheNewDayIsNoticedOnReading) {
    limit.remainingSecondsObserved(0, std::nullopt);
    // Moves to 00:01 of the next local day. With no timer to clear the values, the view itself has
    // to compare days.
    scheduler.advance(milliseconds(11 * 60 * 1000));
    // Yesterday's values are still stored, but they are not today's.
    EXPECT_EQ(limit.view(), DailyUsageView());
    // The first report of the new day starts afresh: scope and notice flag are gone.
    limit.remainingSecondsObserved(500, std::nullopt);
    EXPECT_EQ(limit.view(), DailyUsageView(std::nullopt, 500));
    // The list was never cleared, so this is the only notice across both days, and no change entry
    // appears because listen() was not called.
    EXPECT_EQ(events, std::vector<QString>{QStringLiteral("notice")});
}

TEST_F(DailyUsageLimitTest, ASeededCaptureSendsNoNotice) {
    listen();
    // Seeding derives the device scope from 0 seconds when none is given. 120 seconds then clears
    // that scope, and a negative value with an explicit scope is kept as -30, unlike a reported
    // one.
    limit.seedControlledCapture(0);
    EXPECT_EQ(limit.view(), DailyUsageView(DailyLimitScope::device, 0));
    limit.seedControlledCapture(120);
    EXPECT_EQ(limit.view(), DailyUsageView(std::nullopt, 120));
    limit.seedControlledCapture(-30, DailyLimitScope::service);
    EXPECT_EQ(limit.view(), DailyUsageView(DailyLimitScope::service, -30));
    limit.remainingSecondsObserved(300, std::nullopt);
    EXPECT_EQ(std::count(events.begin(), events.end(), QStringLiteral("notice")), 0);
    // Three seeds and one report each notify the listener once, which makes four entries, none of
    // them a notice.
    EXPECT_EQ(events.size(), 4u);
}

}  // namespace
}  // namespace quorbel
