#pragma once

#include <QLockFile>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace quorbel {

// The one program that may use a data folder: a lock file ("quorbel.lock") in it, held for the
// whole run and released only after the last save has reached the disk. A second program on the
// same folder does not start; a program started by a relaunch waits for the one it replaces to
// let go, so it never loads the state before the old program's last save.
class DataFolderLock {
public:
    static inline const QString fileName = QStringLiteral("quorbel.lock");
    // Set in the environment of a relaunched program.
    static inline const QString relaunchVariable = QStringLiteral("QUORBEL_RELAUNCHED");
    // How long a relaunched program waits for the old one.
    static constexpr std::chrono::milliseconds relaunchWait{30'000};
    // How old a lock file must be before a claim may count it as left over when it names no
    // program (a starting program creates the file first and writes its process id a moment later).
    static constexpr std::chrono::milliseconds unwrittenLockAge{2'000};

    // The outcome of a claim: the held lock, or the one line that says why there is none.
    struct Claim {
        std::unique_ptr<DataFolderLock> lock;
        QString failure;
    };

    // Creates the folder (0700) when missing and takes its lock, waiting at most `wait` for another
    // program to release it (zero: no wait). A lock left by a program that no longer runs is taken
    // over, and so is a lock file that names no program and that no program holds once it is older
    // than `unwrittenLockAge`.
    static Claim claim(const QString& folder, std::chrono::milliseconds wait = std::chrono::milliseconds(0));

    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    const QString& path() const { return path_; }
    void release();

private:
    explicit DataFolderLock(QString path);
    bool takeOverUnwrittenLock();

    QString path_;
    QLockFile file_;
};

}  // namespace quorbel
