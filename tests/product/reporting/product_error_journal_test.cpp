/*
 * Checks a journal that appends a JSON line to a file for each recorded error or permission
 * recovery. The tests open it in a temporary folder on a virtual clock, record, settle the
 * returned futures and read the file back as parsed JSON. Two of them pass their own appender to
 * delay or fail a write, which shows how the chain of appends behaves. The writes follow the order
 * of the calls, so a future has to be settled before its line can be expected in the file.
 */
#include "product/reporting/product_error_journal.h"

#include "foundation/async/async_helpers.h"
#include "foundation/async/virtual_scheduler.h"
#include "foundation/files/file_system_error.h"
#include "foundation/json/json.h"
#include "tests/support/async_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace quorbel {
namespace {

using std::chrono::milliseconds;

// The journal takes exceptions as pointers, so the tests can hand one over without throwing it.
std::exception_ptr formatError(const char* message) {
    return std::make_exception_ptr(FormatError(QString::fromUtf8(message)));
}

// Gives each test its own folder, clock and path; open() and lines() both work on that one path.
class ProductErrorJournalTest : public ::testing::Test {
protected:
    ProductErrorJournalTest() {
        // A fixed UTC time, down to 65 ms, lets a test compare the written time stamps exactly.
        scheduler.setNow(QDateTime(QDate(2026, 5, 4), QTime(9, 8, 7, 65), Qt::UTC));
        // The two folders in this path do not exist yet, so opening the journal has to create
        // them.
        path = QDir(folder.path()).filePath(QStringLiteral("data/Quorbel/unhandled-ui-errors.jsonl"));
    }

    // Each call opens the same path, so a second call in a test stands for a later run of the
    // program.
    std::shared_ptr<ProductErrorJournal> open(
        ProductErrorJournal::Appender appender = ProductErrorJournal::fileAppender()) {
        return test::settle(scheduler, ProductErrorJournal::openAt(path, std::move(appender)));
    }

    // Reads from disk, not from the journal, so it sees only what has really been appended. A
    // missing file gives an empty list, the same as an empty one.
    std::vector<Json> lines() const {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        std::vector<Json> result;
        const QByteArray content = file.readAll();
        // Each line has to be closed by its own line break; a half-written last line fails here.
        EXPECT_TRUE(content.isEmpty() || content.endsWith('\n'));
        for (const QByteArray& line : content.split('\n')) {
            // Splitting "a\n" gives "a" and an empty piece, and the empty piece is not JSON.
            if (!line.isEmpty()) {
                result.push_back(parseJson(line));
            }
        }
        return result;
    }

    VirtualScheduler scheduler;
    QTemporaryDir folder;
    QString path;
};

TEST_F(ProductErrorJournalTest, OpensAnEmptyJournalOrKeepsTheExistingOne) {
    open();
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_EQ(QFile(path).size(), 0);
    {
        // The inner block closes the file, which puts the line on disk before the journal is
        // opened again.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("{\"event\":\"earlier\"}\n");
    }
    open();
    // The earlier line is still there: opening again neither empties the file nor adds a line.
    ASSERT_EQ(lines().size(), 1u);
}

TEST_F(ProductErrorJournalTest, CreateUsesTheApplicationDataFolder) {
    const QByteArray previous = qgetenv("QUORBEL_DATA_DIR");
    qputenv("QUORBEL_DATA_DIR", QDir(folder.path()).filePath(QStringLiteral("elsewhere")).toUtf8());
    const auto journal = test::settle(scheduler, ProductErrorJournal::create());
    qputenv("QUORBEL_DATA_DIR", previous);
    // The variable has been put back by now, so this also shows that the path was fixed when the
    // journal was created.
    EXPECT_EQ(journal->filePath(), QDir(folder.path()).filePath(QStringLiteral("elsewhere/unhandled-ui-errors.jsonl")));
    EXPECT_TRUE(QFile::exists(journal->filePath()));
    // These two values stand in error lines until the first setScreen() or setLastPublicAction().
    EXPECT_EQ(journal->screen(), "application_startup");
    EXPECT_EQ(journal->lastPublicAction(), "application_launch");
}

TEST_F(ProductErrorJournalTest, WritesOneLinePerErrorWithWhatWasTrueAtTheCall) {
    const auto journal = open();
    journal->setScreen(QStringLiteral("conversation"));
    journal->setLastPublicAction(QStringLiteral("chat-send"));
    // None of the three futures is settled before the last call, so the lines show whether screen,
    // action and time are taken at the call or at the write.
    auto first = journal->record(formatError("$.turns must be a list"), QStringLiteral("#0 main"),
                                 QStringLiteral("unhandled_exception"));
    journal->setScreen(QStringLiteral("welcome"));
    scheduler.advance(milliseconds(1));
    auto second = journal->recordPermissionRecovery(QStringLiteral("microphone"), QStringLiteral("onboarding"),
                                                    QStringLiteral("microphone"), QStringLiteral("denied"));
    auto third = journal->record(std::make_exception_ptr(std::runtime_error("boom")), QString(),
                                 QStringLiteral("visible_error_widget"));
    test::settle(scheduler, first);
    test::settle(scheduler, second);
    test::settle(scheduler, third);

    const auto written = lines();
    ASSERT_EQ(written.size(), 3u);
    // Comparing the whole text also fixes the order of the keys. The time is 07.065 and the screen
    // "conversation", although both had changed before the write was awaited. The type reads
    // FormatError while the error text begins with FormatException.
    EXPECT_EQ(writeJson(written[0]),
              R"({"occurred_at_utc":"2026-05-04T09:08:07.065Z","event":"unhandled_exception","screen":"conversation",)"
              R"("last_public_action":"chat-send","error_type":"FormatError",)"
              R"("error":"FormatException: $.turns must be a list","stack_trace":"#0 main"})");
    // One millisecond later, hence 07.066. A permission line carries no screen, action or stack
    // trace.
    EXPECT_EQ(writeJson(written[1]),
              R"({"occurred_at_utc":"2026-05-04T09:08:07.066Z","event":"audio_permission_recovery",)"
              R"("category":"microphone","macos_status":"denied","stage":"microphone","source":"onboarding"})");
    EXPECT_EQ(written[2]["screen"], "welcome");
    // A standard C++ exception is filed under the general name "Exception", not under its own
    // type.
    EXPECT_EQ(written[2]["error_type"], "Exception");
    EXPECT_EQ(written[2]["stack_trace"], "");
}

TEST_F(ProductErrorJournalTest, LinesKeepTheOrderOfTheCallsEvenWhenAnAppendIsSlow) {
    int appends = 0;
    const auto journal = open([&appends](const QString& path, const QByteArray& line, bool createFolder) {
        const int number = ++appends;
        // The first append takes a second, the others none.
        return delay(milliseconds(number == 1 ? 1000 : 0)).then([path, line, createFolder]() {
            // Runs after the delay, when the references passed to the appender may be gone; that
            // is why the lambda above captures copies.
            return ProductErrorJournal::fileAppender()(path, line, createFolder);
        });
    });
    auto first = journal->record(formatError("one"), QString(), QStringLiteral("unhandled_exception"));
    auto second = journal->record(formatError("two"), QString(), QStringLiteral("unhandled_exception"));
    // Settles only the second. Its own append has no delay, so without the chain it would be
    // written a second ahead of the first.
    test::settle(scheduler, second);
    // The first is complete without having been settled itself, so the second did wait for it.
    EXPECT_TRUE(first.isCompleted());
    const auto written = lines();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0]["error"], "FormatException: one");
    EXPECT_EQ(written[1]["error"], "FormatException: two");
}

TEST_F(ProductErrorJournalTest, ARemovedFolderComesBackForErrorsButNotForPermissionLines) {
    const auto journal = open();
    // Takes the folder away under an open journal; the next append finds no place for its file.
    ASSERT_TRUE(QDir(QFileInfo(path).absolutePath()).removeRecursively());
    auto permission = journal->recordPermissionRecovery(QStringLiteral("speech_recognition"), QStringLiteral("startup"),
                                                        QStringLiteral("speechRecognition"),
                                                        QStringLiteral("restricted"));
    // A permission line does not create the folder again: its caller gets the failure, and no file
    // appears.
    EXPECT_THROW(test::settle(scheduler, permission), FileSystemError);
    EXPECT_FALSE(QFile::exists(path));
    // Still failed: the chain ended in a failure.
    auto again = journal->recordPermissionRecovery(QStringLiteral("microphone"), QStringLiteral("startup"),
                                                   QStringLiteral("microphone"), QStringLiteral("denied"));
    EXPECT_THROW(test::settle(scheduler, again), FileSystemError);

    // An error line goes on after the failed chain and brings the folder back. From then on
    // permission lines succeed again, so two lines are expected, error first.
    test::settle(scheduler, journal->record(formatError("back"), QString(), QStringLiteral("unhandled_exception")));
    test::settle(scheduler, journal->recordPermissionRecovery(QStringLiteral("microphone"), QStringLiteral("startup"),
                                                              QStringLiteral("microphone"), QStringLiteral("denied")));
    const auto written = lines();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0]["event"], "unhandled_exception");
    EXPECT_EQ(written[1]["event"], "audio_permission_recovery");
}

TEST_F(ProductErrorJournalTest, AFailedAppendDoesNotStopTheNextErrorLine) {
    bool failNext = true;
    const auto journal = open([&failNext](const QString& path, const QByteArray& line, bool createFolder) {
        // The exchange returns the old value and leaves false: the first append fails, the second
        // goes to the file.
        if (std::exchange(failNext, false)) {
            return makeFailedFuture<void>(std::make_exception_ptr(FileSystemError(QStringLiteral("Disk full"), path)));
        }
        return ProductErrorJournal::fileAppender()(path, line, createFolder);
    });
    auto lost = journal->record(formatError("lost"), QString(), QStringLiteral("unhandled_exception"));
    // Recorded before the first is settled, so it is already waiting behind the append that fails.
    auto kept = journal->record(formatError("kept"), QString(), QStringLiteral("unhandled_exception"));
    // The failure goes to the caller whose line was lost, and the next caller's future completes
    // normally.
    EXPECT_THROW(test::settle(scheduler, lost), FileSystemError);
    test::settle(scheduler, kept);
    const auto written = lines();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0]["error"], "FormatException: kept");
}

}  // namespace
}  // namespace quorbel
