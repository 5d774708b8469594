#include "host/platform/desktop_settings_panes.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>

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

// Starts the program detached; the reason when it did not start.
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

DesktopSettingsPanes::DesktopSettingsPanes(QString currentDesktop, QStringList searchPath)
    : currentDesktop_(std::move(currentDesktop)), searchPath_(std::move(searchPath)) {}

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

bool DesktopSettingsPanes::open(SettingsPane pane) {
    for (const DesktopSettingsCommand& command : installedCommands(pane)) {
        const std::optional<QString> failure = startDetached(command);
        if (!failure) {
            return true;
        }
        std::fprintf(stderr, "Quorbel: the settings program %s did not start: %s\n", qUtf8Printable(command.program),
                     qUtf8Printable(*failure));
        std::fflush(stderr);
    }
    return false;
}

}  // namespace quorbel
