#pragma once

#include "foundation/files/file_system_error.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace quorbel {

// Synchronous file operations on POSIX calls. Every failure is a FileSystemError naming the path
// and the system's error. Writes to one path are serialised process-wide: two writes of the same
// file never interleave, also when they come from different threads.

// Creates `path` and any missing ancestors; an existing folder is fine, an existing file in the
// way is an error.
void createDirectories(const QString& path);

// The whole content of a file, or nullopt when it does not exist.
std::optional<QByteArray> readFileBytes(const QString& path);

// The temporary file a replacement is written to: `path` followed by ".next".
QString replacementPath(const QString& path);

// Replaces the file at `path` with `bytes` so that, whatever happens, the file holds either its
// previous complete content or the new one: a stale "<path>.next" is deleted, the bytes are written
// to a new "<path>.next" and flushed to disk, that file is renamed over `path`, and the folder is
// flushed so the rename lasts. When a step before the rename fails, the ".next" file is removed
// and the target is untouched; a failure to flush the folder after the rename is reported too (the
// new content is then in place but may not survive a crash). The folder must exist. An existing
// target's permissions are kept.
void replaceFileAtomically(const QString& path, const QByteArray& bytes);

// Appends `line` and a line feed to the file at `path` (created when missing; the folder must
// exist) and flushes it to disk. The line is written whole or not at all. If the file ends in an
// unfinished line (left by a crash), a line feed is written first so the new line stands on its
// own. `line` must not contain a line feed (ArgumentError).
void appendLine(const QString& path, const QByteArray& line);

// Creates an empty file at `path` when none exists; an existing file is left as it is.
void createFileIfMissing(const QString& path);

}  // namespace quorbel
