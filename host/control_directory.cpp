/*
 * Turns a folder path into a held descriptor and does each file operation with system calls
 * relative to that descriptor. open() is the way in: it checks the path, opens the folder and
 * stores the descriptor in a Handle that copies share. The three read methods go through
 * openForReading, which checks the name and the file type, while the others check the name
 * themselves before their first system call. Apart from the shared descriptor and the path text
 * nothing is kept between calls, so each one opens its file afresh and closes it before returning.
 */
#include "host/control_directory.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorbel {

// Owns one descriptor, of the folder or of a single file, and closes it on every way out of a
// scope. It cannot be copied, because two owners would close the same number twice, and the second
// close could hit a descriptor opened in the meantime.
struct ControlDirectory::Handle {
    explicit Handle(int descriptor) : fd(descriptor) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    int fd;
};

namespace {

// The caller must have checked the name with isPlainName: openat ignores the folder when given an
// absolute path, and O_NOFOLLOW guards only the last part of a path. `mode` counts only together
// with O_CREAT.
int retryOpenAt(int folder, const QByteArray& name, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::openat(folder, name.constData(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A write may take fewer bytes than asked, so the loop goes on from where it stopped: if 6000 of
// 10000 bytes are taken, the next call starts at byte 6000 with 4000 left. Size zero succeeds
// without a call.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

}  // namespace

ControlDirectory::ControlDirectory(QString path, std::shared_ptr<Handle> handle)
    : path_(std::move(path)), handle_(std::move(handle)) {}

ControlDirectory::Opened ControlDirectory::open(const QString& path, const QString& argument) {
    if (path.isEmpty()) {
        return {std::nullopt, argument + QStringLiteral(" needs the absolute path of an existing folder; the value is empty")};
    }
    if (!QDir::isAbsolutePath(path)) {
        return {std::nullopt,
                argument + QStringLiteral(" needs the absolute path of an existing folder, got the relative path ") +
                    quoted(path)};
    }
    const QByteArray encoded = QFile::encodeName(path);
    // lstat looks at the entry itself, so a link can be told apart and refused with its own
    // sentence.
    struct stat info {};
    if (::lstat(encoded.constData(), &info) != 0) {
        return {std::nullopt, argument + QStringLiteral(" names the folder ") + quoted(path) +
                                  QStringLiteral(", which does not exist or cannot be reached")};
    }
    if (S_ISLNK(info.st_mode)) {
        return {std::nullopt, argument + QStringLiteral(" names ") + quoted(path) +
                                  QStringLiteral(", which is a symbolic link; give the folder itself")};
    }
    if (!S_ISDIR(info.st_mode)) {
        return {std::nullopt, argument + QStringLiteral(" names ") + quoted(path) + QStringLiteral(", which is not a folder")};
    }
    int fd;
    do {
        // The flags repeat the checks above, since the entry may have been replaced after lstat; a
        // link or a plain file put there by now makes the open fail.
        fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return {std::nullopt, argument + QStringLiteral(" names the folder ") + quoted(path) +
                                  QStringLiteral(", which cannot be opened: ") + QString::fromLocal8Bit(::strerror(errno))};
    }
    // The cleaned path serves only as text, for path() and filePath(): "/tmp/out/" becomes
    // "/tmp/out", so that joining a name gives a single slash. File operations use the descriptor.
    return {ControlDirectory(QDir::cleanPath(path), std::make_shared<Handle>(fd)), QString()};
}

// Only the whole names "." and ".." are refused, so "..data" passes. A null character is refused
// because the system call would stop at it and reach a different, shorter name.
bool ControlDirectory::isPlainName(const QString& name) {
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

QString ControlDirectory::filePath(const QString& name) const { return path_ + QLatin1Char('/') + name; }

namespace {

// Reads `fd` to its end. A file longer than `maxBytes` gives none when `refuseLonger`, or else
// its first `maxBytes`. None when reading fails.
std::optional<QByteArray> readUpTo(int fd, qint64 maxBytes, bool refuseLonger) {
    QByteArray bytes;
    char buffer[8192];
    while (true) {
        // When longer files are refused, the read may go past the limit, which is how an excess
        // shows: with a limit of 10000, 8192 bytes and then 1809 make 10001, and the result is
        // none. Otherwise the second read asks for just 1808 and the next pass returns.
        const qint64 wanted = refuseLonger ? qint64(sizeof buffer) : std::min<qint64>(sizeof buffer, maxBytes - bytes.size());
        if (wanted <= 0) {
            return bytes;
        }
        const ssize_t count = ::read(fd, buffer, static_cast<std::size_t>(wanted));
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (count == 0) {
            return bytes;
        }
        bytes.append(buffer, count);
        if (bytes.size() > maxBytes) {
            return std::nullopt;
        }
    }
}

}  // namespace

std::optional<qint64> ControlDirectory::openForReading(const QString& name, std::optional<Handle>& file) const {
    if (!isPlainName(name)) {
        return std::nullopt;
    }
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a named pipe; the type
    // check below then turns the pipe away.
    const int fd = retryOpenAt(handle_->fd, QFile::encodeName(name), O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    // Handed over before the checks, so the descriptor is closed by the caller's Handle even when
    // the file is refused.
    file.emplace(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return static_cast<qint64>(info.st_size);
}

std::optional<QByteArray> ControlDirectory::readFile(const QString& name, qint64 maxBytes) const {
    std::optional<Handle> file;
    const std::optional<qint64> size = openForReading(name, file);
    if (!size || *size > maxBytes) {
        return std::nullopt;
    }
    // The size check above spares reading a file known to be too long; the limit is applied again
    // here because the file may have grown since.
    return readUpTo(file->fd, maxBytes, true);
}

std::optional<ControlDirectory::FileStart> ControlDirectory::readFileStart(const QString& name, qint64 maxBytes) const {
    std::optional<Handle> file;
    const std::optional<qint64> size = openForReading(name, file);
    if (!size) {
        return std::nullopt;
    }
    std::optional<QByteArray> bytes = readUpTo(file->fd, std::max<qint64>(maxBytes, 0), false);
    if (!bytes) {
        return std::nullopt;
    }
    return FileStart{std::move(*bytes), *size};
}

std::optional<QByteArray> ControlDirectory::readFileRange(const QString& name, qint64 offset, qint64 maxBytes) const {
    std::optional<Handle> file;
    if (offset < 0 || !openForReading(name, file)) {
        return std::nullopt;
    }
    QByteArray bytes(std::max<qint64>(maxBytes, 0), Qt::Uninitialized);
    qint64 filled = 0;
    while (filled < bytes.size()) {
        // pread takes its position explicitly, so a short read continues at offset + filled. With
        // 1000 bytes in the file, offset 950 and a maximum of 100, the first call gives 50, the
        // next gives 0, and the result is cut to 50. An offset at or past the end gives an empty
        // array, not none.
        const ssize_t count = ::pread(file->fd, bytes.data() + filled, static_cast<std::size_t>(bytes.size() - filled),
                                      static_cast<off_t>(offset + filled));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return std::nullopt;
        }
        if (count == 0) {
            break;
        }
        filled += count;
    }
    bytes.truncate(filled);
    return bytes;
}

bool ControlDirectory::writeFile(const QString& name, QByteArrayView bytes) const {
    if (!isPlainName(name)) {
        return false;
    }
    const QByteArray encoded = QFile::encodeName(name);
    // Made anew, so that a link or a file of someone else's left under the name is never written through.
    if (::unlinkat(handle_->fd, encoded.constData(), 0) != 0 && errno != ENOENT) {
        return false;
    }
    // O_EXCL makes the open fail if an entry has appeared under the name since the removal, so
    // only a file created here is written.
    const int fd = retryOpenAt(handle_->fd, encoded, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        return false;
    }
    Handle file(fd);
    // A failed write or flush takes the partial file away again; the earlier content is already
    // gone by then.
    if (!writeAll(fd, bytes.data(), static_cast<std::size_t>(bytes.size())) || ::fsync(fd) != 0) {
        ::unlinkat(handle_->fd, encoded.constData(), 0);
        return false;
    }
    return true;
}

bool ControlDirectory::appendLine(const QString& name, const QByteArray& line) const {
    // A line feed inside the text would turn one record into two.
    if (!isPlainName(name) || line.contains('\n')) {
        return false;
    }
    // Without O_NONBLOCK a named pipe in the file's place would hold the open until a reader came.
    const int fd = retryOpenAt(handle_->fd, QFile::encodeName(name), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK, 0600);
    if (fd < 0) {
        return false;
    }
    const Handle file(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    // Joined first, so that text and line feed go out together and O_APPEND places them at the
    // current end of the file.
    const QByteArray whole = line + '\n';
    return writeAll(fd, whole.constData(), static_cast<std::size_t>(whole.size()));
}

bool ControlDirectory::exists(const QString& name) const {
    if (!isPlainName(name)) {
        return false;
    }
    struct stat info {};
    // Without following links, a link whose target is missing still counts as existing.
    return ::fstatat(handle_->fd, QFile::encodeName(name).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool ControlDirectory::remove(const QString& name) const {
    if (!isPlainName(name)) {
        return false;
    }
    // With flags 0 a folder is not removed and the result is false; so it is for a missing entry.
    return ::unlinkat(handle_->fd, QFile::encodeName(name).constData(), 0) == 0;
}

bool ControlDirectory::rename(const QString& from, const QString& to) const {
    if (!isPlainName(from) || !isPlainName(to)) {
        return false;
    }
    // Both names are resolved against the held folder, so the entry cannot leave it.
    return ::renameat(handle_->fd, QFile::encodeName(from).constData(), handle_->fd, QFile::encodeName(to).constData()) ==
           0;
}

}  // namespace quorbel
