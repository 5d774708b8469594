#include "foundation/files/file_write_queue.h"

#include "foundation/files/file_operations.h"

namespace quorbel {
namespace {

template <class Operation>
Future<void> runWrite(Operation operation) {
    Promise<void> promise;
    try {
        operation();
    } catch (...) {
        promise.completeError(std::current_exception());
        return promise.future();
    }
    promise.complete();
    return promise.future();
}

}  // namespace

Future<void> replaceFileAsync(const QString& path, QByteArray bytes) {
    return runWrite([&] { replaceFileAtomically(path, bytes); });
}

Future<void> appendLineAsync(const QString& path, QByteArray line) {
    return runWrite([&] { appendLine(path, line); });
}

}  // namespace quorbel
