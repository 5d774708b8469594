/*
 * Checks the file operations that the application stores its data with, on real files in a
 * temporary folder. They cover atomic replacement through a ".next" file, appending to journals
 * with or without a size bound, reading, and creating files and folders. Besides the content, the
 * tests look at what remains after a failure, at permissions and at which flushes reach the disk.
 * Failures are provoked for real where possible, through a file size limit, a folder in a file's
 * place or a missing parent, and otherwise through helpers that make a flush fail or hold it. The
 * last tests run several threads against one path and against many.
 */
#include "foundation/files/file_operations.h"

#include "tests/support/disk_flush_watch.h"
#include "tests/support/failing_folder_flush.h"
#include "tests/support/named_pipe.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorbel {
namespace {

class FileOperationsTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return directory.filePath(name); }

    // Writes without using the operations under test, so a test can set up old, torn or leftover
    // content. ASSERT_TRUE needs a function that returns void, and when it fails it leaves this
    // helper but not the calling test.
    static void writeRaw(const QString& file, const QByteArray& bytes) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }

    static QByteArray content(const QString& file) {
        auto bytes = readFileBytes(file);
        // A missing file reads as a marker text, so it cannot be mistaken for an existing but
        // empty one.
        return bytes ? *bytes : QByteArray("<missing>");
    }

    // Runs the operation and returns a copy of its FileSystemError. If nothing is thrown, the test
    // is marked as failed but goes on with an empty error, so the caller's comparisons still run.
    // Exceptions of other types pass through.
    template <class Operation>
    static FileSystemError failureOf(Operation operation) {
        try {
            operation();
        } catch (const FileSystemError& error) {
            return error;
        }
        ADD_FAILURE() << "expected a FileSystemError";
        return FileSystemError(QString(), QString());
    }

    QTemporaryDir directory;
};

// Lowers the largest file size the process may write, so writes beyond it fail with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
        // write fail with EFBIG, so this must come before the limit is lowered.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        // Starts from the current limits and lowers the soft one alone. The hard limit stays,
        // which is what lets the destructor raise the soft one again without privileges.
        rlimit lowered = previous_;
        lowered.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        // The limit goes back before the handler, so that the signal's old behaviour never meets
        // the lowered limit.
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int);
};

TEST_F(FileOperationsTest, ReplaceWritesTheWholeNewContentAndKeepsPermissions) {
    const QString file = path(QStringLiteral("state.json"));
    replaceFileAtomically(file, QByteArray("first\n"));
    EXPECT_EQ(content(file), QByteArray("first\n"));
    ::chmod(QFile::encodeName(file).constData(), 0600);

    const QByteArray large(300 * 1024, 'x');
    replaceFileAtomically(file, large);
    EXPECT_EQ(content(file), large);
    EXPECT_FALSE(QFileInfo::exists(replacementPath(file)));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    // The new content is another file renamed over the old one, so the mode set by chmod above has
    // to be carried over to it. The mask 0777 leaves out the bits for the file's type.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Empty content must leave an empty file; a missing one would read as "<missing>".
    replaceFileAtomically(file, QByteArray());
    EXPECT_EQ(content(file), QByteArray());
}

// The process's file-creation mask, set for a test and restored after it.
class Umask {
public:
    // umask() sets the new mask and returns the old one in a single call, which is why the old
    // value is taken here.
    explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
    ~Umask() { ::umask(previous_); }

private:
    mode_t previous_;
};

// Returns the permission bits, or 07777 if the file cannot be examined, a value that none of the
// expected modes equals.
mode_t modeOf(const QString& file) {
    struct stat info {};
    return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? info.st_mode & 07777 : 07777;
}

TEST_F(FileOperationsTest, WhatIsWrittenIsPrivateToTheUserUnderTheUsualUmask) {
    // Under 022 a folder asked for with 0777 comes out as 0755 and a file asked for with 0666 as
    // 0644. The 0700 and 0600 expected below therefore have to come from the operations
    // themselves.
    const Umask usual(022);
    const QString folder = path(QStringLiteral("share/Quorbel"));
    const QString existing = path(QStringLiteral("existing"));
    ASSERT_TRUE(QDir().mkpath(existing));
    ::chmod(QFile::encodeName(existing).constData(), 0755);
    createDirectories(folder);
    createDirectories(existing + QStringLiteral("/sub"));
    // A missing ancestor is created as private as the folder itself, while a folder that was there
    // before keeps its 0755.
    EXPECT_EQ(modeOf(path(QStringLiteral("share"))), 0700u);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(existing), 0755u);
    EXPECT_EQ(modeOf(existing + QStringLiteral("/sub")), 0700u);

    // The expected mode is the old one reduced to the bits of 0600: 0644 and 0640 become 0600, and
    // 0400 stays 0400. Permissions are narrowed but not widened, and a new file gets 0600.
    const struct {
        const char* name;
        std::optional<mode_t> before;  // none: the file does not exist yet
        mode_t after;
        bool append;
    } cases[] = {
        {"new state file", std::nullopt, 0600, false},
        {"state file readable by all", 0644, 0600, false},
        {"state file stricter than usual", 0400, 0400, false},
        {"new journal", std::nullopt, 0600, true},
        {"journal readable by the group", 0640, 0600, true},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const QString file = folder + QStringLiteral("/") + QString::fromLatin1(entry.name);
        if (entry.before) {
            // Written before the chmod, because a file with mode 0400 could not normally be opened
            // for writing afterwards.
            writeRaw(file, "old\n");
            ::chmod(QFile::encodeName(file).constData(), *entry.before);
        }
        if (entry.append) {
            appendLine(file, "line");
        } else {
            // This works on the 0400 file too, since a rename needs write permission on the folder
            // and not on the file it replaces.
            replaceFileAtomically(file, "new");
        }
        EXPECT_EQ(modeOf(file), entry.after);
    }
    const QString created = folder + QStringLiteral("/created.jsonl");
    createFileIfMissing(created);
    EXPECT_EQ(modeOf(created), 0600u);
}

// Once the rename has happened, the file holds the new content: a folder flush that fails then
// does not make the replacement a failure (the caller would believe the old content is in place).
TEST_F(FileOperationsTest, AFolderFlushFailingAfterTheRenameIsReportedNotThrown) {
    const QString file = path(QStringLiteral("state.json"));
    writeRaw(file, "old");
    FileReplacement replacement;
    {
        // Limited to this block, so that folder flushes work again for the last replacement in
        // this test.
        test::FolderFlushFailure failing;
        replacement = replaceFileAtomically(file, "new");
    }
    EXPECT_EQ(content(file), QByteArray("new"));
    EXPECT_FALSE(QFileInfo::exists(replacementPath(file)));
    // Must stop the test if empty, because rethrowing a null exception_ptr is undefined.
    ASSERT_TRUE(replacement.folderFlushFailure);
    try {
        std::rethrow_exception(replacement.folderFlushFailure);
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.osErrorCode(), EIO);
        EXPECT_EQ(error.path(), directory.path());
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("Cannot flush folder")));
    }
    // With a working flush the pointer stays empty, which is how a caller tells the two outcomes
    // apart.
    EXPECT_FALSE(replaceFileAtomically(file, "again").folderFlushFailure);
}

TEST_F(FileOperationsTest, ReplaceDeletesAStaleNextFileLeftByACrash) {
    const QString file = path(QStringLiteral("state.json"));
    writeRaw(file, "complete old version");
    // The leftover has 15 characters and the new content 11. Writing over it without starting
    // afresh would leave "new versionvers".
    writeRaw(replacementPath(file), "half a new vers");
    EXPECT_EQ(replacementPath(file), file + QStringLiteral(".next"));

    replaceFileAtomically(file, "new version");
    EXPECT_EQ(content(file), QByteArray("new version"));
    EXPECT_FALSE(QFileInfo::exists(replacementPath(file)));
}

TEST_F(FileOperationsTest, FailedRenameLeavesTheTargetIntactAndNoNextFile) {
    // A folder where the file should be: the content is written to ".next", the rename fails.
    const QString target = path(QStringLiteral("state.json"));
    ASSERT_TRUE(QDir().mkpath(target));
    // A file inside makes the folder more than an empty one and shows below that its content was
    // not touched.
    writeRaw(target + QStringLiteral("/keep"), "kept");

    const auto error = failureOf([&] { replaceFileAtomically(target, "new"); });
    // The error names the ".next" file, the source of the rename, and not the target.
    EXPECT_EQ(error.path(), replacementPath(target));
    EXPECT_EQ(error.osErrorCode(), EISDIR);
    EXPECT_TRUE(error.message().startsWith(QStringLiteral("Cannot rename file")));
    EXPECT_TRUE(QFileInfo(target).isDir());
    EXPECT_EQ(content(target + QStringLiteral("/keep")), QByteArray("kept"));
    EXPECT_FALSE(QFileInfo::exists(replacementPath(target)));
}

TEST_F(FileOperationsTest, FailedWriteLeavesTheOldFileIntact) {
    const QString file = path(QStringLiteral("state.json"));
    writeRaw(file, "old complete version");
    // The lambda keeps the limit to this one operation: it is lifted when the lambda returns,
    // before the checks below run. The limit applies to the whole process, so its scope should
    // stay this small.
    const auto error = [&] {
        FileSizeLimit limit(1024);
        // 8192 bytes cannot fit under the limit of 1024, so the write fails after at most 1024 of
        // them have reached the ".next" file, which then has to be removed.
        return failureOf([&] { replaceFileAtomically(file, QByteArray(8192, 'n')); });
    }();
    EXPECT_EQ(error.osErrorCode(), EFBIG);
    EXPECT_EQ(error.path(), replacementPath(file));
    EXPECT_EQ(content(file), QByteArray("old complete version"));
    EXPECT_FALSE(QFileInfo::exists(replacementPath(file)));
}

TEST_F(FileOperationsTest, ReplaceIntoAMissingFolderFails) {
    const QString file = path(QStringLiteral("missing/state.json"));
    // A replacement does not create the parent folder. The error names the ".next" file, as that
    // is the first one it tries to create.
    const auto error = failureOf([&] { replaceFileAtomically(file, "x"); });
    EXPECT_EQ(error.osErrorCode(), ENOENT);
    EXPECT_EQ(error.text(), QStringLiteral("FileSystemException: Cannot create file, path = '%1' "
                                           "(OS Error: No such file or directory, errno = 2)")
                                .arg(replacementPath(file)));
    // The name used in texts differs from the C++ class name, so both this and the text above are
    // fixed here.
    EXPECT_EQ(error.typeName(), QStringLiteral("FileSystemException"));
}

TEST_F(FileOperationsTest, ReadsWholeFilesAndReportsMissingOnesAsAbsent) {
    EXPECT_EQ(readFileBytes(path(QStringLiteral("none.json"))), std::nullopt);
    QByteArray large;
    // The numbers 0 to 49999 with their commas come to 288890 bytes. As the content keeps
    // changing, a block that was lost, repeated or swapped while reading would show.
    for (int i = 0; i < 50000; ++i) {
        large.append(QByteArray::number(i)).append(',');
    }
    writeRaw(path(QStringLiteral("large")), large);
    EXPECT_EQ(readFileBytes(path(QStringLiteral("large"))), large);
    writeRaw(path(QStringLiteral("empty")), QByteArray());
    // An empty file gives an empty array, in contrast to the nullopt for a missing file.
    EXPECT_EQ(readFileBytes(path(QStringLiteral("empty"))), QByteArray());
}

// A named pipe, a folder, a socket or a device where a file belongs is refused at once and left as
// it is: no read waits for a writer that never comes, no write for a reader, no device is read.
TEST_F(FileOperationsTest, AnythingButARegularFileInAFilesPlaceIsRefusedWithoutWaitingOnIt) {
    const QString pipe = path(QStringLiteral("pipe"));
    const test::NamedPipe named(pipe);
    const QString folder = path(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString socket = path(QStringLiteral("socket"));
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketName = QFile::encodeName(socket);
    // The socket's path must fit into the fixed array with room for a closing zero, which the
    // zeroed address already supplies; hence less than, not equal. A very long temporary path ends
    // the test here.
    ASSERT_LT(static_cast<std::size_t>(socketName.size()), sizeof address.sun_path);
    std::copy(socketName.begin(), socketName.end(), address.sun_path);
    // bind() is what creates the socket's entry in the folder; no connection is needed for the
    // test.
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // A link is followed by these operations: here to a device.
    const QString device = path(QStringLiteral("device"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), device));

    const struct {
        const char* kind;
        QString path;
    } places[] = {{"a named pipe", pipe}, {"a folder", folder}, {"a socket", socket}, {"a device", device}};
    const struct {
        const char* action;
        std::function<void(const QString&)> run;
    } operations[] = {
        {"Cannot read file", [](const QString& file) { (void)readFileBytes(file); }},
        {"Cannot append to file", [](const QString& file) { appendLine(file, "line"); }},
        {"Cannot create file", [](const QString& file) { createFileIfMissing(file); }},
    };
    // Each of the four places meets each of the three operations, so twelve refusals are checked.
    // The message is put together from both, for example "Cannot read file: a named pipe is in its
    // place".
    for (const auto& place : places) {
        for (const auto& operation : operations) {
            SCOPED_TRACE(std::string(place.kind) + ": " + operation.action);
            const FileSystemError error = failureOf([&] { operation.run(place.path); });
            EXPECT_EQ(error.message(), QString::fromLatin1(operation.action) + QStringLiteral(": ") +
                                           QString::fromLatin1(place.kind) + QStringLiteral(" is in its place"));
            EXPECT_EQ(error.path(), place.path);
        }
    }
    EXPECT_FALSE(named.wasWaitedOn());
    struct stat info {};
    // lstat() examines the entry itself without opening it, and shows that the pipe was neither
    // removed nor replaced by a regular file.
    ASSERT_EQ(::lstat(QFile::encodeName(pipe).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    ::close(listening);
}

// A replacement does not cut a link off from the file it points to: it is refused, and both stay.
TEST_F(FileOperationsTest, ReplacingASymbolicLinkIsRefusedAndLeavesTheLinkAndItsTarget) {
    const QString target = path(QStringLiteral("elsewhere.json"));
    writeRaw(target, "target");
    const QString link = path(QStringLiteral("state.json"));
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_TRUE(isSymbolicLink(link));
    EXPECT_FALSE(isSymbolicLink(target));
    EXPECT_FALSE(isSymbolicLink(path(QStringLiteral("missing"))));

    const FileSystemError error = failureOf([&] { replaceFileAtomically(link, "new"); });
    // The text has no part for an OS error, since the refusal is a decision of the operation and
    // not a failed system call.
    EXPECT_EQ(error.text(),
              QStringLiteral("FileSystemException: Cannot replace a symbolic link with a file, path = '%1'").arg(link));
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), target);
    EXPECT_EQ(content(target), QByteArray("target"));
    EXPECT_FALSE(QFile::exists(replacementPath(link)));
    // A link whose target is gone is refused the same way.
    ASSERT_TRUE(QFile::remove(target));
    // The check looks at the link itself, so one that points nowhere still counts, although
    // QFile::exists() follows it and reports false.
    EXPECT_TRUE(isSymbolicLink(link));
    (void)failureOf([&] { replaceFileAtomically(link, "new"); });
    // The refused replacement must not have created the target by writing through the link.
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(FileOperationsTest, CreatesFoldersWithTheirAncestors) {
    const QString nested = path(QStringLiteral("a/b/c"));
    createDirectories(nested);
    EXPECT_TRUE(QFileInfo(nested).isDir());
    createDirectories(nested);  // existing is fine
    // "a/b/c/../d/" has to resolve to "a/b/d", with the step upwards and the closing slash both
    // taken care of.
    createDirectories(nested + QStringLiteral("/../d/"));
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("a/b/d"))).isDir());

    writeRaw(path(QStringLiteral("a/file")), "x");
    const auto error = failureOf([&] { createDirectories(path(QStringLiteral("a/file/sub"))); });
    EXPECT_EQ(error.osErrorCode(), ENOTDIR);
    // The error names the ancestor that is in the way, not the folder that was asked for.
    EXPECT_EQ(error.path(), path(QStringLiteral("a/file")));
}

TEST_F(FileOperationsTest, AppendsWholeLinesAndFlushes) {
    const QString journal = path(QStringLiteral("errors.jsonl"));
    appendLine(journal, R"({"n":1})");
    appendLine(journal, R"({"n":2})");
    // An empty line is appended as a lone line feed, which gives the two line feeds at the end of
    // the content.
    appendLine(journal, QByteArray());
    EXPECT_EQ(content(journal), QByteArray("{\"n\":1}\n{\"n\":2}\n\n"));

    // A line feed inside the text would make two journal lines out of one, so it is refused before
    // anything is written, as the unchanged content shows.
    EXPECT_THROW(appendLine(journal, "two\nlines"), ArgumentError);
    EXPECT_EQ(content(journal), QByteArray("{\"n\":1}\n{\"n\":2}\n\n"));

    // An unfinished line left by a crash does not swallow the next one.
    const QString torn = path(QStringLiteral("torn.jsonl"));
    writeRaw(torn, "{\"n\":1}\n{\"n\":");
    // The file does not end in a line feed, so one is added first. The torn piece stays as a line
    // of its own, and {"n":3} starts on a fresh one.
    appendLine(torn, R"({"n":3})");
    EXPECT_EQ(content(torn), QByteArray("{\"n\":1}\n{\"n\":\n{\"n\":3}\n"));

    // Appending creates a missing file but not a missing folder.
    EXPECT_EQ(failureOf([&] { appendLine(path(QStringLiteral("gone/x.jsonl")), "x"); }).osErrorCode(), ENOENT);
}

// The learner's own file is flushed with its folder, so that the replacement lasts; a diagnostic
// file and a journal's line are flushed once.
TEST_F(FileOperationsTest, EachWriteFlushesAsOftenAsItsKindOfFileNeeds) {
    struct Case {
        const char* name;
        std::function<void(const QString& file)> write;
        std::vector<std::string> flushed;  // by the end of their path; "folder" for the file's folder
    };
    const Case cases[] = {
        {"the learner's state", [](const QString& file) { replaceFileAtomically(file, "{}"); },
         {"/file.json.next", "folder"}},
        {"a diagnostic file", [](const QString& file) { replaceDiagnosticFile(file, "{}"); }, {"/file.json.next"}},
        {"a journal's line", [](const QString& file) { appendLine(file, "{}"); }, {"/file.json"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("file.json"));
        // Removes what the case before left, so that each one starts without the file.
        QFile::remove(file);
        std::vector<std::string> flushed;
        {
            test::RecordedDiskFlushes flushes;
            c.write(file);
            for (const auto& flush : flushes.flushes()) {
                // Keeps the last part of the path with its slash, for example "/file.json.next".
                // The temporary folder's name changes from run to run and could not be compared.
                flushed.push_back(flush.folder ? "folder" : flush.path.mid(flush.path.lastIndexOf('/')).toStdString());
            }
        }
        // The order counts too: the new content is flushed before the folder.
        EXPECT_EQ(flushed, c.flushed);
        // Compares the beginning only, because the journal's line ends in a line feed and the
        // other two files do not.
        EXPECT_TRUE(content(file).startsWith("{}"));
    }
}

TEST_F(FileOperationsTest, FailedAppendLeavesNoPartOfTheLine) {
    const QString journal = path(QStringLiteral("errors.jsonl"));
    appendLine(journal, QByteArray(1000, 'a'));
    const auto error = [&] {
        FileSizeLimit limit(2048);
        // The journal holds 1001 bytes, and the new line needs 1501 more, which makes 2502 against
        // a limit of 2048. Up to 1047 bytes may land before the write fails, and they have to be
        // cut off again to give the content checked below.
        return failureOf([&] { appendLine(journal, QByteArray(1500, 'b')); });
    }();
    EXPECT_EQ(error.osErrorCode(), EFBIG);
    EXPECT_EQ(content(journal), QByteArray(1000, 'a') + '\n');
}

TEST_F(FileOperationsTest, ABoundedJournalStartsANewFileAndKeepsOnePrevious) {
    const QString journal = path(QStringLiteral("transcripts.jsonl"));
    const QString previous = previousJournalPath(journal);
    EXPECT_EQ(previous, journal + QStringLiteral(".1"));
    const QByteArray line(9, 'x');  // 10 bytes with its line feed
    for (int i = 0; i < 3; ++i) {
        appendLine(journal, line, 32);
    }
    // Three lines of 10 bytes make 30, which is within 32, so no previous file exists yet.
    EXPECT_EQ(content(journal).size(), 30);
    EXPECT_FALSE(QFileInfo::exists(previous));

    // A line that fits exactly stays; the next would pass the bound: the lines so far go to the
    // previous file, whole.
    appendLine(journal, "4", 32);
    // "4" and its line feed bring the file to exactly 32, which is still allowed. "56" needs 3
    // bytes, would make 35 and so starts a new file.
    EXPECT_EQ(content(journal).size(), 32);
    appendLine(journal, "56", 32);
    EXPECT_EQ(content(previous), line + '\n' + line + '\n' + line + "\n4\n");
    EXPECT_EQ(content(journal), QByteArray("56\n"));

    // The next rotation replaces that previous file: at most two files, each within the bound.
    for (int i = 0; i < 3; ++i) {
        appendLine(journal, line, 32);
    }
    // "56" takes 3 bytes, and two lines bring that to 23. The third would make 33, so the journal
    // is moved first, and this line begins the new one.
    EXPECT_EQ(content(previous), QByteArray("56\n") + line + '\n' + line + '\n');
    EXPECT_EQ(content(journal), line + '\n');
    // The file set aside stays closed to the group and to others, like the journal it came from.
    EXPECT_EQ(QFileInfo(previous).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    // A line longer than the bound still lands whole, in a file of its own.
    appendLine(journal, QByteArray(100, 'y'), 32);
    EXPECT_EQ(content(journal), QByteArray(100, 'y') + '\n');
    // The journal now holds 101 bytes, so even a short line moves it aside.
    appendLine(journal, "after", 32);
    EXPECT_EQ(content(previous), QByteArray(100, 'y') + '\n');
    EXPECT_EQ(content(journal), QByteArray("after\n"));
}

TEST_F(FileOperationsTest, CreatesAMissingFileAndKeepsAnExistingOne) {
    const QString file = path(QStringLiteral("journal.jsonl"));
    createFileIfMissing(file);
    EXPECT_EQ(readFileBytes(file), QByteArray());
    appendLine(file, "kept");
    // A second call must not empty the file, which by now has a line in it.
    createFileIfMissing(file);
    EXPECT_EQ(content(file), QByteArray("kept\n"));
}

TEST_F(FileOperationsTest, WritesToOnePathFromSeveralThreadsNeverInterleave) {
    const QString journal = path(QStringLiteral("shared.jsonl"));
    const QString state = path(QStringLiteral("shared.json"));
    constexpr int kThreads = 4;
    constexpr int kWrites = 20;
    std::vector<std::thread> threads;
    // Each thread counts in its own slot, so no lock is needed; the slots are read after the
    // threads have been joined.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread's version has its own letter and its own length: thread 2 writes 32770
            // times 'c'. A mixture of two versions would therefore not match in length or in
            // letters.
            const QByteArray version(32 * 1024 + t, static_cast<char>('a' + t));
            for (int i = 0; i < kWrites; ++i) {
                try {
                    appendLine(journal, QByteArray(2000, static_cast<char>('a' + t)));
                    replaceFileAtomically(state, version);
                } catch (const FileSystemError&) {
                    ++failures[t];
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
    const QList<QByteArray> lines = content(journal).split('\n');
    // The content ends in a line feed, so the split gives one empty piece after the 80 lines, 81
    // in all.
    ASSERT_EQ(lines.size(), kThreads * kWrites + 1);
    for (int i = 0; i < kThreads * kWrites; ++i) {
        ASSERT_EQ(lines[i].size(), 2000);
        // A line made of a single letter came from one thread alone; pieces of two threads would
        // lower the count.
        ASSERT_EQ(lines[i].count(lines[i].front()), 2000);
    }
    const QByteArray last = content(state);
    ASSERT_FALSE(last.isEmpty());
    // Whichever thread wrote last, its letter tells the length: 'c' stands for 32768 + 2. The
    // check before this one rules out an empty array, which has no first letter.
    EXPECT_EQ(last.size(), 32 * 1024 + (last.front() - 'a'));
    EXPECT_EQ(last.count(last.front()), last.size());
    EXPECT_FALSE(QFileInfo::exists(replacementPath(state)));
}


// A write held up in its flush (a disk that does not answer for that file) holds up no other file:
// the learner's files are written meanwhile. Four hundred of them, so that no sharing of locks
// between a few dozen paths would go unseen.
TEST_F(FileOperationsTest, AWriteHeldInItsFlushHoldsUpNoOtherFile) {
    // Holds the flush of the file with this name until release() is called; flushes of other files
    // go through.
    test::RecordedDiskFlushes flushes(QStringLiteral("held-trace.json"));
    std::thread held([&] { replaceDiagnosticFile(path(QStringLiteral("held-trace.json")), "{}"); });
    // The other writes must not start before the first one is really held, or they might finish
    // without ever meeting it.
    ASSERT_TRUE(flushes.waitUntilHeld());
    // A thread's join() cannot be given a time limit, so the writer reports through a promise that
    // can be waited for with one.
    std::promise<void> written;
    std::future<void> others = written.get_future();
    std::thread writer([&] {
        for (int i = 0; i < 400; ++i) {
            replaceDiagnosticFile(path(QStringLiteral("state-%1.json").arg(i)), "{}");
        }
        // The replacement with a folder flush is tried as well, since the held file lies in the
        // same folder.
        replaceFileAtomically(path(QStringLiteral("state.json")), "{}");
        written.set_value();
    });
    // A bound only against the hang this guards.
    const bool done = others.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
    // Releases before joining: the held thread cannot end earlier, and if the writer were stuck
    // behind it, joining first would hang the test. The result was taken before this and is judged
    // after both threads have ended.
    flushes.release();
    writer.join();
    held.join();
    EXPECT_TRUE(done) << "another file waited for the held one";
    EXPECT_EQ(content(path(QStringLiteral("held-trace.json"))), QByteArray("{}"));
}

}  // namespace
}  // namespace quorbel
