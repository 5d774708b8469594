#include "foundation/files/file_operations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorbel {
namespace {

// Learner data is private to the learner: the base-directory convention creates data folders 0700,
// and the files in them get no access for group and others either.
constexpr mode_t kNewFileMode = 0600;
constexpr mode_t kNewFolderMode = 0700;
constexpr mode_t kOwnerBits = 0700;

QString absolutePath(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Holds the lock of one path, and of that path alone, for as long as it lives. Two paths never
// share a lock: a write held up in the kernel (a diagnostic file on a disk that does not answer)
// must not hold up the learner's own files. A path's lock exists while someone holds or waits
// for it.
class PathLock {
public:
    explicit PathLock(const QString& path) : key_(absolutePath(path)) {
        {
            Table& table = PathLock::table();
            std::lock_guard guard(table.lock);
            std::unique_ptr<Entry>& entry = table.entries[key_];
            if (!entry) {
                entry = std::make_unique<Entry>();
            }
            ++entry->users;
            entry_ = entry.get();
        }
        entry_->mutex.lock();
    }
    PathLock(const PathLock&) = delete;
    PathLock& operator=(const PathLock&) = delete;
    ~PathLock() {
        entry_->mutex.unlock();
        Table& table = PathLock::table();
        std::lock_guard guard(table.lock);
        if (--entry_->users == 0) {
            table.entries.erase(key_);
        }
    }

private:
    struct Entry {
        std::mutex mutex;
        int users = 0;
    };
    struct KeyHash {
        std::size_t operator()(const QString& key) const { return qHash(key); }
    };
    struct Table {
        std::mutex lock;
        std::unordered_map<QString, std::unique_ptr<Entry>, KeyHash> entries;
    };
    // Never destroyed: a thread may still write while the program ends.
    static Table& table() {
        static Table* const table = new Table;
        return *table;
    }

    QString key_;
    Entry* entry_ = nullptr;
};

// A file descriptor closed on every path out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    // Closes now, reporting the error a close may reveal (a delayed write failure).
    int close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

int openFile(const QByteArray& path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path.constData(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Writes all of `bytes`; 0 or the error.
int writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

int syncFile(int fd) {
    return ::fsync(fd) == 0 ? 0 : errno;
}

// Flushes a folder so that a rename inside it survives a crash. File systems that cannot sync a
// folder say so with EINVAL; there is nothing more to do on them.
void syncFolder(const QString& folder) {
    FileDescriptor fd(openFile(QFile::encodeName(folder), O_RDONLY | O_DIRECTORY));
    if (fd.get() < 0) {
        const int error = errno;
        throw FileSystemError(QStringLiteral("Cannot open folder"), folder, error);
    }
    const int error = syncFile(fd.get());
    if (error != 0 && error != EINVAL && error != ENOTSUP) {
        throw FileSystemError(QStringLiteral("Cannot flush folder"), folder, error);
    }
}

// What stands where a regular file was expected, for the message that refuses it.
QString kindOfNonRegular(mode_t mode) {
    if (S_ISDIR(mode)) {
        return QStringLiteral("a folder");
    }
    if (S_ISFIFO(mode)) {
        return QStringLiteral("a named pipe");
    }
    if (S_ISSOCK(mode)) {
        return QStringLiteral("a socket");
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return QStringLiteral("a device");
    }
    return QStringLiteral("something other than a file");
}

// Opens `path` with O_NONBLOCK, so that a named pipe or a device in a file's place never holds the
// thread in open() (a pipe nobody writes to would, for ever), and refuses anything but a regular
// file, before anything is read or written. -1 with errno set when the open itself fails.
int openRegularFile(const QString& path, const QByteArray& encoded, int flags, const QString& action,
                    mode_t mode = 0) {
    const auto refuse = [&](mode_t found) {
        return FileSystemError(
            action + QStringLiteral(": ") + kindOfNonRegular(found) + QStringLiteral(" is in its place"), path);
    };
    struct stat info {};
    const int fd = openFile(encoded, flags | O_NONBLOCK, mode);
    if (fd < 0) {
        // Some refuse to open at all (a folder for writing, a socket): said the same way.
        const int error = errno;
        if (::stat(encoded.constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
            throw refuse(info.st_mode);
        }
        errno = error;
        return fd;
    }
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        throw FileSystemError(QStringLiteral("Cannot read file status"), path, error);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        throw refuse(info.st_mode);
    }
    return fd;
}

void removeQuietly(const QByteArray& path) {
    ::unlink(path.constData());
}

// Takes group and other access away from an open file that has any; stricter modes stay.
void makePrivate(int fd, mode_t mode, const QString& path) {
    if ((mode & ~kOwnerBits & 07777) == 0) {
        return;
    }
    if (::fchmod(fd, mode & kOwnerBits) != 0) {
        const int error = errno;
        throw FileSystemError(QStringLiteral("Cannot change the permissions of file"), path, error);
    }
}

}  // namespace

void createDirectories(const QString& path) {
    const QString target = absolutePath(path);
    struct stat info {};
    if (::stat(QFile::encodeName(target).constData(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return;
    }
    // Create each missing ancestor in turn, from the root down.
    qsizetype from = 1;
    while (true) {
        const qsizetype slash = target.indexOf(QLatin1Char('/'), from);
        const QString prefix = slash < 0 ? target : target.left(slash);
        const QByteArray encoded = QFile::encodeName(prefix);
        if (::mkdir(encoded.constData(), kNewFolderMode) != 0) {
            const int error = errno;
            if (error != EEXIST) {
                throw FileSystemError(QStringLiteral("Cannot create folder"), prefix, error);
            }
            if (::stat(encoded.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
                throw FileSystemError(QStringLiteral("Cannot create folder"), prefix, ENOTDIR);
            }
        }
        if (slash < 0) {
            return;
        }
        from = slash + 1;
    }
}

std::optional<QByteArray> readFileBytes(const QString& path) {
    FileDescriptor fd(openRegularFile(path, QFile::encodeName(path), O_RDONLY, QStringLiteral("Cannot read file")));
    if (fd.get() < 0) {
        const int error = errno;
        if (error == ENOENT) {
            return std::nullopt;
        }
        throw FileSystemError(QStringLiteral("Cannot open file"), path, error);
    }
    QByteArray content;
    struct stat info {};
    if (::fstat(fd.get(), &info) == 0 && info.st_size > 0) {
        content.reserve(static_cast<qsizetype>(info.st_size));
    }
    char buffer[64 * 1024];
    while (true) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            throw FileSystemError(QStringLiteral("Cannot read file"), path, error);
        }
        if (count == 0) {
            return content;
        }
        content.append(buffer, static_cast<qsizetype>(count));
    }
}

std::optional<QString> entryInAFilesPlace(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    if (S_ISLNK(info.st_mode)) {
        return QStringLiteral("a symbolic link");
    }
    return kindOfNonRegular(info.st_mode);
}

bool isSymbolicLink(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

QString replacementPath(const QString& path) {
    return path + QStringLiteral(".next");
}

namespace {

// Puts `bytes` in place at `path` through "<path>.next", flushed to disk before the rename (see
// replaceFileAtomically); the folder is not flushed.
void replaceThroughNextFile(const QString& path, QByteArrayView bytes) {
    const QString nextPath = replacementPath(path);
    const QByteArray target = QFile::encodeName(path);
    const QByteArray next = QFile::encodeName(nextPath);
    if (isSymbolicLink(path)) {
        throw FileSystemError(QStringLiteral("Cannot replace a symbolic link with a file"), path);
    }

    // A ".next" left by an interrupted earlier save.
    if (::unlink(next.constData()) != 0 && errno != ENOENT) {
        const int error = errno;
        throw FileSystemError(QStringLiteral("Cannot delete file"), nextPath, error);
    }
    FileDescriptor fd(openFile(next, O_WRONLY | O_CREAT | O_EXCL, kNewFileMode));
    if (fd.get() < 0) {
        const int error = errno;
        throw FileSystemError(QStringLiteral("Cannot create file"), nextPath, error);
    }
    try {
        struct stat previous {};
        if (::stat(target.constData(), &previous) == 0 && S_ISREG(previous.st_mode)) {
            // Created 0600; a previous file with a stricter mode keeps it.
            ::fchmod(fd.get(), previous.st_mode & kNewFileMode);
        }
        if (const int error = writeAll(fd.get(), bytes.data(), static_cast<std::size_t>(bytes.size()))) {
            throw FileSystemError(QStringLiteral("Cannot write to file"), nextPath, error);
        }
        if (const int error = syncFile(fd.get())) {
            throw FileSystemError(QStringLiteral("Cannot flush file"), nextPath, error);
        }
        if (const int error = fd.close()) {
            throw FileSystemError(QStringLiteral("Cannot close file"), nextPath, error);
        }
        if (::rename(next.constData(), target.constData()) != 0) {
            const int error = errno;
            throw FileSystemError(QStringLiteral("Cannot rename file to '%1'").arg(path), nextPath, error);
        }
    } catch (...) {
        if (fd.get() >= 0) {
            fd.close();
        }
        removeQuietly(next);
        throw;
    }
}

}  // namespace

FileReplacement replaceFileAtomically(const QString& path, QByteArrayView bytes) {
    const PathLock guard(path);
    replaceThroughNextFile(path, bytes);
    // The new content is in place from here on, whatever the folder flush says.
    FileReplacement replacement;
    try {
        syncFolder(QFileInfo(path).absolutePath());
    } catch (const FileSystemError&) {
        replacement.folderFlushFailure = std::current_exception();
    }
    return replacement;
}

void replaceDiagnosticFile(const QString& path, QByteArrayView bytes) {
    const PathLock guard(path);
    replaceThroughNextFile(path, bytes);
}

QString previousJournalPath(const QString& path) {
    return path + QStringLiteral(".1");
}

void appendLine(const QString& path, const QByteArray& line, qint64 rotateAtBytes) {
    if (line.contains('\n')) {
        throw ArgumentError(QStringLiteral("line"), QStringLiteral("must not contain a line feed"));
    }
    const PathLock guard(path);
    const QByteArray encoded = QFile::encodeName(path);
    if (rotateAtBytes > 0) {
        struct stat current {};
        if (::stat(encoded.constData(), &current) == 0 && current.st_size > 0 &&
            current.st_size + line.size() + 1 > rotateAtBytes) {
            const QString previous = previousJournalPath(path);
            if (::rename(encoded.constData(), QFile::encodeName(previous).constData()) != 0) {
                const int error = errno;
                throw FileSystemError(QStringLiteral("Cannot rotate file"), path, error);
            }
        }
    }
    FileDescriptor fd(openRegularFile(path, encoded, O_RDWR | O_APPEND | O_CREAT,
                                      QStringLiteral("Cannot append to file"), kNewFileMode));
    if (fd.get() < 0) {
        const int error = errno;
        throw FileSystemError(QStringLiteral("Cannot open file"), path, error);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        const int error = errno;
        throw FileSystemError(QStringLiteral("Cannot read file status"), path, error);
    }
    makePrivate(fd.get(), info.st_mode, path);
    const off_t sizeBefore = info.st_size;
    QByteArray record;
    record.reserve(line.size() + 2);
    if (sizeBefore > 0) {
        char last = '\n';
        if (::pread(fd.get(), &last, 1, sizeBefore - 1) == 1 && last != '\n') {
            record.append('\n');
        }
    }
    record.append(line);
    record.append('\n');
    // One write call, so that with O_APPEND the record lands in one piece.
    if (const int error = writeAll(fd.get(), record.constData(), static_cast<std::size_t>(record.size()))) {
        // Take back whatever part of the record reached the file.
        (void)::ftruncate(fd.get(), sizeBefore);
        throw FileSystemError(QStringLiteral("Cannot write to file"), path, error);
    }
    if (::fdatasync(fd.get()) != 0) {
        const int error = errno;
        throw FileSystemError(QStringLiteral("Cannot flush file"), path, error);
    }
    if (const int error = fd.close()) {
        throw FileSystemError(QStringLiteral("Cannot close file"), path, error);
    }
}

void createFileIfMissing(const QString& path) {
    // Opened for reading only: nothing is written, and a named pipe in the file's place opens
    // without a writer at the other end (for writing, it would refuse to open without a reader).
    FileDescriptor fd(openRegularFile(path, QFile::encodeName(path), O_RDONLY | O_CREAT,
                                      QStringLiteral("Cannot create file"), kNewFileMode));
    if (fd.get() < 0) {
        const int error = errno;
        throw FileSystemError(QStringLiteral("Cannot create file"), path, error);
    }
    if (const int error = fd.close()) {
        throw FileSystemError(QStringLiteral("Cannot close file"), path, error);
    }
}

}  // namespace quorbel
