#include "product/screens/onboarding/voice_sync_queue.h"

#include "foundation/async/virtual_scheduler.h"
#include "foundation/errors/errors.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/support/async_test_support.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace quorbel {
namespace {

TEST(VoiceSyncQueue, RunsTasksOneAfterAnotherAndSurvivesAFailedLink) {
    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    VoiceSyncQueue queue;
    QStringList log;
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
    EXPECT_THROW(test::settle(scheduler, second), StateError);
    test::settle(scheduler, third);
    EXPECT_EQ(log, (QStringList{QStringLiteral("first starts"), QStringLiteral("second"),
                                QStringLiteral("rejected Bad state: sync failed"), QStringLiteral("third")}));
    EXPECT_TRUE(uncaught.errors().empty());
}

}  // namespace
}  // namespace quorbel
