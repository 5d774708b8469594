/*
 * Checks two helpers of the voice step on a virtual scheduler, so no test waits for real time. The
 * queue test holds its first task open with a promise and reads the order of work from a shared
 * log. The scroller test places rows of known height in a real scroll area and moves the clock by
 * hand through one animation.
 */
#include "product/screens/onboarding/voice_sync_queue.h"

#include "foundation/async/virtual_scheduler.h"
#include "foundation/errors/errors.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/support/async_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QStringList>

namespace quorbel {
namespace {

TEST(VoiceSyncQueue, RunsTasksOneAfterAnotherAndSurvivesAFailedLink) {
    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    VoiceSyncQueue queue;
    QStringList log;
    // Keeps the first task unfinished until the test completes it, so a second task that started
    // too early would show in the log.
    Promise<void> firstGate;
    const auto onError = [&](std::exception_ptr error) { log.append(QStringLiteral("rejected ") + failureText(error)); };

    const Future<void> first = queue.enqueue(
        [&]() -> Future<void> {
            log.append(QStringLiteral("first starts"));
            return firstGate.future();
        },
        onError);
    const Future<void> second = queue.enqueue(
        [&]() -> Future<void> {
            log.append(QStringLiteral("second"));
            return makeFailedFuture<void>(std::make_exception_ptr(StateError(QStringLiteral("sync failed"))));
        },
        onError);
    const Future<void> third = queue.enqueue(
        [&]() -> Future<void> {
            log.append(QStringLiteral("third"));
            return makeReadyFuture();
        },
        onError);
    scheduler.runUntilIdle();
    EXPECT_EQ(log, QStringList{QStringLiteral("first starts")}) << "the second waits for the first";

    firstGate.complete();
    test::settle(scheduler, first);
    // The failure reaches the caller's own future and the error callback, yet the third task still
    // runs and nothing is left uncaught.
    EXPECT_THROW(test::settle(scheduler, second), StateError);
    test::settle(scheduler, third);
    EXPECT_EQ(log, (QStringList{QStringLiteral("first starts"), QStringLiteral("second"),
                                QStringLiteral("rejected Bad state: sync failed"), QStringLiteral("third")}));
    EXPECT_TRUE(uncaught.errors().empty());
}

}  // namespace
}  // namespace quorbel

#include "product/screens/onboarding/voice_row_scroll.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quorbel {
namespace {

// The row spans 300 to 340 and the viewport P to P + 200. At P = 100 the two only touch, and
// touching does not count as visible.
TEST(VoiceRowScroller, LeavesAPartlyVisibleRowAndCentresAHiddenOneIn180Ms) {
    // L = 300, V = 200, H = 40: visible while 100 < P < 340.
    EXPECT_FALSE(voiceRowPartlyVisible(300, 100, 200, 40));
    EXPECT_TRUE(voiceRowPartlyVisible(300, 101, 200, 40));
    EXPECT_TRUE(voiceRowPartlyVisible(300, 339, 200, 40));
    EXPECT_FALSE(voiceRowPartlyVisible(300, 340, 200, 40));

    VirtualScheduler scheduler;
    QScrollArea area;
    auto* list = new QWidget();
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    std::vector<QWidget*> rows;
    for (int i = 0; i < 30; ++i) {
        auto* row = new QWidget();
        row->setFixedHeight(40);
        layout->addWidget(row);
        rows.push_back(row);
    }
    area.setWidget(list);
    area.setWidgetResizable(true);
    // The frame is added on both sides so that the viewport itself is 200 high.
    area.resize(300, 200 + 2 * area.frameWidth());
    area.show();
    QApplication::processEvents();
    const int viewport = area.viewport()->height();

    VoiceRowScroller scroller(scheduler);
    scroller.scrollIntoView(&area, rows[3]);  // partly visible (fully, in fact)
    EXPECT_FALSE(scroller.isAnimating());
    scroller.scrollIntoView(&area, rows[20]);  // at 800, wholly below
    // The target is 800 - (200 - 40) / 2 = 720, below the largest offset of 30 * 40 - 200 = 1000,
    // so nothing is clamped.
    EXPECT_TRUE(scroller.isAnimating());
    scheduler.advance(90);
    const int midway = area.verticalScrollBar()->value();
    // Even motion would stand at 360 after 90 of 180 ms; a bound of 400 rules that out.
    EXPECT_GT(midway, 400) << "easing out: more than half the way at half the time";
    scheduler.advance(110);  // the first frame after 180 ms ends it
    EXPECT_FALSE(scroller.isAnimating());
    EXPECT_EQ(area.verticalScrollBar()->value(), 800 - (viewport - 40) / 2);

    scroller.reset(&area);
    EXPECT_EQ(area.verticalScrollBar()->value(), 0);
}

}  // namespace
}  // namespace quorbel
