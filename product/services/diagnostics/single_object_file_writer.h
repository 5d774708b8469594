#pragma once

#include "foundation/async/future.h"
#include "foundation/json/json.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace quorbel {

// Writes a file that always holds one whole object, the latest one (a diagnostic that keeps only
// its last record): the parent folder is created when missing, then the text goes to
// "<path>.next", is flushed and renamed over the file, so a reader finds either the old object or
// the new one, never a mixture. The work is done on the diagnostic thread (DiagnosticWriteQueue).
//
// Writes to one file are serialised for the whole process, whichever writer object asks: a write
// starts only when every earlier write of the same path has ended, successfully or not. Two
// overlapping saves therefore never share the ".next" file (one could otherwise rename the other's
// half-written text into place, or find its ".next" gone), and the file ends with the object of
// the write that was asked for last. Each write's future reports that write's own outcome; a
// failed write does not hold up the next. Used on the event loop only.
class SingleObjectFileWriter {
public:
    // Puts `content` in place at `path` through "<path>.next" (the folder exists by then).
    using ReplaceStep = std::function<Future<void>(const QString& path, const QByteArray& content)>;
    // The diagnostic replacement (replaceDiagnosticFile): written to "<path>.next", flushed to disk
    // once, renamed; the folder is not flushed.
    static ReplaceStep atomicReplaceStep();

    explicit SingleObjectFileWriter(QString path, ReplaceStep replaceStep = atomicReplaceStep());

    const QString& path() const { return path_; }

    // Fails with the folder's or the replacement's failure (FileSystemError).
    Future<void> write(QByteArray content) const;
    // The object as compact JSON text (UTF-8). Fails with ArgumentError for a value JSON cannot
    // hold (a NaN), before anything is written.
    Future<void> writeJson(const Json& object) const;

private:
    QString path_;
    ReplaceStep replaceStep_;
};

}  // namespace quorbel
