#pragma once

#include "foundation/async/future.h"
#include "foundation/json/json.h"

#include <QString>

namespace quorbel {

// A diagnostic journal in JSON Lines: each record is one JSON object on a line of its own,
// appended and flushed; the file's folder is created when missing. The file only grows. Lines of
// concurrent writers never interleave (each is written whole, in the order asked).
class DiagnosticJournal {
public:
    explicit DiagnosticJournal(QString path);

    const QString& path() const { return path_; }

    // Fails with the folder's or the append's failure (FileSystemError), or ArgumentError for a
    // value JSON cannot hold; nothing is written then.
    Future<void> append(const Json& object) const;

private:
    QString path_;
};

}  // namespace quorbel
