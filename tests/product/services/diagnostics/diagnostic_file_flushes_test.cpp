// The diagnostic files are flushed to disk once per write and are written apart from the learner's
// own files: on a slow disk a diagnostic costs one wait, and one that does not end holds up no save
// of the learner's state.
#include "foundation/async/virtual_scheduler.h"
#include "foundation/files/file_operations.h"
#include "product/services/diagnostics/diagnostic_journal.h"
#include "product/services/diagnostics/single_object_file_writer.h"
#include "product/state/application_state_store.h"
#include "tests/support/async_test_support.h"
#include "tests/support/disk_flush_watch.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

namespace quorbel {
namespace {

using test::settle;

class DiagnosticFileFlushesTest : public ::testing::Test {
protected:
    VirtualScheduler scheduler;
    QTemporaryDir folder;
};

TEST_F(DiagnosticFileFlushesTest, EachWriteFlushesAsOftenAsItsKindOfFileNeeds) {
    struct Case {
        const char* name;
        const char* file;
        std::function<Future<void>(const QString& path)> write;
        // The flushes, by the end of their path ("folder" for the file's folder).
        std::vector<std::string> flushed;
    };
    const std::vector<Case> cases{
        {"single-object diagnostic", "profile.json",
         [](const QString& path) { return SingleObjectFileWriter(path).writeJson(Json::object({{"n", 1}})); },
         {"/profile.json.next"}},
        {"diagnostic journal", "transcripts.jsonl",
         [](const QString& path) { return DiagnosticJournal(path).append(Json::object({{"n", 1}})); },
         {"/transcripts.jsonl"}},
        {"the learner's state, which must last", "application-data.json",
         [](const QString& path) {
             return ApplicationStateStore::saveApplicationState(path, ApplicationState::empty());
         },
         {"/application-data.json.next", "folder"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QString::fromLatin1(c.file));
        std::vector<std::string> flushed;
        {
            test::RecordedDiskFlushes flushes;
            settle(scheduler, c.write(path));
            for (const auto& flush : flushes.flushes()) {
                flushed.push_back(flush.folder ? "folder" : flush.path.mid(flush.path.lastIndexOf('/')).toStdString());
            }
        }
        EXPECT_EQ(flushed, c.flushed);
        EXPECT_TRUE(QFileInfo::exists(path));
    }
}

TEST_F(DiagnosticFileFlushesTest, ADiagnosticWriteStuckInItsFlushHoldsUpNoSaveOfTheLearnersState) {
    const QString journal = folder.filePath(QStringLiteral("transcripts.jsonl"));
    const QString state = folder.filePath(QStringLiteral("application-data.json"));
    test::RecordedDiskFlushes flushes(QStringLiteral("transcripts.jsonl"));
    const Future<void> appended = DiagnosticJournal(journal).append(Json::object({{"n", 1}}));
    ASSERT_TRUE(flushes.waitUntilHeld());
    const Future<void> saved = ApplicationStateStore::saveApplicationState(state, ApplicationState::empty());
    // The scheduler is not run while the journal is held: it would wait for every write. The save
    // is waited for on the disk; the bound only ends a test that has failed.
    for (int waited = 0; !QFileInfo::exists(state) && waited < 30'000; waited += 5) {
        QThread::msleep(5);
    }
    EXPECT_TRUE(QFileInfo::exists(state)) << "the state's save waits for the diagnostic journal";
    EXPECT_TRUE(flushes.holding()) << "the journal's flush was let go before the state was saved";
    flushes.release();
    settle(scheduler, saved);
    settle(scheduler, appended);
    EXPECT_TRUE(QFileInfo::exists(journal));
}

}  // namespace
}  // namespace quorbel
