#pragma once

#include "foundation/async/future.h"
#include "foundation/files/file_operations.h"
#include "foundation/json/json.h"

#include <QString>

namespace quorbel {

// A diagnostic journal in JSON Lines: each record is one JSON object on a line of its own,
// appended and flushed (once) on the diagnostic thread, apart from the learner's own files; the
// file's folder is created there when missing. The journal
// is bounded: past `rotateAtBytes` the file becomes "<path>.1" (replacing the one before) and a new
// file starts. Lines of concurrent writers never interleave (each is written whole, in the order
// asked).
class DiagnosticJournal {
public:
    explicit DiagnosticJournal(QString path, qint64 rotateAtBytes = kJournalRotationBytes);

    const QString& path() const { return path_; }

    // Fails with the folder's or the append's failure (FileSystemError), or ArgumentError for a
    // value JSON cannot hold; nothing is written then.
    Future<void> append(const Json& object) const;

private:
    QString path_;
    qint64 rotateAtBytes_;
};

}  // namespace quorbel
