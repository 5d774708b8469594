#include "host/platform/desktop_settings_panes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <variant>

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorbel {
namespace {

enum class Desktop { gnome, kde, other };

Desktop desktopOf(const QString& currentDesktop) {
    for (const QString& name : currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString part = name.trimmed();
        if (part.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0 ||
            part.compare(QLatin1String("Unity"), Qt::CaseInsensitive) == 0) {
            return Desktop::gnome;
        }
        if (part.compare(QLatin1String("KDE"), Qt::CaseInsensitive) == 0) {
            return Desktop::kde;
        }
    }
    return Desktop::other;
}

const DesktopSettingsCommand gnomeSound{QStringLiteral("gnome-control-center"), {QStringLiteral("sound")}};
const DesktopSettingsCommand gnomeMicrophone{QStringLiteral("gnome-control-center"), {QStringLiteral("microphone")}};
// Plasma 5 installed System Settings under either name.
const DesktopSettingsCommand plasmaAudio{QStringLiteral("systemsettings"), {QStringLiteral("kcm_pulseaudio")}};
const DesktopSettingsCommand plasma5Audio{QStringLiteral("systemsettings5"), {QStringLiteral("kcm_pulseaudio")}};
// The fourth tab is the input devices.
const DesktopSettingsCommand pavucontrolInputs{QStringLiteral("pavucontrol"), {QStringLiteral("--tab=4")}};

std::vector<DesktopSettingsCommand> soundInputCommands(Desktop desktop) {
    switch (desktop) {
    case Desktop::gnome: return {gnomeSound, pavucontrolInputs, plasmaAudio, plasma5Audio};
    case Desktop::kde: return {plasmaAudio, plasma5Audio, pavucontrolInputs};
    case Desktop::other: break;
    }
    return {pavucontrolInputs, plasmaAudio, plasma5Audio};
}

void say(const QString& line) {
    std::fprintf(stderr, "Quorbel: %s\n", qUtf8Printable(line));
    std::fflush(stderr);
}

// Starts the program detached, where its end cannot be watched; the reason when it did not start.
std::optional<QString> startDetached(const DesktopSettingsCommand& command) {
    QProcess process;
    process.setProgram(command.program);
    process.setArguments(command.arguments);
    process.setWorkingDirectory(QDir::homePath());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        return process.errorString();
    }
    return std::nullopt;
}

int openProcessDescriptor(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));  // close-on-exec by itself
}

// Whether this system tells the loop when a child ends (Linux 5.3 and later, unless a sandbox
// forbids it).
bool canWatchPrograms() {
    static const bool watchable = [] {
        const int descriptor = openProcessDescriptor(::getpid());
        if (descriptor < 0) {
            return false;
        }
        ::close(descriptor);
        return true;
    }();
    return watchable;
}

// Starts the program as a child in a session of its own (a closed terminal or Ctrl-C in the one
// Quorbel was started from does not reach it), with no signal blocked or ignored; its process id,
// or the reason it did not start.
std::variant<pid_t, QString> startChild(const DesktopSettingsCommand& command) {
    const QByteArray program = QFile::encodeName(command.program);
    std::vector<QByteArray> arguments{program};
    for (const QString& argument : command.arguments) {
        arguments.push_back(argument.toLocal8Bit());
    }
    std::vector<char*> argv;
    for (QByteArray& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const QByteArray home = QFile::encodeName(QDir::homePath());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, home.constData());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signalSet;
    sigemptyset(&signalSet);
    posix_spawnattr_setsigmask(&attributes, &signalSet);
    sigfillset(&signalSet);
    posix_spawnattr_setsigdefault(&attributes, &signalSet);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int failure = posix_spawn(&pid, program.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0) {
        return QString::fromLocal8Bit(std::strerror(failure));
    }
    return pid;
}

// How a started program's first moments went: opened, or how it ended without showing anything.
struct Settled {
    bool opened = false;
    QString ending;
};

QString endingOf(const siginfo_t& info) {
    if (info.si_code == CLD_EXITED) {
        return QStringLiteral("ended at once with status %1").arg(info.si_status);
    }
    return QStringLiteral("was ended at once by signal %1 (%2)")
        .arg(info.si_status)
        .arg(QString::fromLocal8Bit(strsignal(info.si_status)));
}

}  // namespace

// The programs started as children: each one's first `settleTime` decides whether its request
// opened, and its end is taken in (reaped) whenever it comes, as long as this lives. Each knows the
// pane it was started for, so that a pane whose program still runs is not started again.
class DesktopSettingsPanes::StartedPrograms final : public std::enable_shared_from_this<StartedPrograms> {
public:
    explicit StartedPrograms(ProcessDescriptorOpener openDescriptor) : openDescriptor_(std::move(openDescriptor)) {}
    StartedPrograms(const StartedPrograms&) = delete;
    StartedPrograms& operator=(const StartedPrograms&) = delete;

    // Starts the command for the pane; how its first moments went, or the reason it did not start.
    std::variant<Future<Settled>, QString> start(const DesktopSettingsCommand& command, SettingsPane pane) {
        if (!canWatchPrograms()) {
            if (const std::optional<QString> failure = startDetached(command)) {
                return *failure;
            }
            return makeReadyFuture(Settled{true, {}});
        }
        std::variant<pid_t, QString> started = startChild(command);
        if (const QString* failure = std::get_if<QString>(&started)) {
            return *failure;
        }
        const pid_t pid = std::get<pid_t>(started);
        const std::uint64_t id = nextId_++;
        auto child = std::make_unique<Child>(pid, openDescriptor_(pid), pane);
        if (child->ended) {
            // The notifier belongs to this object: `this` outlives every call it makes.
            QObject::connect(child->ended.get(), &QSocketNotifier::activated, [this, id]() { takeEnd(id); });
        } else {
            // It runs, but nothing will say when it ends (out of descriptors): look for its end
            // from time to time, so that it is reaped all the same.
            child->endCheck =
                Scheduler::current().startPeriodicTimer(unwatchedEndCheck, [weak = weak_from_this(), id]() {
                    if (const auto self = weak.lock()) {
                        self->takeEnd(id);
                    }
                });
        }
        child->settleTimer = Scheduler::current().startTimer(settleTime, [weak = weak_from_this(), id]() {
            if (const auto self = weak.lock()) {
                self->settleUnlessEnded(id);
            }
        });
        Future<Settled> settled = child->settling.future();
        children_.emplace(id, std::move(child));
        return settled;
    }

    // A program started for the pane opened it and has not ended since.
    bool showing(SettingsPane pane) const {
        return std::any_of(children_.begin(), children_.end(), [pane](const auto& entry) {
            const Child& child = *entry.second;
            return child.pane == pane && child.opened && !child.hasEnded;
        });
    }

private:
    struct Child {
        // `descriptor`: -1 when it could not be opened.
        Child(pid_t pid, int descriptor, SettingsPane pane)
            : pid(pid), descriptor(descriptor), pane(pane),
              ended(descriptor >= 0 ? std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read) : nullptr) {}
        ~Child() {
            settleTimer.cancel();
            endCheck.cancel();
            ended.reset();
            if (descriptor >= 0) {
                ::close(descriptor);
            }
        }
        Child(const Child&) = delete;
        Child& operator=(const Child&) = delete;

        pid_t pid;
        int descriptor;
        SettingsPane pane;
        // Says when the program ends; none without a descriptor, where `endCheck` looks instead.
        std::unique_ptr<QSocketNotifier> ended;
        TimerHandle endCheck;
        Promise<Settled> settling;
        TimerHandle settleTimer;
        bool opened = false;
        bool hasEnded = false;
    };

    void settle(std::uint64_t id, Settled settled) {
        const auto found = children_.find(id);
        if (found == children_.end() || found->second->settling.isCompleted()) {
            return;
        }
        found->second->settleTimer.cancel();
        found->second->opened = settled.opened;
        found->second->settling.complete(std::move(settled));
    }

    // The first `settleTime` is over. A program whose end is only looked for from time to time
    // may have ended unseen: look first.
    void settleUnlessEnded(std::uint64_t id) {
        takeEnd(id);
        settle(id, Settled{true, {}});
    }

    // The child may have ended (its descriptor says so, or it is time to look): reap it, and
    // settle its request when that is still open.
    void takeEnd(std::uint64_t id) {
        const auto found = children_.find(id);
        if (found == children_.end() || found->second->hasEnded) {
            return;
        }
        Child& child = *found->second;
        siginfo_t info{};
        const int reaped = ::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG);
        if (reaped == 0 && info.si_pid == 0) {
            return;  // not ended after all
        }
        child.hasEnded = true;
        if (child.ended) {
            child.ended->setEnabled(false);
        }
        child.endCheck.cancel();
        if (reaped != 0) {
            settle(id, Settled{true, {}});  // reaped elsewhere: how it ended is not known
        } else if (info.si_code == CLD_EXITED && info.si_status == 0) {
            settle(id, Settled{true, {}});
        } else {
            settle(id, Settled{false, endingOf(info)});
        }
        // The watch goes once the notifier's own signal is over.
        Scheduler::current().scheduleMicrotask([weak = weak_from_this(), id]() {
            if (const auto self = weak.lock()) {
                self->children_.erase(id);
            }
        });
    }

    ProcessDescriptorOpener openDescriptor_;
    std::map<std::uint64_t, std::unique_ptr<Child>> children_;
    std::uint64_t nextId_ = 0;
};

namespace {

// Tries the commands in turn until one opens. Holds no reference to the panes across a wait: when
// they go, the waits end (abandoned) and so does this.
Future<bool> openFirstThatStays(std::vector<DesktopSettingsCommand> commands, SettingsPane pane,
                                std::weak_ptr<DesktopSettingsPanes::StartedPrograms> programs) {
    for (const DesktopSettingsCommand& command : commands) {
        std::variant<Future<Settled>, QString> started;
        {
            const std::shared_ptr<DesktopSettingsPanes::StartedPrograms> live = programs.lock();
            if (!live) {
                co_return false;
            }
            started = live->start(command, pane);
        }
        if (const QString* failure = std::get_if<QString>(&started)) {
            say(QStringLiteral("the settings program %1 did not start: %2").arg(command.program, *failure));
            continue;
        }
        const Future<Settled> settling = std::get<Future<Settled>>(started);
        const Settled settled = co_await settling;
        if (settled.opened) {
            co_return true;
        }
        say(QStringLiteral("the settings program %1 %2").arg(command.program, settled.ending));
    }
    co_return false;
}

}  // namespace

std::vector<DesktopSettingsCommand> desktopSettingsCommands(SettingsPane pane, const QString& currentDesktop) {
    const Desktop desktop = desktopOf(currentDesktop);
    switch (pane) {
    case SettingsPane::soundInput: return soundInputCommands(desktop);
    case SettingsPane::microphonePrivacy: {
        std::vector<DesktopSettingsCommand> commands;
        if (desktop == Desktop::gnome) {
            commands.push_back(gnomeMicrophone);
        }
        for (DesktopSettingsCommand& command : soundInputCommands(desktop)) {
            commands.push_back(std::move(command));
        }
        return commands;
    }
    case SettingsPane::speechRecognition:
    case SettingsPane::dictation:
    case SettingsPane::voices: break;
    }
    return {};
}

DesktopSettingsPanes::DesktopSettingsPanes(QString currentDesktop, QStringList searchPath,
                                           ProcessDescriptorOpener openDescriptor)
    : currentDesktop_(std::move(currentDesktop)), searchPath_(std::move(searchPath)),
      started_(std::make_shared<StartedPrograms>(openDescriptor ? std::move(openDescriptor)
                                                                : ProcessDescriptorOpener(openProcessDescriptor))) {}

DesktopSettingsPanes::~DesktopSettingsPanes() = default;

std::shared_ptr<DesktopSettingsPanes> DesktopSettingsPanes::fromEnvironment(const QProcessEnvironment& environment) {
    QStringList searchPath;
    for (const QString& folder :
         environment.value(QStringLiteral("PATH")).split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
        // A relative folder would find programs by where Quorbel was started from.
        if (QDir::isAbsolutePath(folder)) {
            searchPath.push_back(folder);
        }
    }
    return std::make_shared<DesktopSettingsPanes>(environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")),
                                                  std::move(searchPath));
}

std::vector<DesktopSettingsCommand> DesktopSettingsPanes::installedCommands(SettingsPane pane) const {
    std::vector<DesktopSettingsCommand> installed;
    if (searchPath_.isEmpty()) {
        return installed;  // without folders, findExecutable would search PATH after all
    }
    for (DesktopSettingsCommand& command : desktopSettingsCommands(pane, currentDesktop_)) {
        const QString path = QStandardPaths::findExecutable(command.program, searchPath_);
        if (!path.isEmpty()) {
            command.program = path;
            installed.push_back(std::move(command));
        }
    }
    return installed;
}

std::optional<DesktopSettingsCommand> DesktopSettingsPanes::installedCommand(SettingsPane pane) const {
    std::vector<DesktopSettingsCommand> installed = installedCommands(pane);
    if (installed.empty()) {
        return std::nullopt;
    }
    return std::move(installed.front());
}

bool DesktopSettingsPanes::canOpen(SettingsPane pane) const {
    return installedCommand(pane).has_value();
}

Future<bool> DesktopSettingsPanes::open(SettingsPane pane) {
    if (started_->showing(pane)) {
        return makeReadyFuture(true);
    }
    if (const auto answering = answering_.find(pane);
        answering != answering_.end() && !answering->second.isCompleted()) {
        return answering->second;
    }
    Future<bool> answer = openFirstThatStays(installedCommands(pane), pane, started_);
    answering_.insert_or_assign(pane, answer);
    return answer;
}

}  // namespace quorbel
