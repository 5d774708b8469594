#pragma once

#include "foundation/async/scheduler.h"
#include "product/widgets/shared/text/text_layout.h"

#include <QString>
#include <QWidget>

namespace quorbel {

class R11Cta;
class Text;

// The same command for a system whose first user may not use sudo (a Debian system installed with
// a root password): "sudo <rest>" becomes "su -c '<rest>'", the rest quoted for the shell. Empty
// when the command does not start with "sudo ".
QString commandWithoutSudo(const QString& sudoCommand);

// A command to type in a terminal, in a monospaced face on a muted rounded box (tagged with the
// element id, kind "command"; read as the command itself), with "Copy command" beside it (element
// id + "-copy"). A press puts the command on the clipboard, and for copiedFeedbackMs, on the
// scheduler's clock, the button reads "Copied" after a check; a screen reader hears it, since the
// button's name changes and the change is announced. The button keeps one width in both states,
// so nothing beside it moves.
//
// The command is never cut: the box is always as wide as the command on one line. Where the line
// is narrower than the box and the button side by side (a long command, a long button label), the
// button goes under the box. Both start at the left, or are centred under centred texts.
class TerminalCommandLine final : public QWidget {
public:
    static constexpr qreal radius = 10;
    static constexpr int copiedFeedbackMs = 3000;
    // Between the box and the button beside it, and under it.
    static constexpr int besideGap = 10;
    static constexpr int underGap = 8;

    TerminalCommandLine(QString command, const QString& elementId, TextAlign align = TextAlign::start,
                        QWidget* parent = nullptr);
    ~TerminalCommandLine() override;

    const QString& command() const { return command_; }
    Text* commandText() const { return text_; }
    QWidget* commandBox() const { return box_; }
    R11Cta* copyButton() const { return copy_; }
    // Whether the button says that the command was copied.
    bool showsCopied() const { return copiedEnd_.isActive(); }
    // Whether the button stands under the box at the present width.
    bool copyUnderCommand() const { return width() < besideWidth(); }

    // Side by side.
    QSize sizeHint() const override;
    // The button under the box: as wide as the wider of the two.
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void copy();
    void showCopied(bool copied);
    QSize boxSize() const;
    QSize buttonSize() const;
    int besideWidth() const;
    void place();

    QString command_;
    TextAlign align_;
    QWidget* box_;
    Text* text_;
    R11Cta* copy_;
    TimerHandle copiedEnd_;
};

// Where and how to type a command: a line above the commands (element id + "-how-to") for panels
// that show them without steps of their own; a panel whose steps say it leaves it out.
enum class CommandHowTo { shown, leftOut };

// The line that says where to type the command and how (unless left out), the command that
// installs (or repairs) system packages, then, for a system that refuses sudo, the line that says
// when to use the other one and that command (commandWithoutSudo), each with its copy button.
// Element ids: elementId + "-how-to" for the first line, `elementId` for the first command,
// elementId + "-without-sudo" for the note and elementId + "-as-root" for the other command. The
// lines start at the left, or are centred under centred texts.
class AdministratorCommands final : public QWidget {
public:
    AdministratorCommands(const QString& sudoCommand, const QString& elementId, TextAlign align = TextAlign::start,
                          CommandHowTo howTo = CommandHowTo::shown, QWidget* parent = nullptr);

    // None when left out.
    Text* howTo() const { return howTo_; }
    TerminalCommandLine* command() const { return command_; }
    // None when the command does not start with sudo.
    Text* withoutSudoNote() const { return note_; }
    TerminalCommandLine* commandAsRoot() const { return asRoot_; }

private:
    Text* howTo_ = nullptr;
    TerminalCommandLine* command_;
    Text* note_ = nullptr;
    TerminalCommandLine* asRoot_ = nullptr;
};

}  // namespace quorbel
