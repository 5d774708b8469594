#include "foundation/async/async_helpers.h"
#include "foundation/async/qt_scheduler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStringList>
#include <QThread>
#include <QTimer>

namespace quorbel {
namespace {

// Spins the real loop until `done` or a generous bound passes.
void spinUntil(const std::function<bool()>& done) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
}

TEST(QtSchedulerTest, MicrotasksRunBeforeEventsPostedEarlierAndTimersFire) {
    QtScheduler scheduler;
    QStringList log;
    QTimer::singleShot(0, [&] { log.append(QStringLiteral("event")); });
    scheduler.scheduleMicrotask([&] { log.append(QStringLiteral("microtask")); });
    auto waited = delay(Milliseconds(20)).then([&] { log.append(QStringLiteral("delay")); });
    spinUntil([&] { return waited.isCompleted(); });
    EXPECT_EQ(log, (QStringList{QStringLiteral("microtask"), QStringLiteral("event"), QStringLiteral("delay")}));
}

TEST(QtSchedulerTest, MicrotasksQueuedByATimerRunBeforeTheNextTimer) {
    QtScheduler scheduler;
    QStringList log;
    // Two timers due together: what the first one queues runs before the second one fires.
    scheduler.startTimer(Milliseconds(1), [&] {
        log.append(QStringLiteral("first timer"));
        scheduler.scheduleMicrotask([&] { log.append(QStringLiteral("its microtask")); });
    });
    scheduler.startTimer(Milliseconds(1), [&] { log.append(QStringLiteral("second timer")); });
    // Both are due by the time the loop first looks at them.
    QThread::msleep(5);
    spinUntil([&] { return log.size() == 3; });
    EXPECT_EQ(log, (QStringList{QStringLiteral("first timer"), QStringLiteral("its microtask"),
                                QStringLiteral("second timer")}));
}

Future<void> resumeAndLog(Future<int> reply, QStringList* log, QEventLoop* loop) {
    const int value = co_await reply;
    log->append(QStringLiteral("resumed %1").arg(value));
    loop->quit();
}

// A menu or a dialog opened from a continuation runs a nested loop until it closes: work that
// completes meanwhile must go on, in order, or every future freezes until the user closes it.
TEST(QtSchedulerTest, MicrotasksRunInOrderInsideANestedEventLoop) {
    QtScheduler scheduler;
    QStringList log;
    QEventLoop nested;
    Promise<int> reply;
    auto waiter = resumeAndLog(reply.future(), &log, &nested);
    bool finished = false;
    scheduler.scheduleMicrotask([&] {
        log.append(QStringLiteral("menu opens"));
        QTimer::singleShot(0, [&] {
            log.append(QStringLiteral("event"));
            reply.complete(7);
        });
        // Only a failure would need this: the waiter quits the loop.
        QTimer::singleShot(30000, &nested, &QEventLoop::quit);
        nested.exec();
        log.append(QStringLiteral("menu closed"));
        finished = true;
    });
    // Queued behind the task that opens the menu: it runs in the nested loop, before the reply.
    scheduler.scheduleMicrotask([&] { log.append(QStringLiteral("queued earlier")); });
    spinUntil([&] { return finished; });
    EXPECT_EQ(log, (QStringList{QStringLiteral("menu opens"), QStringLiteral("queued earlier"), QStringLiteral("event"),
                                QStringLiteral("resumed 7"), QStringLiteral("menu closed")}));
    EXPECT_TRUE(waiter.isCompleted());
}

TEST(QtSchedulerTest, CancelledAndPeriodicTimers) {
    QtScheduler scheduler;
    int ticks = 0;
    bool cancelledFired = false;
    auto cancelled = scheduler.startTimer(Milliseconds(5), [&] { cancelledFired = true; });
    cancelled.cancel();
    TimerHandle periodic;
    periodic = scheduler.startPeriodicTimer(Milliseconds(5), [&] {
        if (++ticks == 3) {
            periodic.cancel();
        }
    });
    spinUntil([&] { return ticks == 3; });
    // Timers fire in the order they are due: once a later one has, the cancelled one and a
    // fourth tick would have too.
    auto settle = delay(Milliseconds(20));
    spinUntil([&] { return settle.isCompleted(); });
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(cancelledFired);
    EXPECT_FALSE(periodic.isActive());
}

}  // namespace
}  // namespace quorbel
