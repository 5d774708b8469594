/*
 * Compares speech data and libraries on disk with the MD5 sums of a package record and words the
 * first problem found. Both checks get the expected sums from recordedChecksums() and the actual
 * ones from speechFileChecksum(), whose results are shared by the whole process and guarded by a
 * mutex. Without a usable record, the data check stops at presence and size, while the library
 * check falls back on the bounds of the ELF headers. An empty result of problem() means that
 * nothing was found.
 */
#include "host/platform/speech_data_check.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <elf.h>
#include <link.h>
#include <sys/stat.h>

#include <cstring>
#include <mutex>

namespace quorbel {

namespace {

// The digest is read to the file's end and written as lower-case hex, the form recordedChecksums()
// brings its sums to, so the two compare byte by byte.
std::optional<QByteArray> md5Of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file)) {
        return std::nullopt;
    }
    return hash.result().toHex();
}

// All three texts go in through one arg() call, so a path that itself contains %3 is not filled in
// a second time.
QString damagedMessage(const QString& kind, const QString& path, const QString& what,
                       const std::optional<SpeechDataPackage>& package) {
    QString message = QStringLiteral("The %1 %2 is %3.").arg(kind, path, what);
    if (package && !package->repairCommand.isEmpty()) {
        message += QStringLiteral(" Reinstall it to repair it: %1").arg(package->repairCommand);
    } else {
        message += QStringLiteral(" Reinstall it to repair it.");
    }
    return message;
}

const QString differs = QStringLiteral("damaged (its contents differ from the installed package's)");

// Whether the file is an ELF shared object of this program's kind whose headers, and the contents
// its program headers name, lie within the file.
bool isWholeElfObject(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const qint64 size = file.size();
    ElfW(Ehdr) header{};
    if (file.read(reinterpret_cast<char*>(&header), sizeof header) != static_cast<qint64>(sizeof header)) {
        return false;
    }
    // The kind this program is: the same class (32 or 64 bits) and byte order.
    const unsigned char ownClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    const unsigned char ownOrder = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? ELFDATA2LSB : ELFDATA2MSB;
    // These tests come before any offset is used: with another class or byte order, the fields of
    // this header type would be read wrongly.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ownClass ||
        header.e_ident[EI_DATA] != ownOrder || header.e_type != ET_DYN ||
        header.e_phentsize != sizeof(ElfW(Phdr))) {
        return false;
    }
    // Subtracts instead of adding, because offset + length could wrap around for garbled values.
    // With a size of 1000, offset 900 and length 200 fail, as 200 is more than the 100 bytes left.
    const auto within = [size](std::uint64_t offset, std::uint64_t length) {
        return offset <= static_cast<std::uint64_t>(size) && length <= static_cast<std::uint64_t>(size) - offset;
    };
    // An e_shoff of 0 means that there is no section table, which is allowed; the program headers
    // are what the loop below reads.
    if (!within(header.e_phoff, std::uint64_t{header.e_phnum} * sizeof(ElfW(Phdr))) ||
        (header.e_shoff != 0 && !within(header.e_shoff, std::uint64_t{header.e_shnum} * header.e_shentsize))) {
        return false;
    }
    if (!file.seek(static_cast<qint64>(header.e_phoff))) {
        return false;
    }
    // Each read goes on where the last one ended, so the single seek above serves the whole table.
    // The size tested is p_filesz, as memory beyond it is zero-filled and takes no room in the
    // file.
    for (int index = 0; index < header.e_phnum; ++index) {
        ElfW(Phdr) segment{};
        if (file.read(reinterpret_cast<char*>(&segment), sizeof segment) != static_cast<qint64>(sizeof segment) ||
            !within(segment.p_offset, segment.p_filesz)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Uses stat(), which follows links; a folder or device gives none, like a missing file.
std::optional<FileIdentity> identityOf(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    const auto nanoseconds = [](const timespec& time) {
        return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    };
    return FileIdentity{status.st_dev, status.st_ino, status.st_size, nanoseconds(status.st_mtim),
                        nanoseconds(status.st_ctim)};
}

std::optional<std::map<QString, QByteArray>> recordedChecksums(const SpeechDataPackage& package) {
    QFile list(package.checksumList);
    if (!list.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // cleanPath() drops a trailing slash, so exactly one is added below. The folder /usr/share/a
    // becomes usr/share/a/, which matches usr/share/a/b (kept as b) but not usr/share/ab/c.
    QString prefix = QDir::cleanPath(package.installedFolder);
    if (prefix.startsWith(QLatin1Char('/'))) {
        prefix.remove(0, 1);
    }
    prefix += QLatin1Char('/');
    std::map<QString, QByteArray> sums;
    while (!list.atEnd()) {
        const QByteArray line = list.readLine().trimmed();
        const qsizetype gap = line.indexOf("  ");
        // An MD5 sum has 32 hex digits, so a line whose first double space is elsewhere is not a
        // record and is skipped.
        if (gap != 32) {
            continue;
        }
        const QString path = QString::fromUtf8(line.mid(gap + 2));
        if (path.startsWith(prefix)) {
            sums.emplace(path.mid(prefix.size()), line.left(gap).toLower());
        }
    }
    // An empty map would pass every file unseen as checked; none tells the callers that there is
    // nothing to compare with.
    if (sums.empty()) {
        return std::nullopt;
    }
    return sums;
}

std::optional<QByteArray> speechFileChecksum(const QString& path) {
    struct Known {
        FileIdentity identity;
        QByteArray sum;
    };
    // Held while a file is read, so that two checks of one file at once read it once.
    static std::mutex lock;
    static std::map<QString, Known> known;
    // Links to one file lead to the same key, so they share one stored sum.
    const QString file = QFileInfo(path).canonicalFilePath();
    // Taken before the read, to be compared with the identity after it; a change in between then
    // shows.
    const std::optional<FileIdentity> before = identityOf(file);
    if (file.isEmpty() || !before) {
        return std::nullopt;
    }
    std::lock_guard held(lock);
    const auto found = known.find(file);
    if (found != known.end() && found->second.identity == *before) {
        return found->second.sum;
    }
    std::optional<QByteArray> sum = md5Of(file);
    // A file changed while it was read is summed again at the next check.
    if (sum && identityOf(file) == before) {
        // Replaces an entry whose identity no longer fits; a plain insert would keep the old sum.
        known.insert_or_assign(file, Known{*before, *sum});
    }
    return sum;
}

SpeechDataCheck::SpeechDataCheck(QString dataFolder, QStringList requiredFiles, std::optional<SpeechDataPackage> package)
    : dataFolder_(std::move(dataFolder)), requiredFiles_(std::move(requiredFiles)), package_(std::move(package)) {}

QString SpeechDataCheck::damaged(const QString& relativePath, const QString& what) const {
    QString message =
        QStringLiteral("The speech data file %1 is %2.").arg(QDir(dataFolder_).filePath(relativePath), what);
    if (package_ && !package_->repairCommand.isEmpty()) {
        message += QStringLiteral(" Reinstall the speech data to repair it: %1").arg(package_->repairCommand);
    } else {
        message += QStringLiteral(" Reinstall the speech data to repair it.");
    }
    return message;
}

// Goes from cheap to costly: presence and size of the required files first, then the sums of all
// recorded files. The first problem ends the check.
std::optional<QString> SpeechDataCheck::problem() const {
    const QDir folder(dataFolder_);
    for (const QString& required : requiredFiles_) {
        const QFileInfo info(folder.filePath(required));
        if (!info.isFile()) {
            return damaged(required, QStringLiteral("missing"));
        }
        if (info.size() == 0) {
            return damaged(required, QStringLiteral("empty"));
        }
    }
    const auto sums = package_ ? recordedChecksums(*package_) : std::nullopt;
    if (!sums) {
        return std::nullopt;
    }
    // The map is sorted by path, so of several damaged files the same one is named each time.
    for (const auto& [relative, recorded] : *sums) {
        const QString path = folder.filePath(relative);
        const QFileInfo info(path);
        if (!info.isFile()) {
            return damaged(relative, QStringLiteral("missing"));
        }
        if (info.size() == 0) {
            return damaged(relative, QStringLiteral("empty"));
        }
        const auto sum = speechFileChecksum(path);
        if (!sum) {
            return damaged(relative, QStringLiteral("unreadable"));
        }
        if (*sum != recorded) {
            return damaged(relative, differs);
        }
    }
    return std::nullopt;
}

// sums_ is built from package_, as the parameter has been moved from by then; package_ must
// therefore stay declared before sums_. A record that changes later is seen only by a new object.
SpeechLibraryCheck::SpeechLibraryCheck(std::optional<SpeechDataPackage> package)
    : package_(std::move(package)), sums_(package_ ? recordedChecksums(*package_) : std::nullopt) {}

QString SpeechLibraryCheck::damaged(const QString& path, const QString& what) const {
    return damagedMessage(QStringLiteral("speech library"), path, what, package_);
}

std::optional<QString> SpeechLibraryCheck::problem(const QString& path) const {
    const QFileInfo info(path);
    if (!info.isFile()) {
        return damaged(path, QStringLiteral("missing"));
    }
    // Where a link leads: the name the package installed the file under.
    const QString file = info.canonicalFilePath();
    // For a link both names appear, the real file first: /a/x.so leading to /a/x.so.1 gives
    // "/a/x.so.1 (/a/x.so)".
    const QString shown = file == info.absoluteFilePath() ? file : QStringLiteral("%1 (%2)").arg(file, path);
    if (info.size() == 0) {
        return damaged(shown, QStringLiteral("empty"));
    }
    const QString name = QFileInfo(file).fileName();
    // The keys are paths relative to the package's folder, so a bare name cannot match a file in a
    // subfolder. A matching sum settles the question without the ELF test.
    if (sums_ && sums_->contains(name)) {
        const auto sum = speechFileChecksum(file);
        if (!sum) {
            return damaged(shown, QStringLiteral("unreadable"));
        }
        if (*sum != sums_->at(name)) {
            return damaged(shown, differs);
        }
        return std::nullopt;
    }
    if (!isWholeElfObject(file)) {
        return damaged(shown, QStringLiteral("damaged (it is not a whole library of this computer's kind)"));
    }
    return std::nullopt;
}

}  // namespace quorbel
