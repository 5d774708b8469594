// Diagnostic files are written from the loop, but the loop never touches the disk for them: the
// folder, the file and every line are made on a file thread (the learner's files' or the
// diagnostics'). Shown by holding those threads: while they are held, nothing of the write exists
// yet.
#include "foundation/async/background_work.h"
#include "foundation/async/virtual_scheduler.h"
#include "foundation/files/diagnostic_writes.h"
#include "foundation/files/file_operations.h"
#include "product/models/external_capability_failure.h"
#include "product/reporting/product_error_journal.h"
#include "product/services/diagnostics/diagnostic_journal.h"
#include "product/services/diagnostics/single_object_file_writer.h"
#include "product/services/speech_input/speech_recognition_failure_diagnostics.h"
#include "tests/support/async_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <future>

namespace quorbel {
namespace {

using test::settle;

class DiagnosticFilesOffTheLoopTest : public ::testing::Test {
protected:
    // Holds the file threads until release() (or the end of the test).
    void holdFileThreads() {
        held_ = runInBackground<void>(BackgroundQueue::files(), [gate = gate_]() { gate->wait(); });
        DiagnosticWriteQueue::shared().queue([gate = gate_]() { gate->wait(); });
    }
    void release() {
        if (!released_) {
            released_ = true;
            opened_.set_value();
        }
    }
    void TearDown() override { release(); }

    VirtualScheduler scheduler;
    QTemporaryDir folder;

private:
    std::promise<void> opened_;
    std::shared_ptr<std::shared_future<void>> gate_ = std::make_shared<std::shared_future<void>>(opened_.get_future().share());
    bool released_ = false;
    Future<void> held_;
};

TEST_F(DiagnosticFilesOffTheLoopTest, FoldersFilesAndLinesAreMadeOnTheFileThread) {
    struct Case {
        const char* name;
        const char* file;
        std::function<Future<void>(const QString& path)> write;
    };
    const std::vector<Case> cases{
        {"diagnostic journal", "a/transcripts.jsonl",
         [](const QString& path) { return DiagnosticJournal(path).append(Json::object({{"n", 1}})); }},
        {"error journal opened", "b/unhandled-ui-errors.jsonl",
         [](const QString& path) { return ProductErrorJournal::openAt(path).then([](const auto&) {}); }},
        {"single-object file", "c/profile.json",
         [](const QString& path) { return SingleObjectFileWriter(path).writeJson(Json::object({{"n", 1}})); }},
        {"speech recognition failures", "d/speech.jsonl",
         [](const QString& path) {
             auto store = std::make_shared<FileSpeechRecognitionFailureDiagnosticStore>(path);
             return store
                 ->save(SpeechRecognitionFailureDiagnostic::fromCapabilityFailure(
                     ExternalCapabilityFailure(QStringLiteral("speech_recognition_unavailable")), QStringLiteral("start")))
                 .then([store]() {});
         }},
    };
    holdFileThreads();
    std::vector<Future<void>> writes;
    for (const Case& c : cases) {
        // Each write is queued by the call itself (the scheduler is not run: it would wait for the
        // held thread).
        writes.push_back(c.write(folder.filePath(QString::fromLatin1(c.file))));
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(folder.filePath(QString::fromLatin1(c.file))).absolutePath())) << c.name;
    }
    release();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        settle(scheduler, writes[i]);
        EXPECT_TRUE(QFileInfo::exists(folder.filePath(QString::fromLatin1(cases[i].file))));
    }
}

}  // namespace
}  // namespace quorbel
