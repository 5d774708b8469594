/*
 * Drives the static ProductErrorReporter against a real journal file in a temporary folder and
 * reads that file back as JSON, one object per line. The reporter's state is process-wide, so the
 * fixture resets it before and after each test. openJournal() settles the asynchronous
 * initialize() on a virtual scheduler before errors are recorded, and lines() runs that scheduler
 * until idle so that pending appends are in the file before it is read. An error can go two ways,
 * to the journal and to a quality event sink, and the tests check that a failure of either one
 * does not reach the caller.
 */
#include "product/reporting/product_error_reporter.h"

#include "foundation/async/virtual_scheduler.h"
#include "foundation/json/json.h"
#include "tests/support/async_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace quorbel {
namespace {

class RecordingSink final : public QualityEventSink {
public:
    void report(const QualityEvent& event) override {
        // The event is stored before the throw, so a test can turn fails on and the delivery still
        // counts.
        events.push_back(event);
        if (fails) {
            throw StateError(QStringLiteral("sink down"));
        }
    }
    std::vector<QualityEvent> events;
    bool fails = false;
};

class ProductErrorReporterTest : public ::testing::Test {
protected:
    ProductErrorReporterTest() {
        ProductErrorReporter::resetForNewRun();
        path = QDir(folder.path()).filePath(QStringLiteral("unhandled-ui-errors.jsonl"));
    }
    // The body runs before the members are destroyed, so the reset happens while the scheduler,
    // the folder and the sink still exist.
    ~ProductErrorReporterTest() override { ProductErrorReporter::resetForNewRun(); }

    // Returns void because ASSERT_NE can only leave a void function; a failure ends this helper,
    // not the test that called it.
    void openJournal() {
        // The closure gets its own copy of the path and does not depend on the fixture.
        const QString file = path;
        test::settle(scheduler,
                     ProductErrorReporter::initialize([file]() { return ProductErrorJournal::openAt(file); }));
        ASSERT_NE(ProductErrorReporter::journal(), nullptr);
    }

    // A file that is missing or cannot be opened gives an empty list. The empty piece that split()
    // leaves after the last newline is skipped, as it is not JSON.
    std::vector<Json> lines() {
        scheduler.runUntilIdle();
        QFile file(path);
        std::vector<Json> result;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                if (!line.isEmpty()) {
                    result.push_back(parseJson(line));
                }
            }
        }
        return result;
    }

    static std::exception_ptr stateError() {
        return std::make_exception_ptr(StateError(QStringLiteral("A conversation operation is already active.")));
    }

    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    QTemporaryDir folder;
    QString path;
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

TEST_F(ProductErrorReporterTest, ActionsBeforeTheJournalOpensAreDropped) {
    ProductErrorReporter::setScreen(QStringLiteral("welcome"));
    // With no journal the action is dropped and nullopt comes back, but the screen name is kept:
    // currentScreen() answers "welcome" although the journal line written later does not use it.
    EXPECT_EQ(ProductErrorReporter::setLastPublicAction(QStringLiteral("welcome-start")), std::nullopt);
    EXPECT_EQ(ProductErrorReporter::currentScreen(), "welcome");
    openJournal();
    ProductErrorReporter::record(stateError(), QStringLiteral("trace"));
    const auto written = lines();
    ASSERT_EQ(written.size(), 1u);
    // The journal opened after the screen was shown: it says start-up until the next change.
    EXPECT_EQ(written[0]["screen"], "application_startup");
    EXPECT_EQ(written[0]["last_public_action"], "application_launch");
    EXPECT_EQ(written[0]["error"], "Bad state: A conversation operation is already active.");

    ProductErrorReporter::setScreen(QStringLiteral("conversation"));
    EXPECT_EQ(ProductErrorReporter::setLastPublicAction(QStringLiteral("chat-send")), "chat-send");
    ProductErrorReporter::recordVisibleError(stateError());
    const auto more = lines();
    ASSERT_EQ(more.size(), 2u);
    EXPECT_EQ(more[1]["event"], "visible_error_widget");
    EXPECT_EQ(more[1]["screen"], "conversation");
    EXPECT_EQ(more[1]["last_public_action"], "chat-send");
    // No trace was passed, and the key is still written, with an empty string.
    EXPECT_EQ(more[1]["stack_trace"], "");
}

TEST_F(ProductErrorReporterTest, OnlyUnhandledAndVisibleErrorsSendQualityEvents) {
    openJournal();
    ProductErrorReporter::setQualityEventSink(sink);
    // A handled error gets a journal line, the first of the four counted below, but sends no
    // event.
    ProductErrorReporter::recordHandled(stateError());
    EXPECT_TRUE(sink->events.empty());
    ProductErrorReporter::record(stateError());
    ProductErrorReporter::recordVisibleError(std::make_exception_ptr(FormatError(QStringLiteral("x"))));
    EXPECT_EQ(sink->events, (std::vector<QualityEvent>{
                                QualityEvent(QualityEventKind::unhandledUiError, QStringLiteral("StateError")),
                                QualityEvent(QualityEventKind::unhandledUiError, QStringLiteral("FormatError"))}));
    // A failing sink does not cost the journal line.
    sink->fails = true;
    ProductErrorReporter::record(stateError());
    const auto written = lines();
    // One line each for the handled, the unhandled and the visible error, plus the one recorded
    // while the sink was throwing.
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(written[0]["event"], "voice_settings_open_failed");
    EXPECT_EQ(written[3]["event"], "unhandled_exception");
}

TEST_F(ProductErrorReporterTest, WithoutAJournalErrorsOnlyProduceQualityEvents) {
    ProductErrorReporter::setQualityEventSink(sink);
    const QString blocked = QDir(folder.path()).filePath(QStringLiteral("file-in-the-way"));
    // A regular file now sits where the journal path needs a folder, so the journal cannot be
    // opened below it.
    QFile(blocked).open(QIODevice::WriteOnly);
    test::settle(scheduler, ProductErrorReporter::initialize([blocked]() {
        return ProductErrorJournal::openAt(blocked + QStringLiteral("/unhandled-ui-errors.jsonl"));
    }));
    EXPECT_EQ(ProductErrorReporter::journal(), nullptr);
    ProductErrorReporter::record(stateError());
    test::settle(scheduler, ProductErrorReporter::recordPermissionRecovery(
                                QStringLiteral("microphone"), QStringLiteral("startup"), QStringLiteral("microphone"),
                                QStringLiteral("denied")));
    // The one event comes from record(). The permission recovery sends none and still completes
    // without a journal.
    EXPECT_EQ(sink->events.size(), 1u);
    EXPECT_TRUE(uncaught.errors().empty());
}

// What the reporter prints to the console while it lives.
class ConsoleLines {
public:
    // Qt takes a plain function pointer as handler, so the lambda captures nothing and the lines
    // go to a static list. That list outlives the object and has to be emptied for each new one.
    ConsoleLines() {
        lines().clear();
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& line) {
            lines().push_back(line);
        });
    }
    ~ConsoleLines() { qInstallMessageHandler(previous_); }
    static std::vector<QString>& lines() {
        static std::vector<QString> printed;
        return printed;
    }

private:
    QtMessageHandler previous_;
};

// A journal that cannot be written (a folder in its place, as a full disk fails every line) never
// fails the caller. The console says so once, about the journal, whatever the lines were about,
// and once more only after a line got through in between.
TEST_F(ProductErrorReporterTest, AFailingAppendNeverReachesTheCallerAndIsSaidOnceAboutTheJournal) {
    openJournal();
    ConsoleLines console;
    // The journal opened normally. A folder takes over its path only now, so it is the appends
    // that fail and not initialize().
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("unhandled-ui-errors.jsonl")));  // a folder in the way
    ProductErrorReporter::record(stateError());
    ProductErrorReporter::recordVisibleError(stateError());
    ProductErrorReporter::recordHandled(stateError());
    test::settle(scheduler, ProductErrorReporter::recordPermissionRecovery(
                                QStringLiteral("microphone"), QStringLiteral("startup"), QStringLiteral("microphone"),
                                QStringLiteral("denied")));
    scheduler.runUntilIdle();
    EXPECT_TRUE(uncaught.errors().empty());
    // Four failed writes, one console line.
    ASSERT_EQ(ConsoleLines::lines().size(), 1u);
    const QString said = ConsoleLines::lines().front();
    EXPECT_TRUE(said.startsWith(QStringLiteral("Quorbel: the error journal cannot be written: "))) << said.toStdString();
    EXPECT_TRUE(said.contains(path)) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("UI error"))) << said.toStdString();

    // Freeing the path lets one line through, which makes the message due again: the next failure
    // prints the second console line.
    ASSERT_TRUE(QDir(path).removeRecursively());
    ProductErrorReporter::record(stateError());
    scheduler.runUntilIdle();
    EXPECT_EQ(lines().size(), 1u);
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("unhandled-ui-errors.jsonl")));
    ProductErrorReporter::record(stateError());
    scheduler.runUntilIdle();
    EXPECT_EQ(ConsoleLines::lines().size(), 2u);
}

}  // namespace
}  // namespace quorbel
