#include "host/data_folder_lock.h"

#include "foundation/errors/errors.h"
#include "foundation/files/file_operations.h"

#include <QDir>

namespace quorbel {

DataFolderLock::DataFolderLock(QString path) : path_(std::move(path)), file_(path_) {
    // A lock is never stale while its program runs, however long the run: only a lock whose
    // program is gone is taken over (QLockFile checks the process id and the host name).
    file_.setStaleLockTime(0);
}

DataFolderLock::~DataFolderLock() {
    release();
}

void DataFolderLock::release() {
    if (file_.isLocked()) {
        file_.unlock();
    }
}

DataFolderLock::Claim DataFolderLock::claim(const QString& folder, std::chrono::milliseconds wait) {
    try {
        createDirectories(folder);
    } catch (const Failure& failure) {
        return {nullptr, QStringLiteral("Quorbel cannot use its data folder %1: %2").arg(folder, failure.text())};
    }
    std::unique_ptr<DataFolderLock> lock(new DataFolderLock(QDir(folder).filePath(fileName)));
    if (lock->file_.tryLock(static_cast<int>(wait.count()))) {
        return {std::move(lock), QString()};
    }
    switch (lock->file_.error()) {
    case QLockFile::LockFailedError: {
        qint64 pid = 0;
        QString host;
        QString application;
        lock->file_.getLockInfo(&pid, &host, &application);
        return {nullptr, QStringLiteral("Quorbel is already running with the data folder %1 (process %2); "
                                        "close it before starting Quorbel again.")
                             .arg(folder)
                             .arg(pid)};
    }
    case QLockFile::PermissionError:
        return {nullptr, QStringLiteral("Quorbel cannot lock its data folder %1: permission denied.").arg(folder)};
    default:
        return {nullptr, QStringLiteral("Quorbel cannot lock its data folder %1.").arg(folder)};
    }
}

}  // namespace quorbel
