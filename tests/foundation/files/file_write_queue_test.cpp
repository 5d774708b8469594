/*
 * Checks that writes to one path run in the order they were requested, that a failing write fails
 * its own future and leaves the queue usable, and that an error arising after the rename goes to
 * the error hook instead. Writes start as futures, settle() drives them to completion on the
 * fixture's scheduler, and the file's bytes are then read back from a temporary directory.
 */
#include "foundation/async/virtual_scheduler.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/file_write_queue.h"
#include "tests/support/async_test_support.h"
#include "tests/support/failing_folder_flush.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

namespace quorbel {
namespace {

using test::settle;

class FileWriteQueueTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return directory.filePath(name); }

    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    QTemporaryDir directory;
};

// The coroutine keeps its own copy of file across the awaits, but log is borrowed and must outlive
// the returned future. Each version is requested only once the previous one has finished.
Future<void> saveVersions(QString file, int count, QStringList* log) {
    for (int i = 1; i <= count; ++i) {
        co_await replaceFileAsync(file, QByteArray::number(i));
        log->append(QStringLiteral("saved %1").arg(i));
    }
}

TEST_F(FileWriteQueueTest, WritesToOnePathLandInRequestOrder) {
    const QString journal = path(QStringLiteral("journal.jsonl"));
    std::vector<Future<void>> appends;
    for (int i = 0; i < 20; ++i) {
        appends.push_back(appendLineAsync(journal, QByteArray::number(i)));
    }
    for (const auto& append : appends) {
        settle(scheduler, append);
    }
    QByteArray expected;
    for (int i = 0; i < 20; ++i) {
        expected += QByteArray::number(i) + '\n';
    }
    EXPECT_EQ(readFileBytes(journal), expected);

    // Two savers interleaving their awaits still leave the last requested version.
    const QString state = path(QStringLiteral("state.json"));
    QStringList log;
    auto first = saveVersions(state, 3, &log);
    // Versions 2 and 3 are requested only after an await, so they queue behind this write and the
    // file ends at 3, not at final.
    auto second = replaceFileAsync(state, "final");
    settle(scheduler, first);
    settle(scheduler, second);
    EXPECT_EQ(log, (QStringList{QStringLiteral("saved 1"), QStringLiteral("saved 2"), QStringLiteral("saved 3")}));
    EXPECT_EQ(readFileBytes(state), QByteArray("3"));
}

TEST_F(FileWriteQueueTest, AFailedWriteFailsItsFutureAndLaterWritesStillRun) {
    const QString missing = path(QStringLiteral("gone/state.json"));
    EXPECT_THROW(settle(scheduler, replaceFileAsync(missing, "x")), FileSystemError);
    EXPECT_THROW(settle(scheduler, appendLineAsync(path(QStringLiteral("j.jsonl")), "a\nb")), ArgumentError);
    settle(scheduler, appendLineAsync(path(QStringLiteral("j.jsonl")), "ok"));
    EXPECT_EQ(readFileBytes(path(QStringLiteral("j.jsonl"))), QByteArray("ok\n"));
    // An error delivered through its future must not reach the hook as well.
    EXPECT_TRUE(uncaught.errors().empty());
}

TEST_F(FileWriteQueueTest, AFolderFlushFailingAfterTheRenameSucceedsAndReachesTheErrorHook) {
    const QString state = path(QStringLiteral("state.json"));
    settle(scheduler, replaceFileAsync(state, "old"));
    {
        // Stays in scope until settle() returns, so that the flush itself falls within it.
        test::FolderFlushFailure failing;
        settle(scheduler, replaceFileAsync(state, "new"));
    }
    EXPECT_EQ(readFileBytes(state), QByteArray("new"));
    ASSERT_EQ(uncaught.texts().size(), 1u);
    EXPECT_TRUE(uncaught.texts().front().startsWith(QStringLiteral("FileSystemException: Cannot flush folder")))
        << uncaught.texts().front().toStdString();
}

}  // namespace
}  // namespace quorbel
