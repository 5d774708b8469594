#include "product/services/diagnostics/diagnostic_journal.h"

#include "foundation/files/file_operations.h"
#include "foundation/files/file_write_queue.h"

#include <QFileInfo>

namespace quorbel {

DiagnosticJournal::DiagnosticJournal(QString path) : path_(std::move(path)) {}

Future<void> DiagnosticJournal::append(const Json& object) const {
    QByteArray line;
    try {
        line = writeJsonBytes(object);
        createDirectories(QFileInfo(path_).absolutePath());
    } catch (...) {
        return makeFailedFuture<void>(std::current_exception());
    }
    return appendLineAsync(path_, std::move(line));
}

}  // namespace quorbel
