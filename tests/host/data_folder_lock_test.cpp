#include "host/data_folder_lock.h"

#include "tests/support/named_pipe.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <optional>

#include <sys/file.h>

namespace quorbel {
namespace {

// Leaves a lock file as a program does that stops between creating the file and writing to it.
QString leaveUnwrittenLock(const QTemporaryDir& folder, qint64 ageMs) {
    const QString path = QDir(folder.path()).filePath(DataFolderLock::fileName);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_TRUE(file.setFileTime(QDateTime::currentDateTime().addMSecs(-ageMs), QFileDevice::FileModificationTime));
    return path;
}

TEST(DataFolderLockTest, ALockFileThatNamesNoProgramIsTakenOverOnlyWhenOldAndHeldByNobody) {
    const qint64 old = DataFolderLock::unwrittenLockAge.count() + 5'000;
    {
        // Left over by a program that is gone: taken over, and now names this process.
        QTemporaryDir folder;
        const QString path = leaveUnwrittenLock(folder, old);
        DataFolderLock::Claim claim = DataFolderLock::claim(folder.path());
        ASSERT_NE(claim.lock, nullptr) << claim.failure.toStdString();
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_TRUE(written.readLine().trimmed() == QByteArray::number(QCoreApplication::applicationPid()));
    }
    {
        // Just created: a starting program may be about to write and lock it.
        QTemporaryDir folder;
        leaveUnwrittenLock(folder, 0);
        const DataFolderLock::Claim claim = DataFolderLock::claim(folder.path());
        EXPECT_EQ(claim.lock, nullptr);
        // It names no program yet, so the line names none either.
        EXPECT_EQ(claim.failure, QStringLiteral("Quorbel is already running with the data folder %1; close it before "
                                                "starting Quorbel again.")
                                     .arg(folder.path()));
    }
    {
        // Old but still held by a running program: never taken.
        QTemporaryDir folder;
        const QString path = leaveUnwrittenLock(folder, old);
        QFile holder(path);
        ASSERT_TRUE(holder.open(QIODevice::ReadWrite));
        ASSERT_EQ(::flock(holder.handle(), LOCK_EX | LOCK_NB), 0);
        const DataFolderLock::Claim claim = DataFolderLock::claim(folder.path());
        EXPECT_EQ(claim.lock, nullptr);
        EXPECT_TRUE(QFile::exists(path));
    }
    {
        // A lock whose program runs (this one) is never taken, however old.
        QTemporaryDir folder;
        DataFolderLock::Claim first = DataFolderLock::claim(folder.path());
        ASSERT_NE(first.lock, nullptr);
        QFile(first.lock->path()).setFileTime(QDateTime::currentDateTime().addMSecs(-old), QFileDevice::FileModificationTime);
        const DataFolderLock::Claim second = DataFolderLock::claim(folder.path());
        EXPECT_EQ(second.lock, nullptr);
        EXPECT_TRUE(second.failure.contains(QStringLiteral("(process %1)").arg(QCoreApplication::applicationPid())))
            << second.failure.toStdString();
    }
}

// Something other than a file where the lock belongs is said for what it is, and left alone.
TEST(DataFolderLockTest, AnythingButAFileInTheLocksPlaceIsSaidForWhatItIs) {
    std::optional<test::NamedPipe> pipe;
    const struct {
        const char* kind;
        std::function<bool(const QString& path)> make;
    } cases[] = {
        {"a folder", [](const QString& path) { return QDir().mkdir(path); }},
        {"a named pipe",
         [&pipe](const QString& path) {
             pipe.emplace(path);
             return true;
         }},
        {"a symbolic link", [](const QString& path) { return QFile::link(QStringLiteral("/nowhere"), path); }},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.kind);
        QTemporaryDir folder;
        const QString path = QDir(folder.path()).filePath(DataFolderLock::fileName);
        ASSERT_TRUE(entry.make(path));
        const DataFolderLock::Claim claim = DataFolderLock::claim(folder.path());
        EXPECT_EQ(claim.lock, nullptr);
        EXPECT_EQ(claim.failure, QStringLiteral("Quorbel cannot lock its data folder %1: %2 is in the place of its "
                                                "lock file %3. Remove it, then start Quorbel again.")
                                     .arg(folder.path(), QString::fromLatin1(entry.kind), path));
        EXPECT_TRUE(QFileInfo(path).isSymLink() || QFileInfo::exists(path));
    }
    EXPECT_FALSE(pipe->wasWaitedOn());
}

}  // namespace
}  // namespace quorbel
