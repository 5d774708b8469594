/*
 * Replaces a file's whole content, one write at a time per path. Each write chains itself behind
 * the last one registered for the same file, even when that came from another writer object,
 * because the table is shared by the process. The table and the counter have no lock, so writes
 * and their completions must run on one thread.
 */
#include "product/services/diagnostics/single_object_file_writer.h"

#include "foundation/files/diagnostic_writes.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/file_write_queue.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <cstdint>
#include <optional>

namespace quorbel {

namespace {

// The last write asked for on each path, until it has ended.
struct LastWrite {
    std::uint64_t number = 0;
    Future<void> done;
};

QHash<QString, LastWrite>& lastWrites() {
    static QHash<QString, LastWrite> writes;
    return writes;
}

// One key per file, however its path is spelled.
QString fileKey(const QString& path) {
    // With /a as the working folder, "b/../c.json" and "c.json" both give "/a/c.json", so they
    // share one chain.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

Future<void> writeAfter(std::optional<Future<void>> previous, QString path, QByteArray content,
                        SingleObjectFileWriter::ReplaceStep replaceStep) {
    if (previous) {
        try {
            co_await *previous;
        } catch (...) {
            // That write's caller sees its failure; this write goes ahead.
        }
    }
    const QString folder = QFileInfo(path).absolutePath();
    const Future<void> folderMade = DiagnosticWriteQueue::shared().run<void>([folder]() { createDirectories(folder); });
    // The folder must exist before the replace step runs; if creating it fails, the exception ends
    // this write and the step is not called.
    co_await folderMade;
    co_await replaceStep(path, content);
}

}  // namespace

SingleObjectFileWriter::ReplaceStep SingleObjectFileWriter::atomicReplaceStep() {
    return [](const QString& path, const QByteArray& content) { return replaceDiagnosticFileAsync(path, content); };
}

SingleObjectFileWriter::SingleObjectFileWriter(QString path, ReplaceStep replaceStep)
    : path_(std::move(path)), replaceStep_(std::move(replaceStep)) {}

Future<void> SingleObjectFileWriter::write(QByteArray content) const {
    static std::uint64_t writesAsked = 0;
    const QString key = fileKey(path_);
    const std::uint64_t number = ++writesAsked;
    std::optional<Future<void>> previous;
    if (const auto found = lastWrites().constFind(key); found != lastWrites().constEnd()) {
        previous = found->done;
    }
    Future<void> done = writeAfter(std::move(previous), path_, std::move(content), replaceStep_);
    // Registered before the callback is attached, so a callback that runs at once still finds the
    // entry to remove.
    lastWrites().insert(key, LastWrite{number, done});
    done.onComplete([key, number](std::exception_ptr, const detail::Unit*) {
        const auto found = lastWrites().find(key);
        // Only the newest write may remove the entry. If write 2 was registered while write 1 ran,
        // the end of write 1 finds number 2 and leaves it, so write 3 still waits for write 2.
        if (found != lastWrites().end() && found->number == number) {
            lastWrites().erase(found);
        }
    });
    return done;
}

Future<void> SingleObjectFileWriter::writeJson(const Json& object) const {
    QByteArray content;
    try {
        content = writeJsonBytes(object);
    } catch (...) {
        return makeFailedFuture<void>(std::current_exception());
    }
    return write(std::move(content));
}

}  // namespace quorbel
