// The host's diagnostic files are flushed to disk once per write, before their rename, and their
// folder not at all: a diagnostic is not the learner's data, and on a slow disk every flush is a wait.
#include "host/bridges/speech_conflict_recovery_diagnostics.h"
#include "host/bridges/speech_synthesis_trace.h"
#include "host/bridges/voice_catalog_request_diagnostics.h"
#include "host/bridges/voice_selection_diagnostics.h"

#include "foundation/async/virtual_scheduler.h"
#include "foundation/files/diagnostic_writes.h"
#include "foundation/files/file_operations.h"
#include "tests/support/disk_flush_watch.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace quorbel {
namespace {

// Runs four diagnostic writers through one table of cases, each given as a callback that builds
// its writer on a path, records one entry and waits for the write. The loop gives every case a new
// temporary folder, starts recording disk flushes, runs the callback, then checks the recorded
// flushes and the file left behind. The flushes are read right after the callback returns, so a
// callback must not return while its write is pending.
TEST(DiagnosticBridgeFilesTest, EachWriteFlushesTheFileOnceAndNotItsFolder) {
    struct Case {
        const char* name;
        const char* file;
        std::function<void(const QString& path)> write;
    };
    const Case cases[] = {
        {"speech synthesis trace", "speech-synthesis-trace.json",
         [](const QString& path) {
             SpeechSynthesisTrace trace(path);
             trace.record(QStringLiteral("speak_received"));
             trace.flush();
         }},
        {"voice selection", "voice-selection-diagnostics.json",
         [](const QString& path) {
             VoiceSelectionDiagnostics diagnostics(path);
             diagnostics.record(ChannelMap{{"event", "voice_selected"}});
             diagnostics.flush();
         }},
        {"voice catalogue requests", "catalog-diagnostics/run.json",
         [](const QString& path) {
             VoiceCatalogRequestDiagnostics diagnostics(path);
             diagnostics.begin(QStringLiteral("initial"), false);
             diagnostics.flush();
         }},
        {"speech conflict recovery", "speech-conflict-recovery.json",
         [](const QString& path) {
             const SpeechConflictRecoveryDiagnostics diagnostics(path, std::nullopt);
             diagnostics.write({{QStringLiteral("automatic"), {QStringLiteral("success")}}});
             // The wait is on the shared queue here; without it the flush could be counted before
             // it happened.
             DiagnosticWriteQueue::shared().waitUntilWritten();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualScheduler scheduler;
        QTemporaryDir folder;
        // Only composes the path: for "catalog-diagnostics/run.json" the subfolder does not exist
        // yet when the writer gets it.
        const QString path = folder.filePath(QString::fromLatin1(c.file));
        test::RecordedDiskFlushes flushes;
        c.write(path);
        const auto all = flushes.flushes();
        // Fatal, because all[0] below needs an entry; a failure also skips the remaining cases.
        ASSERT_EQ(all.size(), 1u);
        // The flushed name shows the flush came before the rename: for
        // "catalog-diagnostics/run.json" it must end in "/run.json.next".
        EXPECT_TRUE(all[0].path.endsWith(QLatin1Char('/') + QFileInfo(path).fileName() + QStringLiteral(".next")))
            << all[0].path.toStdString();
        EXPECT_FALSE(all[0].folder);
        // Reads the final name, not the ".next" one, so it also proves the rename took place.
        EXPECT_TRUE(readFileBytes(path).has_value());
    }
}

}  // namespace
}  // namespace quorbel
