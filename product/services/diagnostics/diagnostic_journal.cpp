/*
 * Turns a record into bytes before anything is queued, so a value that cannot be serialized comes
 * back as a failed future, never as a throw, and the file is left untouched.
 */
#include "product/services/diagnostics/diagnostic_journal.h"

#include "foundation/files/file_write_queue.h"

namespace quorbel {

DiagnosticJournal::DiagnosticJournal(QString path, qint64 rotateAtBytes)
    : path_(std::move(path)), rotateAtBytes_(rotateAtBytes) {}

Future<void> DiagnosticJournal::append(const Json& object) const {
    QByteArray line;
    try {
        line = writeJsonBytes(object);
    } catch (...) {
        return makeFailedFuture<void>(std::current_exception());
    }
    return appendDiagnosticLineAsync(path_, std::move(line),
                                     JournalAppend{.createFolder = true, .rotateAtBytes = rotateAtBytes_});
}

}  // namespace quorbel
