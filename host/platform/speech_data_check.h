#pragma once

#include <QString>
#include <QStringList>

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

}  // namespace quorbel
