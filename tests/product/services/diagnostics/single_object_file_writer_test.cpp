/*
 * Checks that whole-file replacements of one path run one at a time, in call order, even when they
 * come from different writer objects. A deliberately slow replacement step leaves a gap between
 * writing the temporary file and renaming it, and counts how many steps are inside at once. One
 * test first runs that step without a writer to show that the collision is real, then repeats it
 * through the writer. The rest cover failures, which must reach their own caller and leave the
 * queue usable.
 */
#include "product/services/diagnostics/single_object_file_writer.h"

#include "foundation/async/async_helpers.h"
#include "foundation/async/virtual_scheduler.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/file_system_error.h"
#include "tests/support/async_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>

namespace quorbel {
namespace {

using std::chrono::milliseconds;

QByteArray contentOf(const QString& path) {
    return readFileBytes(path).value_or(QByteArrayLiteral("<missing>"));
}

// A replacement that takes its time between writing "<path>.next" and renaming it, as a write off
// the event loop would, and counts how many run at once.
class SlowReplacement {
public:
    // The returned step holds a pointer to this object, so the object must outlive every write
    // that uses it.
    SingleObjectFileWriter::ReplaceStep step() {
        return [this](const QString& path, const QByteArray& content) { return replace(path, content); };
    }

    // Both arguments are taken by value because the coroutine goes on after its caller's
    // temporaries are gone. Each way out lowers running, so the count returns to 0 after a failure
    // too.
    Future<void> replace(QString path, QByteArray content) {
        ++running;
        maxRunning = std::max(maxRunning, running);
        // This content stands for a write that fails before it touches the disk. The exception
        // ends up in the returned future.
        if (content == "fail") {
            --running;
            throw FileSystemError(QStringLiteral("Cannot write to file"), replacementPath(path), 28);
        }
        QFile next(replacementPath(path));
        if (!next.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            --running;
            throw FileSystemError(QStringLiteral("Cannot create file"), replacementPath(path));
        }
        // Half the text is flushed before the wait, so an overlapping step would meet a partly
        // written file. For {"save":1}, which is 10 bytes, that is the first 5.
        next.write(content.left(content.size() / 2));
        next.flush();
        co_await delay(milliseconds(10));
        next.write(content.mid(content.size() / 2));
        next.close();
        // The rename is the moment the target changes; until then a reader of the target sees the
        // previous content.
        const bool renamed =
            std::rename(QFile::encodeName(replacementPath(path)).constData(), QFile::encodeName(path).constData()) == 0;
        // Lowered only after the rename, so the counted span covers the whole use of the temporary
        // file.
        --running;
        if (!renamed) {
            throw FileSystemError(QStringLiteral("Cannot rename file"), replacementPath(path));
        }
    }

    int running = 0;
    int maxRunning = 0;
};

class SingleObjectFileWriterTest : public ::testing::Test {
protected:
    QString pathOf(const char* relative) const { return folder.filePath(QString::fromLatin1(relative)); }

    VirtualScheduler scheduler;
    QTemporaryDir folder;
};

TEST_F(SingleObjectFileWriterTest, TheFileHoldsTheLastObjectAndNoNextFileStays) {
    // Neither of the two parent folders exists, so the writer has to create them.
    const SingleObjectFileWriter writer(pathOf("missing/folder/diagnostic.json"));
    const auto first = writer.writeJson(Json{{"event", "first"}});
    // Queued before the first write is settled, so the final content depends on the writer keeping
    // call order.
    const auto second = writer.writeJson(Json{{"event", "second"}});
    test::settle(scheduler, first);
    test::settle(scheduler, second);
    EXPECT_EQ(contentOf(writer.path()), R"({"event":"second"})");
    EXPECT_FALSE(QFile::exists(replacementPath(writer.path())));
}

TEST_F(SingleObjectFileWriterTest, OverlappingSavesNeverShareTheNextFile) {
    const QString path = pathOf("diagnostic.json");
    SlowReplacement slow;

    // Without the writer the two replacements overlap: the second truncates the first's ".next",
    // the first renames the second's text into place and the second finds its ".next" gone.
    const auto unserialisedFirst = slow.replace(path, "{\"save\":1}");
    const auto unserialisedSecond = slow.replace(path, "{\"save\":2}");
    // Runs both to their end without rethrowing, since at least one is expected to fail and the
    // test looks at the errors itself.
    scheduler.runUntilIdle();
    EXPECT_EQ(slow.maxRunning, 2);
    EXPECT_TRUE(unserialisedFirst.hasError() || unserialisedSecond.hasError());
    unserialisedFirst.ignore();
    unserialisedSecond.ignore();

    // Clears what the collision left on disk and resets the maximum from 2, so that the checks
    // below can only be met by the writer's own run.
    QFile::remove(path);
    QFile::remove(replacementPath(path));
    slow.maxRunning = 0;
    const SingleObjectFileWriter writer(path, slow.step());
    const auto first = writer.write("{\"save\":1}");
    const auto second = writer.write("{\"save\":2}");
    EXPECT_NO_THROW(test::settle(scheduler, first));
    EXPECT_NO_THROW(test::settle(scheduler, second));
    EXPECT_EQ(slow.maxRunning, 1);
    EXPECT_EQ(contentOf(path), "{\"save\":2}");
    EXPECT_FALSE(QFile::exists(replacementPath(path)));
}

TEST_F(SingleObjectFileWriterTest, TwoWritersOfOneFileWaitForEachOther) {
    // The folder must exist for the path through "sub/.." to resolve on disk.
    QDir(folder.path()).mkpath(QStringLiteral("sub"));
    SlowReplacement slow;
    const SingleObjectFileWriter plain(pathOf("diagnostic.json"), slow.step());
    // Another spelling of the same file. The turn-taking must therefore depend on the file meant,
    // not on the writer object or the text of its path.
    const SingleObjectFileWriter roundabout(pathOf("sub/../diagnostic.json"), slow.step());
    const auto first = plain.write("{\"by\":\"plain\"}");
    const auto second = roundabout.write("{\"by\":\"roundabout\"}");
    const auto third = plain.write("{\"by\":\"plain again\"}");
    // Only the last write is settled. The two before it must already be complete by then, as each
    // waits for the one ahead of it even across writers.
    test::settle(scheduler, third);
    EXPECT_TRUE(first.isCompleted() && !first.hasError());
    EXPECT_TRUE(second.isCompleted() && !second.hasError());
    EXPECT_EQ(slow.maxRunning, 1);
    EXPECT_EQ(contentOf(plain.path()), "{\"by\":\"plain again\"}");
}

TEST_F(SingleObjectFileWriterTest, AFailedWriteFailsItsOwnCallerOnly) {
    SlowReplacement slow;
    const SingleObjectFileWriter writer(pathOf("diagnostic.json"), slow.step());
    const auto failing = writer.write("fail");
    // Queued behind the failing write, it must still run: an error ends its own write and not the
    // queue.
    const auto next = writer.write("{\"after\":true}");
    EXPECT_THROW(test::settle(scheduler, failing), FileSystemError);
    EXPECT_NO_THROW(test::settle(scheduler, next));
    EXPECT_EQ(contentOf(writer.path()), "{\"after\":true}");

    // A real failure: the target is a folder, so the rename fails and the folder stays.
    QDir(folder.path()).mkpath(QStringLiteral("occupied/file.json"));
    const SingleObjectFileWriter blocked(pathOf("occupied/file.json"));
    EXPECT_THROW(test::settle(scheduler, blocked.writeJson(Json{{"a", 1}})), FileSystemError);
    EXPECT_TRUE(QFileInfo(blocked.path()).isDir());
}

TEST_F(SingleObjectFileWriterTest, AnObjectJsonCannotHoldIsRefusedBeforeAnythingIsWritten) {
    const SingleObjectFileWriter writer(pathOf("diagnostic.json"));
    // JSON has no notation for NaN, so the object is rejected while it is being encoded and the
    // target file is never created.
    EXPECT_THROW(test::settle(scheduler, writer.writeJson(Json{{"value", std::nan("")}})), ArgumentError);
    EXPECT_FALSE(QFile::exists(writer.path()));
}

}  // namespace
}  // namespace quorbel
