#include "foundation/files/diagnostic_writes.h"

#include "foundation/async/virtual_scheduler.h"
#include "foundation/files/file_operations.h"
#include "tests/support/disk_flush_watch.h"
#include "tests/support/held_gate.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

namespace quorbel {
namespace {

// A wait for the diagnostic writes never waits longer than it was given, and leaves nothing
// behind: the clock is the scheduler's, and a write held in the kernel keeps no part of the loop.
TEST(DiagnosticWriteQueueTest, AWaitForTheWritesEndsAtItsBoundWhileOneIsHeld) {
    VirtualScheduler scheduler;
    DiagnosticWriteQueue& writes = DiagnosticWriteQueue::shared();
    auto gate = std::make_shared<test::HeldGate>();
    writes.queue([gate]() { gate->wait(); });

    Future<bool> bounded = writes.writtenWithin(Milliseconds(100));
    scheduler.advance(99);
    EXPECT_FALSE(bounded.isCompleted());
    scheduler.advance(1);
    ASSERT_TRUE(bounded.isCompleted());
    EXPECT_FALSE(bounded.value());
    EXPECT_EQ(scheduler.pendingTimerCount(), 0);

    Future<bool> waiting = writes.writtenWithin(Milliseconds(100));
    gate->open();
    writes.waitUntilWritten();
    scheduler.advance(10);
    ASSERT_TRUE(waiting.isCompleted());
    EXPECT_TRUE(waiting.value());
    EXPECT_FALSE(gate->gaveUp());
}

// Documents handed over while a replacement is held in its flush are written once more, and only
// the newest: the file never falls behind by more than one write, however slow the disk.
TEST(LatestDiagnosticFileTest, DocumentsHandedOverDuringAReplacementAreWrittenOnceTheNewest) {
    QTemporaryDir folder;
    const LatestDiagnosticFile file(folder.filePath(QStringLiteral("missing/latest.json")));
    test::RecordedDiskFlushes flushes(QStringLiteral("latest.json"));
    file.write("{\"n\":1}");
    ASSERT_TRUE(flushes.waitUntilHeld());
    for (int n = 2; n <= 6; ++n) {
        file.write(QByteArrayLiteral("{\"n\":") + QByteArray::number(n) + '}');
    }
    flushes.release();
    DiagnosticWriteQueue::shared().waitUntilWritten();

    const auto written = flushes.flushesOf(QStringLiteral("/latest.json.next"));
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].content, "{\"n\":1}");
    EXPECT_EQ(written[1].content, "{\"n\":6}");
    EXPECT_EQ(readFileBytes(file.path()), QByteArray("{\"n\":6}"));
    for (const auto& flush : flushes.flushes()) {
        EXPECT_FALSE(flush.folder) << "a diagnostic file's folder is not flushed: " << flush.path.toStdString();
    }
}

}  // namespace
}  // namespace quorbel
