#include "host/platform/desktop_settings_panes.h"

#include "foundation/async/virtual_scheduler.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <csignal>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace quorbel {
namespace {

// Real waits are for events; the bound only ends a test that hangs.
constexpr qint64 programHangGuardMs = 60'000;

// The stand-ins that keep running, found by the files they leave: each that starts creates a file
// named by its process id in `folder`. When the test ends, also by a failed assertion, each is
// ended with its process group (it runs in a session of its own) and reaped.
class RunningStandIns {
public:
    explicit RunningStandIns(QString folder) : folder_(std::move(folder)) { QDir().mkpath(folder_); }
    ~RunningStandIns() {
        for (const pid_t pid : pids()) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);  // fails at once when the program was reaped already
        }
    }
    RunningStandIns(const RunningStandIns&) = delete;
    RunningStandIns& operator=(const RunningStandIns&) = delete;

    const QString& folder() const { return folder_; }
    // Of every start so far, oldest first.
    std::vector<pid_t> pids() const {
        std::vector<pid_t> started;
        for (const QFileInfo& file : QDir(folder_).entryInfoList(QDir::Files, QDir::Time | QDir::Reversed)) {
            started.push_back(static_cast<pid_t>(file.fileName().toInt()));
        }
        return started;
    }

private:
    QString folder_;
};

// The state letter of /proc/<pid>/stat ('Z' for a program that ended and was not reaped); none when
// no such process is left.
std::optional<char> processState(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray text = stat.readAll();
    const qsizetype afterName = text.lastIndexOf(')');
    if (afterName < 0 || afterName + 2 >= text.size()) {
        return std::nullopt;
    }
    return text.at(afterName + 2);
}

int openDescriptorCount() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// A folder of stand-in programs, searched instead of PATH. The clock is virtual: only the test
// moves it, so a program's first second lasts as long as the test wants, however busy the machine.
class DesktopSettingsPanesTest : public ::testing::Test {
protected:
    VirtualScheduler scheduler;
    QTemporaryDir programs;

    // Turns the loop (the programs' ends come through it) without moving the clock, until `done`.
    bool turnLoopUntil(const std::function<bool()>& done) {
        QElapsedTimer guard;
        guard.start();
        while (!done() && guard.elapsed() < programHangGuardMs) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
            scheduler.advance(Milliseconds(0));
        }
        return done();
    }

    // Whether the request opened, once it is answered.
    std::optional<bool> answer(const Future<bool>& opened) {
        if (!turnLoopUntil([&] { return opened.isCompleted(); }) || opened.hasError()) {
            return std::nullopt;
        }
        return opened.value();
    }

    QString pathOf(const QString& name) const { return QDir(programs.path()).filePath(name); }

    // A program that writes its arguments, one a line, to "<name>.started" once it runs.
    void install(const QString& name, bool executable = true) {
        const QString marker = pathOf(name + QStringLiteral(".started"));
        write(name,
              QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.next' && mv '%1.next' '%1'\n").arg(marker).toUtf8(),
              executable);
    }

    // A program that leaves its process id in `standIns`' folder and then runs for ten minutes.
    void installRunning(const QString& name, const RunningStandIns& standIns) {
        write(name, QStringLiteral("#!/bin/sh\n: > '%1/'$$\nexec sleep 600\n").arg(standIns.folder()).toUtf8());
    }

    void write(const QString& name, const QByteArray& text, bool executable = true) {
        QFile file(pathOf(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        ASSERT_TRUE(file.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                   : QFile::ReadOwner | QFile::WriteOwner));
    }

    // The arguments the program was started with; waits for it to have run (it runs detached).
    QStringList startedWith(const QString& name) const {
        const QString marker = pathOf(name + QStringLiteral(".started"));
        for (int attempt = 0; attempt < 6000 && !QFile::exists(marker); ++attempt) {
            QThread::msleep(10);
        }
        QFile file(marker);
        if (!file.open(QIODevice::ReadOnly)) {
            return {QStringLiteral("<never started>")};
        }
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

TEST_F(DesktopSettingsPanesTest, EachDesktopOpensItsOwnPanelFirstAndTheOthersAfterIt) {
    ASSERT_TRUE(programs.isValid());
    const QString gnome = QStringLiteral("gnome-control-center");
    const QString plasma = QStringLiteral("systemsettings");
    const QString plasma5 = QStringLiteral("systemsettings5");
    const QString mixer = QStringLiteral("pavucontrol");
    struct Case {
        const char* desktop;
        QStringList installed;
        // The command of the sound input and of the microphone privacy, program and arguments;
        // empty when nothing opens.
        QStringList soundInput;
        QStringList microphonePrivacy;
    };
    const QStringList gnomeSound{gnome, QStringLiteral("sound")};
    const QStringList gnomeMicrophone{gnome, QStringLiteral("microphone")};
    const QStringList plasmaAudio{plasma, QStringLiteral("kcm_pulseaudio")};
    const QStringList mixerInputs{mixer, QStringLiteral("--tab=4")};
    const QStringList all{gnome, plasma, plasma5, mixer};
    const Case cases[] = {
        {"ubuntu:GNOME", all, gnomeSound, gnomeMicrophone},
        {"Unity", all, gnomeSound, gnomeMicrophone},
        {"GNOME", {plasma, mixer}, mixerInputs, mixerInputs},
        {"GNOME", {plasma}, plasmaAudio, plasmaAudio},
        {"KDE", all, plasmaAudio, plasmaAudio},
        {"KDE", {plasma5, mixer}, {plasma5, QStringLiteral("kcm_pulseaudio")}, {plasma5, QStringLiteral("kcm_pulseaudio")}},
        {"KDE", {mixer, gnome}, mixerInputs, mixerInputs},
        // GNOME Settings refuses to run on any other desktop.
        {"KDE", {gnome}, {}, {}},
        {"XFCE", all, mixerInputs, mixerInputs},
        {"X-Cinnamon", {gnome, plasma}, plasmaAudio, plasmaAudio},
        // A bare X session names no desktop.
        {"", all, mixerInputs, mixerInputs},
        {"", {}, {}, {}},
    };
    const auto asList = [](const std::optional<DesktopSettingsCommand>& command) {
        if (!command) {
            return QStringList();
        }
        return QStringList{QFileInfo(command->program).fileName()} + command->arguments;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.desktop) + " with " + c.installed.join(QLatin1Char(' ')).toStdString());
        for (const QString& name : all) {
            QFile::remove(pathOf(name));
        }
        for (const QString& name : c.installed) {
            install(name);
        }
        // A program that is there but may not be run is not installed.
        for (const QString& name : all) {
            if (!c.installed.contains(name)) {
                write(name, "#!/bin/sh\n", false);
            }
        }
        const DesktopSettingsPanes panes(QString::fromLatin1(c.desktop), {programs.path()});
        const auto soundInput = panes.installedCommand(SettingsPane::soundInput);
        EXPECT_EQ(asList(soundInput), c.soundInput);
        EXPECT_EQ(asList(panes.installedCommand(SettingsPane::microphonePrivacy)), c.microphonePrivacy);
        EXPECT_EQ(panes.canOpen(SettingsPane::soundInput), !c.soundInput.isEmpty());
        if (soundInput) {
            EXPECT_EQ(soundInput->program, pathOf(c.soundInput.front())) << "started by its absolute path";
        }
        for (const SettingsPane pane : {SettingsPane::speechRecognition, SettingsPane::dictation, SettingsPane::voices}) {
            EXPECT_FALSE(panes.canOpen(pane)) << settingsPaneName(pane).toStdString();
        }
    }
}

TEST_F(DesktopSettingsPanesTest, ARequestStartsTheProgramWithItsFixedArgumentsAndSaysWhetherOneStarted) {
    ASSERT_TRUE(programs.isValid());
    // GNOME Settings is there but cannot be run: its interpreter is missing.
    write(QStringLiteral("gnome-control-center"), "#!/nonexistent/interpreter\n");
    DesktopSettingsPanes panes(QStringLiteral("GNOME"), {programs.path()});
    EXPECT_EQ(answer(panes.open(SettingsPane::soundInput)), false) << "no program started";

    // The stand-ins end with status 0 at once, as a program does that hands the request to one
    // already running.
    install(QStringLiteral("pavucontrol"));
    EXPECT_EQ(answer(panes.open(SettingsPane::microphonePrivacy)), true);
    EXPECT_EQ(startedWith(QStringLiteral("pavucontrol")), QStringList{QStringLiteral("--tab=4")});

    install(QStringLiteral("gnome-control-center"));
    EXPECT_EQ(answer(panes.open(SettingsPane::microphonePrivacy)), true);
    EXPECT_EQ(startedWith(QStringLiteral("gnome-control-center")), QStringList{QStringLiteral("microphone")});

    for (const SettingsPane pane : {SettingsPane::speechRecognition, SettingsPane::dictation, SettingsPane::voices}) {
        EXPECT_EQ(answer(panes.open(pane)), false) << settingsPaneName(pane).toStdString();
    }
}

// A program that ends with an error or by a signal right after it started showed nothing: the
// request goes on to the next panel, and is not opened when none is left.
TEST_F(DesktopSettingsPanesTest, AProgramThatEndsWithAnErrorAtOnceDidNotOpenAndTheNextIsTried) {
    ASSERT_TRUE(programs.isValid());
    const QString gnome = QStringLiteral("gnome-control-center");
    const QString mixer = QStringLiteral("pavucontrol");
    struct Case {
        const char* name;
        QByteArray program;
    };
    const Case cases[] = {
        {"status 1", "#!/bin/sh\nexit 1\n"},
        {"status 127", "#!/bin/sh\nexit 127\n"},
        {"killed by SIGSEGV", "#!/bin/sh\nulimit -c 0\nkill -SEGV $$\n"},
        {"killed by SIGABRT", "#!/bin/sh\nulimit -c 0\nkill -ABRT $$\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(gnome, c.program);
        QFile::remove(pathOf(mixer));
        QFile::remove(pathOf(mixer + QStringLiteral(".started")));
        DesktopSettingsPanes panes(QStringLiteral("GNOME"), {programs.path()});
        EXPECT_EQ(answer(panes.open(SettingsPane::soundInput)), false) << "nothing else to try";

        install(mixer);
        EXPECT_EQ(answer(panes.open(SettingsPane::soundInput)), true);
        EXPECT_EQ(startedWith(mixer), QStringList{QStringLiteral("--tab=4")}) << "the next panel opened";
    }
    EXPECT_EQ(scheduler.monotonicMs(), 0) << "every answer came from a program's end, not from the clock";
}

// A program still running when its first second is over opened its panel, whatever it does after;
// until then the request waits, and the loop goes on. Its end is taken in whenever it comes.
TEST_F(DesktopSettingsPanesTest, AProgramStillRunningAfterItsFirstSecondOpened) {
    ASSERT_TRUE(programs.isValid());
    const RunningStandIns standIns(pathOf(QStringLiteral("running")));
    installRunning(QStringLiteral("gnome-control-center"), standIns);
    install(QStringLiteral("pavucontrol"));
    DesktopSettingsPanes panes(QStringLiteral("GNOME"), {programs.path()});
    const Future<bool> opened = panes.open(SettingsPane::soundInput);
    EXPECT_FALSE(opened.isCompleted()) << "answered before the program had its first second";
    ASSERT_TRUE(turnLoopUntil([&] { return standIns.pids().size() == 1; }));
    const pid_t pid = standIns.pids().front();
    ASSERT_GT(pid, 0);

    scheduler.advance(DesktopSettingsPanes::settleTime - Milliseconds(1));
    QCoreApplication::processEvents();
    EXPECT_FALSE(opened.isCompleted());
    scheduler.advance(Milliseconds(1));
    EXPECT_EQ(answer(opened), true);
    EXPECT_FALSE(QFile::exists(pathOf(QStringLiteral("pavucontrol.started")))) << "the next panel was tried too";

    // Ended with an error later: taken in (no process left behind), and the answer stands.
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_TRUE(turnLoopUntil([&] { return !processState(pid).has_value(); })) << "the ended program was never reaped";
}

// Pressing the button again while the panel is open starts no second copy of its program (nor holds
// a second descriptor): the request counts as opened. Once the program has ended, the next request
// starts it again.
TEST_F(DesktopSettingsPanesTest, AProgramThatStillRunsIsNotStartedAgainUntilItEnds) {
    ASSERT_TRUE(programs.isValid());
    const RunningStandIns standIns(pathOf(QStringLiteral("running")));
    installRunning(QStringLiteral("pavucontrol"), standIns);
    DesktopSettingsPanes panes(QStringLiteral("XFCE"), {programs.path()});

    // Two presses before the first second is over: one program, one answer for both.
    const Future<bool> first = panes.open(SettingsPane::soundInput);
    const int descriptors = openDescriptorCount();
    const Future<bool> second = panes.open(SettingsPane::soundInput);
    EXPECT_EQ(openDescriptorCount(), descriptors) << "a second program was started";
    ASSERT_TRUE(turnLoopUntil([&] { return !standIns.pids().empty(); }));
    scheduler.advance(DesktopSettingsPanes::settleTime);
    EXPECT_EQ(answer(first), true);
    EXPECT_EQ(answer(second), true);

    for (int press = 3; press <= 20; ++press) {
        SCOPED_TRACE(press);
        const Future<bool> opened = panes.open(SettingsPane::soundInput);
        EXPECT_EQ(openDescriptorCount(), descriptors) << "a program was started again";
        // Were a new program started, its request would be answered only after its first second.
        scheduler.advance(DesktopSettingsPanes::settleTime);
        EXPECT_EQ(answer(opened), true);
    }
    ASSERT_EQ(standIns.pids().size(), 1U);

    // The learner closed the panel: the next press opens it again.
    const pid_t closed = standIns.pids().front();
    ASSERT_EQ(::kill(closed, SIGTERM), 0);
    ASSERT_TRUE(turnLoopUntil([&] { return !processState(closed).has_value(); }));
    const Future<bool> again = panes.open(SettingsPane::soundInput);
    ASSERT_TRUE(turnLoopUntil([&] { return standIns.pids().size() == 2; }));
    scheduler.advance(DesktopSettingsPanes::settleTime);
    EXPECT_EQ(answer(again), true);
    EXPECT_EQ(standIns.pids().size(), 2U);
}

// A program started while this process is out of descriptors runs as any other, and is reaped when
// it ends: nothing tells the loop of its end, so it is looked for from time to time.
TEST_F(DesktopSettingsPanesTest, AProgramWhoseDescriptorCannotBeOpenedIsStillReaped) {
    ASSERT_TRUE(programs.isValid());
    const RunningStandIns standIns(pathOf(QStringLiteral("running")));
    installRunning(QStringLiteral("pavucontrol"), standIns);
    DesktopSettingsPanes panes(QStringLiteral("XFCE"), {programs.path()}, [](pid_t) {
        errno = EMFILE;
        return -1;
    });
    const Future<bool> opened = panes.open(SettingsPane::soundInput);
    ASSERT_TRUE(turnLoopUntil([&] { return !standIns.pids().empty(); }));
    scheduler.advance(DesktopSettingsPanes::settleTime);
    EXPECT_EQ(answer(opened), true);
    EXPECT_EQ(answer(panes.open(SettingsPane::soundInput)), true);
    EXPECT_EQ(standIns.pids().size(), 1U) << "started again while it runs";

    const pid_t pid = standIns.pids().front();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    // Ended, and until it is looked for, not reaped.
    ASSERT_TRUE(turnLoopUntil([&] { return processState(pid) == 'Z'; }));
    scheduler.advance(DesktopSettingsPanes::unwatchedEndCheck);
    EXPECT_FALSE(processState(pid).has_value()) << "left as a zombie";
}

TEST_F(DesktopSettingsPanesTest, TheEnvironmentNamesTheDesktopAndTheFoldersOfPrograms) {
    ASSERT_TRUE(programs.isValid());
    install(QStringLiteral("systemsettings"));
    install(QStringLiteral("pavucontrol"));
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
    environment.insert(QStringLiteral("PATH"), QStringLiteral("relative/folder:") + programs.path());
    const auto panes = DesktopSettingsPanes::fromEnvironment(environment);
    const auto command = panes->installedCommand(SettingsPane::soundInput);
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(command->program, pathOf(QStringLiteral("systemsettings")));

    // Without a PATH nothing is found, not even the programs of this test's own PATH.
    environment.remove(QStringLiteral("PATH"));
    EXPECT_FALSE(DesktopSettingsPanes::fromEnvironment(environment)->canOpen(SettingsPane::soundInput));
}

}  // namespace
}  // namespace quorbel
