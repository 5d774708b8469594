#pragma once

#include "foundation/async/future.h"
#include "foundation/async/unique_function.h"
#include "foundation/files/file_operations.h"

#include <QByteArray>
#include <QString>

namespace quorbel {

// The file writes of loop code, as asynchronous operations. A write runs on the background thread
// (see runInBackground), after every file write and read started before it, so writes to one path
// reach the file in the order they were requested and the loop never waits for a disk; the
// returned future completes with the write's outcome (a FileSystemError or ArgumentError on
// failure) from the microtask queue, like every future.
//
// A replacement whose folder flush failed after the rename has happened succeeded: the future
// succeeds and the flush failure goes to the uncaught-error hook (the error journal), from the loop.
Future<void> replaceFileAsync(const QString& path, QByteArray bytes);
// How a journal line is appended: the folder created first when asked, and the file bounded (see
// appendLine; 0 leaves it unbounded).
struct JournalAppend {
    bool createFolder = false;
    qint64 rotateAtBytes = kJournalRotationBytes;
};
Future<void> appendLineAsync(const QString& path, QByteArray line, JournalAppend how = {});

// The same for a diagnostic journal: on the diagnostic thread (DiagnosticWriteQueue), after the
// diagnostic writes queued before it.
Future<void> appendDiagnosticLineAsync(const QString& path, QByteArray line, JournalAppend how = {});

// Replaces a diagnostic file (replaceDiagnosticFile: flushed once, before the rename) on the
// diagnostic thread, after the diagnostic writes queued before it. The folder must exist.
Future<void> replaceDiagnosticFileAsync(const QString& path, QByteArray bytes);

// Creates the folder `path` (and its missing ancestors) on the background thread, after the file
// work queued before it.
Future<void> createDirectoriesAsync(const QString& path);

// The same for a replacement that does more on the background thread first (create the folder,
// produce the bytes): `replace` runs there and ends with replaceFileAtomically's outcome.
Future<void> replaceInBackground(UniqueFunction<FileReplacement()> replace);

}  // namespace quorbel
