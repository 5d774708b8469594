/*
 * Checks that uniqueEpochMicros returns microseconds since the epoch that keep rising, first
 * against the real system clock and then under a virtual clock that nobody advances.
 */
#include "product/language_model/local_clock.h"

#include "foundation/async/qt_scheduler.h"
#include "foundation/async/virtual_scheduler.h"

#include <gtest/gtest.h>

#include <QThread>

#include <chrono>
#include <cstdint>
#include <vector>

namespace quorbel {
namespace {

// The real clock, read independently of the scheduler, so each id can be bracketed by a reading
// before and one after it.
std::int64_t systemMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Request and operation ids are made of these: microseconds of the real clock, not milliseconds
// with three zeros, and never twice the same.
TEST(LocalClockTest, UniqueEpochMicrosFollowARealMicrosecondClock) {
    QtScheduler scheduler;
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 6; ++i) {
        const std::int64_t before = systemMicros();
        ids.push_back(uniqueEpochMicros());
        const std::int64_t after = systemMicros();
        EXPECT_GE(ids.back(), before);
        // The extra microsecond leaves room for an id that has to run one ahead of the clock to
        // stay distinct.
        EXPECT_LE(ids.back(), after + 1);
        // 1300 is no multiple of 1000, so the samples should not all fall on whole milliseconds.
        QThread::usleep(1300);
    }
    bool finerThanMilliseconds = false;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        finerThanMilliseconds = finerThanMilliseconds || ids[i] % 1000 != 0;
        if (i > 0) {
            EXPECT_GT(ids[i], ids[i - 1]);
        }
    }
    EXPECT_TRUE(finerThanMilliseconds);
}

TEST(LocalClockTest, UniqueEpochMicrosStayStrictlyIncreasingWhenTheClockStandsStill) {
    VirtualScheduler scheduler;
    const std::int64_t first = uniqueEpochMicros();
    const std::int64_t second = uniqueEpochMicros();
    EXPECT_GT(second, first);
    // Checks a lower bound only, so an id may be ahead of the standing clock.
    EXPECT_GE(first, scheduler.nowMs() * 1000);
}

}  // namespace
}  // namespace quorbel
