#pragma once

#include "foundation/async/future.h"
#include "foundation/async/scheduler.h"
#include "host/platform/settings_panes.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <sys/types.h>

namespace quorbel {

// One way to open a settings panel: a program looked up by its name and its fixed arguments.
struct DesktopSettingsCommand {
    QString program;
    QStringList arguments;

    bool operator==(const DesktopSettingsCommand&) const = default;
};

// The commands that may open `pane` on the desktop that `currentDesktop` names (the value of
// XDG_CURRENT_DESKTOP: desktop names separated by colons), best first:
// - the sound input: on GNOME (and Unity) GNOME Settings' sound panel, on KDE Plasma System
//   Settings' audio module, elsewhere pavucontrol on its input devices; each desktop tries the
//   others after its own, except GNOME Settings, which refuses to run outside GNOME and Unity;
// - the microphone privacy: GNOME Settings' microphone panel on GNOME, then the sound input
//   commands; elsewhere only the sound input commands (no other desktop has such a panel);
// - speech recognition, dictation and voices: none, this system has no such settings.
std::vector<DesktopSettingsCommand> desktopSettingsCommands(SettingsPane pane, const QString& currentDesktop);

// Opens the desktop's own settings panels. A request starts the first of the pane's commands whose
// program is installed (found in the search path as an executable file), by its absolute path and
// with its fixed arguments: no shell, and nothing a request carries reaches the command. The
// program runs in a session of its own in the home folder, with its input and output on the null
// device, and outlives this one. A request counts as opened once a program has started and is still
// running `settleTime` later, or has ended with status 0 before (a program that hands the request to
// one already running); a program that cannot start, or that ends with an error or by a signal within
// `settleTime`, showed nothing, and the next installed command is tried. When none is left, the
// request is not opened. The wait is the scheduler's (the loop never waits); the programs' ends are
// taken in from the loop, also after the answer, so that none is left unreaped.
// While the program that opened a pane still runs, a request for that pane starts nothing and counts
// as opened: the panel is there, and a second copy of a program that is not single-instance would
// be a second window. A request made while an earlier one for the same pane is still being answered
// gets that answer.
class DesktopSettingsPanes final : public SettingsPanes {
public:
    // How long a started program must keep running to count as opened.
    static constexpr Milliseconds settleTime{1'000};
    // How often the end of a started program whose process descriptor could not be opened is
    // looked for.
    static constexpr Milliseconds unwatchedEndCheck{1'000};

    // Opens the process descriptor of a started child; -1 (errno set) when it cannot, as when this
    // process is out of descriptors.
    using ProcessDescriptorOpener = std::function<int(pid_t)>;

    // `searchPath`: the folders that programs are looked up in, in order. `openDescriptor`: none
    // for the system's own.
    DesktopSettingsPanes(QString currentDesktop, QStringList searchPath, ProcessDescriptorOpener openDescriptor = {});
    ~DesktopSettingsPanes() override;

    // The desktop of XDG_CURRENT_DESKTOP and the programs of PATH.
    static std::shared_ptr<DesktopSettingsPanes> fromEnvironment(const QProcessEnvironment& environment);

    // The first of the pane's commands whose program is installed, with the program's absolute path.
    std::optional<DesktopSettingsCommand> installedCommand(SettingsPane pane) const;

    bool canOpen(SettingsPane pane) const override;
    Future<bool> open(SettingsPane pane) override;

    class StartedPrograms;

private:
    std::vector<DesktopSettingsCommand> installedCommands(SettingsPane pane) const;

    QString currentDesktop_;
    QStringList searchPath_;
    std::shared_ptr<StartedPrograms> started_;
    // The answer of each pane's latest request that started programs.
    std::map<SettingsPane, Future<bool>> answering_;
};

}  // namespace quorbel
