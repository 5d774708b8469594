#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>

namespace quorbel {

// Checks the data files of a speech engine before the engine loads them. The engines trust their
// data: a missing, empty, truncated or garbled file ends the process from inside the engine (an
// exit or a crash), so a learner's damaged installation would cost the whole program instead of
// speech alone.
//
// The reference is the package manager's own record of the package that installed the data: each
// file it lists under the package's data folder must be present, non-empty and have the recorded
// MD5 sum. The data may sit in another folder than the package's (a copy): files are matched by
// their path relative to the package's data folder. Without the record (the data were not installed
// by a package), each required file must be present and non-empty.
struct SpeechDataPackage {
    // The package manager's checksum list ("<md5>  <path without the leading />" per line).
    QString checksumList;
    // Where the package puts the data ("/usr/share/pocketsphinx/model/en-us").
    QString installedFolder;
    // What repairs the installation, for the message ("sudo apt-get install --reinstall ...").
    QString repairCommand;
};

// What tells one version of a file from another without reading it: any rewrite or replacement of
// the file changes it.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the regular file at `path` (a link is followed); none when there is none.
std::optional<FileIdentity> identityOf(const QString& path);

// The MD5 sums (lower-case hex) that the package's record lists for its files under its folder, by
// path relative to that folder; none without a record or when it lists nothing there.
std::optional<std::map<QString, QByteArray>> recordedChecksums(const SpeechDataPackage& package);

// The MD5 sum (lower-case hex) of the file at `path`; none when it cannot be read. Each file is read
// once per run: its sum is kept by the file's identity (device, inode, size, modification and
// status-change times), which any rewrite of the file changes, so a file checked before costs a
// stat.
std::optional<QByteArray> speechFileChecksum(const QString& path);

class SpeechDataCheck {
public:
    // Files under the data folder that must be there whatever the record says (relative paths).
    SpeechDataCheck(QString dataFolder, QStringList requiredFiles, std::optional<SpeechDataPackage> package);

    // What is wrong with the data, in words for a log and a learner's support request, ending with
    // how to repair it; none when the data look sound.
    std::optional<QString> problem() const;

    const QString& dataFolder() const { return dataFolder_; }

private:
    QString damaged(const QString& relativePath, const QString& what) const;

    QString dataFolder_;
    QStringList requiredFiles_;
    std::optional<SpeechDataPackage> package_;
};

// Checks a library of a speech engine before it is opened. The dynamic loader maps a library's
// file as it is: a truncated one faults when touched (SIGBUS) and garbled code crashes when it runs,
// both inside the opening, which would cost the whole program instead of the engine.
//
// The file (a link is followed to the file it names) must be present and non-empty, and when the
// package's record lists a file of that name directly in the package's folder, have the recorded
// MD5 sum (a copy elsewhere is matched by its name, as data are). A library the record does not
// list must at least be an ELF object of this machine's kind whose headers and contents lie within
// the file: that finds a cut file, not a garbled one.
class SpeechLibraryCheck {
public:
    // The record is read here, once.
    explicit SpeechLibraryCheck(std::optional<SpeechDataPackage> package);

    // What is wrong with the library at `path`, naming the file and how to repair it; none when it
    // looks sound.
    std::optional<QString> problem(const QString& path) const;

private:
    QString damaged(const QString& path, const QString& what) const;

    std::optional<SpeechDataPackage> package_;
    std::optional<std::map<QString, QByteArray>> sums_;
};

}  // namespace quorbel
