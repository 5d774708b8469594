#pragma once

#include "foundation/async/future.h"

#include <QByteArray>
#include <QString>

namespace quorbel {

// The file writes of loop code, as asynchronous operations. A write runs at the call, whole, under
// its path's lock (see file_operations.h), so writes to one path never interleave and reach the
// file in the order they were requested; the returned future completes with the write's outcome
// (a FileSystemError or ArgumentError on failure) from the microtask queue, like every future.
Future<void> replaceFileAsync(const QString& path, QByteArray bytes);
Future<void> appendLineAsync(const QString& path, QByteArray line);

}  // namespace quorbel
