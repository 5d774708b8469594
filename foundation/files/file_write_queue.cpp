/*
 * Wraps file operations in closures that run on another thread and hand back futures. Ordinary
 * work goes through runInBackground and diagnostic work through DiagnosticWriteQueue, so order
 * holds within each queue but not between the two. The closures capture the path and bytes by
 * value, because they run after the caller's arguments may be gone.
 */
#include "foundation/files/file_write_queue.h"

#include "foundation/async/background_work.h"
#include "foundation/files/diagnostic_writes.h"

#include <QFileInfo>

namespace quorbel {

Future<void> replaceInBackground(UniqueFunction<FileReplacement()> replace) {
    return runInBackground<FileReplacement>(std::move(replace)).then([](const FileReplacement& replacement) {
        if (replacement.folderFlushFailure) {
            // The file holds the new content, so the write succeeded; that it may not last a power
            // cut is worth knowing, not worth failing for.
            Scheduler::reportUncaughtError(replacement.folderFlushFailure);
        }
    });
}

Future<void> replaceFileAsync(const QString& path, QByteArray bytes) {
    return replaceInBackground([path, bytes = std::move(bytes)]() { return replaceFileAtomically(path, bytes); });
}

namespace {

// Both journal kinds share this closure and differ only in the queue that runs it.
UniqueFunction<void()> journalAppend(const QString& path, QByteArray line, JournalAppend how) {
    return [path, line = std::move(line), how]() {
        // The folder must exist before the line is appended; for /data/logs/a.log it is
        // /data/logs.
        if (how.createFolder) {
            createDirectories(QFileInfo(path).absolutePath());
        }
        appendLine(path, line, how.rotateAtBytes);
    };
}

}  // namespace

Future<void> appendLineAsync(const QString& path, QByteArray line, JournalAppend how) {
    return runInBackground<void>(journalAppend(path, std::move(line), how));
}

Future<void> appendDiagnosticLineAsync(const QString& path, QByteArray line, JournalAppend how) {
    return DiagnosticWriteQueue::shared().run<void>(journalAppend(path, std::move(line), how));
}

Future<void> replaceDiagnosticFileAsync(const QString& path, QByteArray bytes) {
    return DiagnosticWriteQueue::shared().run<void>(
        [path, bytes = std::move(bytes)]() { replaceDiagnosticFile(path, bytes); });
}

Future<void> createDirectoriesAsync(const QString& path) {
    return runInBackground<void>([path]() { createDirectories(path); });
}

}  // namespace quorbel
