// The program on prepared data folders, each run a process of its own, under Xvfb when xvfb-run is
// installed (offscreen otherwise). Every run reports where its start-up ended and quits; the
// files it leaves are then read back.
#include "foundation/files/file_operations.h"
#include "foundation/json/json.h"
#include "product/state/application_state_file.h"
#include "tests/support/named_pipe.h"
#include "tests/tools/shell_run/long_used_state.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <functional>

namespace quorbel {
namespace {

// The lines of standard error that the program wrote itself (Qt's own warnings about the
// environment, such as a missing runtime folder, are left out).
QStringList ownLines(const QString& errors) {
    QStringList lines;
    for (const QString& line : errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.startsWith(QStringLiteral("QStandardPaths:")) && !line.startsWith(QStringLiteral("qt."))) {
            lines.push_back(line);
        }
    }
    return lines;
}

struct ProgramRun {
    int exitCode = -1;
    int endingSignal = 0;  // the signal that ended it, when one did
    QString output;  // standard output
    QString errors;  // standard error
};

class ShellRunTest : public ::testing::Test {
protected:
    QString stateFile() const { return QDir(folder.path()).filePath(QStringLiteral("application-data.json")); }

    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUORBEL_DATA_DIR"), folder.path());
        environment.insert(QStringLiteral("QUORBEL_ASSETS_DIR"), QStringLiteral(QUORBEL_SOURCE_ASSETS));
        environment.insert(QStringLiteral("QUORBEL_WORKER_BASE_URL"), QStringLiteral("http://127.0.0.1:9"));
        environment.remove(QStringLiteral("QUORBEL_RELAUNCHED"));
        environment.remove(QStringLiteral("QUORBEL_PROBE_COMMIT"));
        environment.remove(QStringLiteral("QUORBEL_PROBE_SIGNAL"));
        return environment;
    }

    // Starts the program and waits for it to end (it quits by itself once start-up has ended).
    // `onStarted` runs once the process is running.
    static ProgramRun run(QProcessEnvironment environment, bool display = true,
                   const std::function<void()>& onStarted = {}) {
        QProcess process;
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
        if (display && !xvfb.isEmpty()) {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            process.setProgram(xvfb);
            process.setArguments({QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1920x1200x24"),
                                  QStringLiteral(QUORBEL_SHELL_PROBE)});
        } else {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            process.setProgram(QStringLiteral(QUORBEL_SHELL_PROBE));
        }
        process.setProcessEnvironment(environment);
        process.start();
        EXPECT_TRUE(process.waitForStarted(60'000));
        if (onStarted) {
            onStarted();
        }
        EXPECT_TRUE(process.waitForFinished(240'000));
        ProgramRun result;
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.endingSignal = process.exitStatus() == QProcess::CrashExit ? process.exitCode() : 0;
        result.output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        result.errors = QString::fromUtf8(process.readAllStandardError()).trimmed();
        return result;
    }

    QByteArray stateBytes() const { return readFileBytes(stateFile()).value_or(QByteArray()); }

    QTemporaryDir folder;
};

TEST_F(ShellRunTest, AFreshDataFolderStartsOnTheWelcomeScreenAndKeepsTheCommitMadeRightBeforeQuitting) {
    QProcessEnvironment environment = this->environment();
    environment.insert(QStringLiteral("QUORBEL_PROBE_COMMIT"), QStringLiteral("onboarding/microphone"));
    const ProgramRun result = run(environment);
    EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
    EXPECT_EQ(result.output, "destination=welcome") << result.errors.toStdString();
    const ApplicationState saved = ApplicationStateJson::decode(parseJson(stateBytes()));
    EXPECT_EQ(saved.returnScreenId(), QStringLiteral("onboarding/microphone"));
    // The data folder is free again: the next program starts, takes the return screen once.
    const ProgramRun second = run(this->environment(), false);
    EXPECT_EQ(second.output, "destination=welcome") << second.errors.toStdString();
    EXPECT_FALSE(ApplicationStateJson::decode(parseJson(stateBytes())).returnScreenId().has_value());
}

// A log-out (SIGTERM), Ctrl-C (SIGINT) and a closed terminal (SIGHUP) end the program as closing
// its window does: a change requested right before the signal, queued behind a save, is on disk when
// it has ended, and the data folder is released. So do two signals in a row, as a log-out sends
// them (SIGTERM, then SIGHUP at once) or a closing terminal (SIGHUP twice); only a second Ctrl-C ends
// the program at once.
TEST_F(ShellRunTest, EachEndingSignalKeepsTheCommitMadeRightBeforeIt) {
    const QString lockFile = QDir(folder.path()).filePath(QStringLiteral("quorbel.lock"));
    for (const char* endings : {"TERM", "INT", "HUP", "TERM,HUP", "HUP,HUP", "TERM,TERM"}) {
        SCOPED_TRACE(endings);
        QFile::remove(stateFile());
        QProcessEnvironment environment = this->environment();
        environment.insert(QStringLiteral("QUORBEL_PROBE_COMMIT"), QStringLiteral("onboarding/microphone"));
        environment.insert(QStringLiteral("QUORBEL_PROBE_SIGNAL"), QString::fromLatin1(endings));
        const ProgramRun result = run(environment, false);
        EXPECT_EQ(result.endingSignal, 0) << "ended by a signal, without the drain";
        EXPECT_EQ(result.exitCode, 0) << "ended by the quit path: " << result.errors.toStdString();
        EXPECT_EQ(result.output, "destination=welcome") << result.errors.toStdString();
        EXPECT_FALSE(QFile::exists(lockFile)) << "the data folder is still locked";
        if (stateBytes().isEmpty()) {
            ADD_FAILURE() << "no state file: the commit was lost";
            continue;
        }
        const ApplicationState saved = ApplicationStateJson::decode(parseJson(stateBytes()));
        EXPECT_EQ(saved.returnScreenId(), QStringLiteral("onboarding/microphone"));
    }
    QProcessEnvironment environment = this->environment();
    environment.insert(QStringLiteral("QUORBEL_PROBE_SIGNAL"), QStringLiteral("INT,INT"));
    EXPECT_EQ(run(environment, false).endingSignal, SIGINT);
}

TEST_F(ShellRunTest, ALongHistoryLoadsAndTheCommitBeforeQuittingKeepsIt) {
    const ApplicationState state = longUsedState(10'000);
    const std::string text = ApplicationStateJson::encodeText(state);
    createDirectories(folder.path());
    replaceFileAtomically(stateFile(), QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    QProcessEnvironment environment = this->environment();
    environment.insert(QStringLiteral("QUORBEL_PROBE_COMMIT"), QStringLiteral("onboarding/microphone"));
    const ProgramRun result = run(environment);
    EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
    EXPECT_EQ(result.output, "destination=welcome") << result.errors.toStdString();
    const ApplicationState saved = ApplicationStateJson::decode(parseJson(stateBytes()));
    EXPECT_EQ(saved.returnScreenId(), QStringLiteral("onboarding/microphone"));
    EXPECT_EQ(saved.completedTurnCount(), state.completedTurnCount());
    EXPECT_EQ(saved.conversations().size(), state.conversations().size());
}

TEST_F(ShellRunTest, AStateFileThatCannotBeReadOrDecodedShowsTheFailureAndIsKeptByteForByte) {
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* expected;
    };
    const std::vector<Case> cases{
        {"not JSON", QByteArray("{\"userConfiguration\": nul"), "The app could not start: "},
        {"JSON of another shape", QByteArray("{\"completedTurnCount\": \"three\"}"), "The app could not start: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        createDirectories(folder.path());
        replaceFileAtomically(stateFile(), c.bytes);
        QProcessEnvironment environment = this->environment();
        environment.insert(QStringLiteral("QUORBEL_PROBE_COMMIT"), QStringLiteral("onboarding/microphone"));
        const ProgramRun result = run(environment, false);
        EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
        EXPECT_TRUE(result.output.startsWith(QStringLiteral("failure=") + c.expected)) << result.output.toStdString();
        EXPECT_EQ(stateBytes(), c.bytes);
    }
    // A state file that cannot be read at all (here a folder in its place).
    QFile::remove(stateFile());
    QDir().mkpath(stateFile());
    const ProgramRun result = run(this->environment(), false);
    EXPECT_TRUE(result.output.startsWith(QStringLiteral("failure=The app could not start: ")))
        << result.output.toStdString();
    EXPECT_TRUE(QFileInfo(stateFile()).isDir());
}

// A named pipe in the state file's place ends the start-up with the failure, instead of loading for
// ever, and the program then quits.
TEST_F(ShellRunTest, AStateFileThatIsANamedPipeEndsTheStartUpAndTheProgramQuits) {
    createDirectories(folder.path());
    const test::NamedPipe pipe(stateFile());
    const ProgramRun result = run(environment(), false);
    EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
    EXPECT_EQ(result.output, QStringLiteral("failure=The app could not start: FileSystemException: Cannot read file: "
                                            "a named pipe is in its place, path = '%1'")
                                 .arg(stateFile()))
        << result.errors.toStdString();
    EXPECT_FALSE(pipe.wasWaitedOn());
}

TEST_F(ShellRunTest, BadSettingsEndStartUpWithOneClearLine) {
    // An invalid worker URL, from the environment as from the build: refused at start, and told
    // without the password it holds.
    QProcessEnvironment badUrl = environment();
    badUrl.insert(QStringLiteral("QUORBEL_WORKER_BASE_URL"), QStringLiteral("ftp://user:secret@worker.example"));
    const ProgramRun url = run(badUrl, false);
    EXPECT_EQ(url.exitCode, 0);
    EXPECT_TRUE(url.output.startsWith(QStringLiteral("failure=The app could not start: "))) << url.output.toStdString();
    EXPECT_TRUE(url.output.contains(QStringLiteral("Invalid Worker URL: ftp://worker.example")))
        << url.output.toStdString();
    EXPECT_FALSE((url.output + url.errors).contains(QStringLiteral("secret"))) << url.errors.toStdString();
    EXPECT_FALSE(QFile::exists(stateFile()));

    // A missing asset: one line, status 1, no window.
    QTemporaryDir noAssets;
    QProcessEnvironment missingAsset = environment();
    missingAsset.insert(QStringLiteral("QUORBEL_ASSETS_DIR"), noAssets.path());
    const ProgramRun asset = run(missingAsset, false);
    EXPECT_EQ(asset.exitCode, 1);
    EXPECT_EQ(asset.output, "");
    ASSERT_EQ(ownLines(asset.errors).size(), 1) << asset.errors.toStdString();
    EXPECT_TRUE(ownLines(asset.errors).front().startsWith(QStringLiteral("The app could not start: ")))
        << asset.errors.toStdString();

    // No data folder can be resolved: one line, status 1.
    QProcessEnvironment noFolder = environment();
    for (const char* name : {"QUORBEL_DATA_DIR", "XDG_DATA_HOME", "HOME"}) {
        noFolder.remove(QString::fromLatin1(name));
    }
    const ProgramRun folderless = run(noFolder, false);
    EXPECT_EQ(folderless.exitCode, 1);
    ASSERT_EQ(ownLines(folderless.errors).size(), 1) << folderless.errors.toStdString();
    EXPECT_TRUE(ownLines(folderless.errors).front().startsWith(QStringLiteral("Quorbel cannot start: ")))
        << folderless.errors.toStdString();
}

TEST_F(ShellRunTest, ARelativeDataFolderIsResolvedAndSaid) {
    QProcess process;
    QProcessEnvironment relative = environment();
    relative.insert(QStringLiteral("QUORBEL_DATA_DIR"), QStringLiteral("relative-data"));
    relative.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    relative.insert(QStringLiteral("QUORBEL_PROBE_COMMIT"), QStringLiteral("onboarding/microphone"));
    process.setProcessEnvironment(relative);
    process.setWorkingDirectory(folder.path());
    process.start(QStringLiteral(QUORBEL_SHELL_PROBE), {});
    ASSERT_TRUE(process.waitForFinished(240'000));
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    const QString resolved = QDir(folder.path()).filePath(QStringLiteral("relative-data"));
    EXPECT_TRUE(errors.contains(QStringLiteral("is a relative path; using ") + resolved)) << errors.toStdString();
    EXPECT_TRUE(QFile::exists(QDir(resolved).filePath(QStringLiteral("application-data.json"))));
}

TEST_F(ShellRunTest, ASecondProgramOnTheSameDataFolderSaysSoAndARelaunchWaitsForTheFirstToLetGo) {
    // This test process stands for a first program that holds the folder.
    QLockFile held(QDir(folder.path()).filePath(QStringLiteral("quorbel.lock")));
    ASSERT_TRUE(held.tryLock(0));
    const ProgramRun second = run(environment(), false);
    EXPECT_EQ(second.exitCode, 1);
    ASSERT_EQ(ownLines(second.errors).size(), 1) << second.errors.toStdString();
    EXPECT_TRUE(ownLines(second.errors).front().startsWith(QStringLiteral("Quorbel is already running with the data folder ")))
        << second.errors.toStdString();
    EXPECT_FALSE(QFile::exists(stateFile()));

    // A relaunched program waits until the folder is released, then starts normally.
    QProcessEnvironment relaunched = environment();
    relaunched.insert(QStringLiteral("QUORBEL_RELAUNCHED"), QStringLiteral("1"));
    relaunched.insert(QStringLiteral("QUORBEL_PROBE_COMMIT"), QStringLiteral("onboarding/microphone"));
    const ProgramRun relaunch = run(relaunched, false, [&] {
        QThread::msleep(300);
        held.unlock();
    });
    EXPECT_EQ(relaunch.exitCode, 0) << relaunch.errors.toStdString();
    EXPECT_EQ(relaunch.output, "destination=welcome") << relaunch.errors.toStdString();
}

}  // namespace
}  // namespace quorbel
