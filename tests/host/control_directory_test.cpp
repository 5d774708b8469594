#include "host/control_directory.h"

#include "tests/support/named_pipe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

// The start of a file in the folder: at most the bytes asked for, with the whole file's size, and
// nothing from what is not a regular file of the folder's own.
TEST(ControlDirectoryTest, ReadsTheStartOfARegularFileOnly) {
    QTemporaryDir directory;
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(directory.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const QByteArray content = QByteArray(20000, 'a') + QByteArray(20000, 'b');
    write(QStringLiteral("long"), content);
    write(QStringLiteral("short"), QByteArrayLiteral("short"));
    ASSERT_TRUE(QFile::link(directory.filePath(QStringLiteral("long")), directory.filePath(QStringLiteral("link"))));
    ASSERT_TRUE(QDir(directory.path()).mkdir(QStringLiteral("folder")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(directory.filePath(QStringLiteral("pipe"))).constData(), 0600), 0);
    ControlDirectory::Opened opened = ControlDirectory::open(directory.path(), QStringLiteral("test"));
    ASSERT_TRUE(opened.directory) << opened.refusal.toStdString();
    const ControlDirectory& folder = *opened.directory;

    const auto start = folder.readFileStart(QStringLiteral("long"), 30000);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->bytes, content.first(30000));
    EXPECT_EQ(start->fileSize, 40000);
    const auto whole = folder.readFileStart(QStringLiteral("short"), 30000);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->bytes, QByteArrayLiteral("short"));
    EXPECT_EQ(whole->fileSize, 5);
    for (const char* refused : {"link", "folder", "pipe", "missing", "../long", ""}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(folder.readFileStart(QString::fromLatin1(refused), 30000));
    }
}

// A line is appended to a regular file only: a named pipe in its place is refused at once, whether
// or not something reads from it, and never written into.
TEST(ControlDirectoryTest, AppendsNoLineToAnythingButARegularFile) {
    QTemporaryDir directory;
    const test::NamedPipe pipe(directory.filePath(QStringLiteral("pipe")));
    ASSERT_TRUE(QDir(directory.path()).mkdir(QStringLiteral("folder")));
    ControlDirectory::Opened opened = ControlDirectory::open(directory.path(), QStringLiteral("test"));
    ASSERT_TRUE(opened.directory) << opened.refusal.toStdString();
    const ControlDirectory& folder = *opened.directory;

    EXPECT_FALSE(folder.appendLine(QStringLiteral("pipe"), "line"));
    const int reader = ::open(QFile::encodeName(directory.filePath(QStringLiteral("pipe"))).constData(),
                              O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_FALSE(folder.appendLine(QStringLiteral("pipe"), "line"));
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0) << "a line reached the pipe";
    ::close(reader);
    EXPECT_FALSE(folder.appendLine(QStringLiteral("folder"), "line"));
    EXPECT_FALSE(pipe.wasWaitedOn());

    EXPECT_TRUE(folder.appendLine(QStringLiteral("journal"), "line"));
    QFile journal(directory.filePath(QStringLiteral("journal")));
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    EXPECT_EQ(journal.readAll(), QByteArrayLiteral("line\n"));
}

}  // namespace
}  // namespace quorbel
