// A quit waits for the learner's state first, then gives the diagnostic files what is left of its
// bound. A diagnostic write stuck in its flush (a disk that no longer answers for that file) is left
// behind at the bound: it holds up neither the quit, nor the state's save, nor the end of the trace
// that asked for it. The bound runs on the virtual clock.
#include "host/bridges/speech_synthesis_trace.h"
#include "host/host_main.h"

#include "foundation/async/virtual_scheduler.h"
#include "foundation/files/diagnostic_writes.h"
#include "foundation/files/file_operations.h"
#include "product/state/application_state_store.h"
#include "tests/support/disk_flush_watch.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace quorbel {
namespace {

using std::chrono::milliseconds;

TEST(QuitDrainTest, ADiagnosticWriteStuckInItsFlushIsLeftAtTheBoundWithTheStateOnDisk) {
    VirtualScheduler scheduler;
    QTemporaryDir folder;
    const QString statePath = folder.filePath(ApplicationStateStore::defaultFileName);
    const QString tracePath = folder.filePath(SpeechSynthesisTrace::fileName);
    test::RecordedDiskFlushes flushes(SpeechSynthesisTrace::fileName);
    auto trace = std::make_shared<SpeechSynthesisTrace>(tracePath);
    trace->record(QStringLiteral("stop_completed"));
    ASSERT_TRUE(flushes.waitUntilHeld());

    const Future<QuitDrain> drain =
        drainWritesForQuit(ApplicationStateStore::saveApplicationState(statePath, ApplicationState::empty()),
                           milliseconds(1'000));
    scheduler.advance(999);
    EXPECT_FALSE(drain.isCompleted());
    EXPECT_TRUE(readFileBytes(statePath).has_value()) << "the learner's state waits for no diagnostic";
    scheduler.advance(1);
    ASSERT_TRUE(drain.isCompleted());
    EXPECT_TRUE(drain.value().stateWritten);
    EXPECT_FALSE(drain.value().diagnosticsWritten);
    // The bridges go after the drain; the trace's write is left to its thread.
    trace.reset();
    EXPECT_FALSE(readFileBytes(tracePath).has_value());

    // Once the disk answers, the write ends whole, and a quit then waits for nothing.
    flushes.release();
    DiagnosticWriteQueue::shared().waitUntilWritten();
    EXPECT_TRUE(readFileBytes(tracePath).value_or(QByteArray()).contains("stop_completed"));
    const Future<QuitDrain> idle = drainWritesForQuit(makeReadyFuture(), milliseconds(1'000));
    scheduler.advance(0);
    ASSERT_TRUE(idle.isCompleted());
    EXPECT_TRUE(idle.value().stateWritten);
    EXPECT_TRUE(idle.value().diagnosticsWritten);
}

}  // namespace
}  // namespace quorbel
