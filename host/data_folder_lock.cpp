#include "host/data_folder_lock.h"

#include "foundation/errors/errors.h"
#include "foundation/files/file_operations.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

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

bool DataFolderLock::takeOverUnwrittenLock() {
    // A program that stops between creating the lock file and writing its process id into it
    // leaves a file that names no owner, and QLockFile never counts such a file as stale: without
    // this, the learner could not start Quorbel again until they found and deleted it. The owner
    // of a lock holds a file lock on it for as long as it runs, so a file that names nobody and
    // that nobody holds is left over. A file created a moment ago may still be on its way to
    // being written and locked by a program that is starting, so it is left alone.
    qint64 pid = 0;
    QString host;
    QString application;
    if (file_.getLockInfo(&pid, &host, &application)) {
        return false;
    }
    const QDateTime created = QFileInfo(path_).lastModified();
    if (!created.isValid() || std::chrono::milliseconds(qAbs(created.msecsTo(QDateTime::currentDateTime()))) <
                                  unwrittenLockAge) {
        return false;
    }
    return file_.removeStaleLockFile() && file_.tryLock(0);
}

DataFolderLock::Claim DataFolderLock::claim(const QString& folder, std::chrono::milliseconds wait) {
    try {
        createDirectories(folder);
    } catch (const Failure& failure) {
        return {nullptr, QStringLiteral("Quorbel cannot use its data folder %1: %2").arg(folder, failure.text())};
    }
    const QString lockPath = QDir(folder).filePath(fileName);
    // Only a file can be a lock: anything else in its place would pass for a lock that another
    // program holds (and a named pipe would hold the claim up while its owner is read from it).
    if (const std::optional<QString> inTheWay = entryInAFilesPlace(lockPath)) {
        return {nullptr, QStringLiteral("Quorbel cannot lock its data folder %1: %2 is in the place of its lock file "
                                        "%3. Remove it, then start Quorbel again.")
                             .arg(folder, *inTheWay, lockPath)};
    }
    std::unique_ptr<DataFolderLock> lock(new DataFolderLock(lockPath));
    if (lock->file_.tryLock(static_cast<int>(wait.count()))) {
        return {std::move(lock), QString()};
    }
    if (lock->file_.error() == QLockFile::LockFailedError && lock->takeOverUnwrittenLock()) {
        return {std::move(lock), QString()};
    }
    switch (lock->file_.error()) {
    case QLockFile::LockFailedError: {
        qint64 pid = 0;
        QString host;
        QString application;
        // A lock that names no program is one that a program is still writing.
        const QString process = lock->file_.getLockInfo(&pid, &host, &application) && pid > 0
                                    ? QStringLiteral(" (process %1)").arg(pid)
                                    : QString();
        return {nullptr, QStringLiteral("Quorbel is already running with the data folder %1%2; "
                                        "close it before starting Quorbel again.")
                             .arg(folder, process)};
    }
    case QLockFile::PermissionError:
        return {nullptr, QStringLiteral("Quorbel cannot lock its data folder %1: permission denied.").arg(folder)};
    default:
        return {nullptr, QStringLiteral("Quorbel cannot lock its data folder %1.").arg(folder)};
    }
}

}  // namespace quorbel
