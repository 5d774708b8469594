#include "foundation/files/file_write_queue.h"

#include "foundation/async/background_work.h"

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

Future<void> appendLineAsync(const QString& path, QByteArray line) {
    return runInBackground<void>([path, line = std::move(line)]() { appendLine(path, line); });
}

}  // namespace quorbel
