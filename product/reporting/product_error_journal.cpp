/*
 * Builds one JSON line per call and hands it to an appender, queued behind the line before it.
 * appendChain_ holds the future of the newest append; both record methods pass it to a helper
 * coroutine to wait on, then store the new future there, which keeps the lines in order. The
 * helpers differ in how they treat a failed predecessor: error lines go ahead, permission lines
 * stop. Opening prepares the folder and file in the background before the journal object is made.
 */
#include "product/reporting/product_error_journal.h"

#include "foundation/async/background_work.h"
#include "foundation/files/application_data_directory.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/file_write_queue.h"
#include "foundation/json/json.h"

#include <QDir>
#include <QFileInfo>

namespace quorbel {
namespace {

QString occurredAtUtc() {
    return Scheduler::current().now().toUTC().toString(Qt::ISODateWithMs);
}

// Parameters are taken by value because the caller can return while this still waits; the copies
// also back the references given to the appender.
Future<void> appendAfterAny(Future<void> previous, ProductErrorJournal::Appender appender, QString path,
                            QByteArray line) {
    try {
        co_await previous;
    } catch (...) {
        // The previous line's failure was its own caller's to handle.
    }
    co_await appender(path, line, true);
}

Future<void> appendAfterSuccess(Future<void> previous, ProductErrorJournal::Appender appender, QString path,
                                QByteArray line) {
    co_await previous;
    co_await appender(path, line, false);
}

Future<void> appendWithFileOperations(QString path, QByteArray line, bool createFolder) {
    return appendLineAsync(path, std::move(line), JournalAppend{.createFolder = createFolder});
}

}  // namespace

ProductErrorJournal::Appender ProductErrorJournal::fileAppender() {
    return [](const QString& path, const QByteArray& line, bool createFolder) {
        return appendWithFileOperations(path, line, createFolder);
    };
}

Future<std::shared_ptr<ProductErrorJournal>> ProductErrorJournal::create() {
    const QString folder = applicationDataDirectory();
    co_return co_await openAt(QDir(folder).filePath(kFileName));
}

Future<std::shared_ptr<ProductErrorJournal>> ProductErrorJournal::openAt(QString filePath, Appender appender) {
    // On the file thread: the loop never waits for the disk. (The future is named: see
    // scripts/check_co_await_operands.py.)
    const Future<void> prepared = runInBackground<void>([filePath]() {
        createDirectories(QFileInfo(filePath).absolutePath());
        createFileIfMissing(filePath);
    });
    co_await prepared;
    co_return std::make_shared<ProductErrorJournal>(std::move(filePath), std::move(appender));
}

// The chain starts with a completed future, so the first line has nothing to wait for.
ProductErrorJournal::ProductErrorJournal(QString filePath, Appender appender)
    : filePath_(std::move(filePath)), appender_(std::move(appender)), appendChain_(makeReadyFuture()) {}

Future<void> ProductErrorJournal::record(std::exception_ptr error, const QString& stackTrace, const QString& event) {
    Json line = Json::object();
    line["occurred_at_utc"] = toJsonText(occurredAtUtc());
    line["event"] = toJsonText(event);
    line["screen"] = toJsonText(screen_);
    line["last_public_action"] = toJsonText(lastPublicAction_);
    line["error_type"] = toJsonText(failureTypeName(error));
    line["error"] = toJsonText(failureText(error));
    line["stack_trace"] = toJsonText(stackTrace);
    Future<void> append = appendAfterAny(appendChain_, appender_, filePath_, writeJsonBytes(line));
    // Stored whether or not it will succeed: the next call queues behind this line, and its helper
    // decides what a failure means.
    appendChain_ = append;
    return append;
}

Future<void> ProductErrorJournal::recordPermissionRecovery(const QString& category, const QString& source,
                                                           const QString& stage, const QString& macosStatus) {
    Json line = Json::object();
    line["occurred_at_utc"] = toJsonText(occurredAtUtc());
    line["event"] = "audio_permission_recovery";
    line["category"] = toJsonText(category);
    line["macos_status"] = toJsonText(macosStatus);
    line["stage"] = toJsonText(stage);
    line["source"] = toJsonText(source);
    Future<void> append = appendAfterSuccess(appendChain_, appender_, filePath_, writeJsonBytes(line));
    appendChain_ = append;
    return append;
}

}  // namespace quorbel
