#pragma once

#include "foundation/files/file_system_error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <exception>
#include <optional>

namespace quorbel {

// Synchronous file operations on POSIX calls. Every failure is a FileSystemError naming the path
// and the system's error. Writes to one path are serialised process-wide: two writes of the same
// file never interleave, also when they come from different threads.
//
// What they create is private to the user, whatever the umask: folders 0700 (as the base-directory
// convention asks of data folders), files 0600; a file written again loses any access it gave to
// group and others, and a stricter mode stays.

// Creates `path` and any missing ancestors (each new folder 0700); an existing folder is fine and
// keeps its mode, an existing file in the way is an error.
void createDirectories(const QString& path);

// The whole content of a file, or nullopt when it does not exist. Anything but a regular file in
// its place (a folder, a named pipe, a device) is refused with a FileSystemError that says what is
// there, without waiting on it.
std::optional<QByteArray> readFileBytes(const QString& path);

// Whether `path` is a symbolic link (also one whose target is missing).
bool isSymbolicLink(const QString& path);

// What stands at `path` where a regular file belongs, in words ("a folder", "a named pipe", "a
// symbolic link", ...); none when nothing is there or a regular file is. Links are not followed.
std::optional<QString> entryInAFilesPlace(const QString& path);

// The temporary file a replacement is written to: `path` followed by ".next".
QString replacementPath(const QString& path);

// A replacement that took place: the file holds the new content. When the folder could not be
// flushed afterwards, `folderFlushFailure` holds that FileSystemError: the rename is done but may
// not survive a power cut. It is a warning, not a failure of the replacement.
struct FileReplacement {
    std::exception_ptr folderFlushFailure;
};

// Replaces the file at `path` with `bytes` so that, whatever happens, the file holds either its
// previous complete content or the new one, and the new one lasts once this returns (the learner's
// own data): a stale "<path>.next" is deleted, the bytes are written to a new "<path>.next" and
// flushed to disk, that file is renamed over `path`, and the folder is flushed so the rename lasts.
// When a step up to the rename fails, the ".next" file is removed, the target is untouched and the
// failure is thrown; once the rename is done the replacement has happened, and a failed folder
// flush is only reported in the result. The folder must exist. The new file is 0600, or the
// previous file's mode when that is stricter. A symbolic link at `path` is refused
// (FileSystemError) and left as it is: the rename would put a file in the link's place and leave
// the file it points to behind, unchanged.
FileReplacement replaceFileAtomically(const QString& path, QByteArrayView bytes);

// The same for a diagnostic file, flushed to disk once: "<path>.next" is flushed before it is
// renamed, so that the file holds its previous complete content or the new one whatever happens,
// but the folder is not flushed afterwards, so a power cut may take back the latest replacement. A
// diagnostic file is not worth a second wait on a slow disk. Throws as replaceFileAtomically does.
void replaceDiagnosticFile(const QString& path, QByteArrayView bytes);

// The size at which a journal starts a new file (see appendLine): a few megabytes of the newest
// records stay, and the journal never holds more than about twice this on disk.
inline constexpr qint64 kJournalRotationBytes = 4 * 1024 * 1024;

// The journal's previous file: `path` followed by ".1".
QString previousJournalPath(const QString& path);

// Appends `line` and a line feed to the file at `path` (created 0600 when missing; the folder must
// exist; anything but a regular file in its place is refused) and flushes it to disk. The line is
// written whole or not at all. If the file ends in an unfinished line (left by a crash), a line
// feed is written first so the new line stands on its own. `line` must not contain a line feed
// (ArgumentError).
//
// With `rotateAtBytes` above 0 the file is a bounded journal: when the line would take a file that
// already holds lines past that size, the file is first renamed to previousJournalPath(path)
// (replacing the one there) and the line starts a new file. Lines are never split between files.
void appendLine(const QString& path, const QByteArray& line, qint64 rotateAtBytes = 0);

// Creates an empty file at `path` when none exists; an existing file is left as it is, anything
// but a regular file in its place is refused.
void createFileIfMissing(const QString& path);

}  // namespace quorbel
