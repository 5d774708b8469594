/*
 * Shows a terminal command in a box with a button that copies it, and can stack such lines with
 * explanations. A command line measures box and button, puts them side by side when the width
 * allows and otherwise the button underneath, and reports the matching height to its layout.
 * Copying swaps the button's icon and label until a timer puts them back; the timer must not
 * outlive the widget. The administrator column adds a second line for systems without sudo when
 * the command can be rewritten.
 */
#include "product/widgets/shared/commands/terminal_command_line.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/typography/learner_typography.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/glyphs/r11_glyph.h"
#include "product/widgets/shared/painting/box_decoration.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/visual_element.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorbel {
namespace {

// The box behind a command: muted paper with a hairline edge.
class TerminalCommandBox final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        BoxDecoration box;
        box.color = QColor::fromRgba(R12Palette::mutedFill);
        box.border = BoxBorder{QColor::fromRgba(R12Palette::hairline), 1};
        box.radii = BorderRadii::all(TerminalCommandLine::radius);
        paintBoxDecoration(painter, QRectF(rect()), box);
    }
};

constexpr qreal copiedCheckSize = 14;

}  // namespace

// Rewrites "sudo id" as "su -c 'id'". A command that does not begin with exactly "sudo " gives an
// empty string, which the caller takes as having no such form.
QString commandWithoutSudo(const QString& sudoCommand) {
    const QString prefix = QStringLiteral("sudo ");
    if (!sudoCommand.startsWith(prefix)) {
        return {};
    }
    // Inside single quotes the shell takes everything as it is but a single quote, which closes
    // the quotes, is written escaped and opens them again.
    QString rest = sudoCommand.mid(prefix.size());
    // For "sudo echo 'hi'" the rest becomes echo '\''hi'\'' and the result su -c 'echo
    // '\''hi'\'''.
    rest.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QStringLiteral("su -c '") + rest + QLatin1Char('\'');
}

// ----- TerminalCommandLine -----

TerminalCommandLine::TerminalCommandLine(QString command, const QString& elementId, TextAlign align, QWidget* parent)
    : QWidget(parent), command_(std::move(command)), align_(align) {
    box_ = new TerminalCommandBox();
    box_->setParent(this);
    auto* inside = new QHBoxLayout(box_);
    inside->setContentsMargins(12, 8, 12, 8);
    // The command as typed: one line, in a face whose letters cannot be mistaken for each other.
    text_ = new Text(command_,
                     TextStyle()
                         .withFamily(QStringLiteral("Noto Sans Mono"), {QStringLiteral("DejaVu Sans Mono")})
                         .withSize(13)
                         .withWeight(500)
                         .withHeight(1.4)
                         .withColor(QColor::fromRgba(R12Palette::ink)),
                     TextLayoutOptions{.softWrap = false});
    inside->addWidget(text_);
    markVisualElement(*box_, QStringLiteral("command"), elementId);
    R11CtaOptions options;
    options.variant = R11CtaVariant::secondary;
    options.compact = true;
    options.key = elementId + QStringLiteral("-copy");
    copy_ = new R11Cta(AppLocalizations::of()->voiceCopyCommandAction(), [this] { copy(); }, options, this);
    markVisualElement(*copy_, QStringLiteral("button"), elementId + QStringLiteral("-copy"));
    // As wide as the wider of its two states.
    const qreal idleWidth = copy_->designSize().width();
    // Both states are measured through the same switch that copying uses, while no minimum size is
    // set yet, so each width is the natural one. The idle state is put back before the options are
    // final.
    showCopied(true);
    const qreal copiedWidth = copy_->designSize().width();
    showCopied(false);
    // Widths of 70.2 and 84.6 give a minimum of 85, so the button and the line around it do not
    // change width when the feedback appears. The height is read before the minimum is assigned,
    // so it is still the compact 36.
    options.minimumSize = QSizeF(std::ceil(std::max(idleWidth, copiedWidth)), R11Cta::minimumSizeFor(options).height());
    copy_->setOptions(options);
    // Layouts ask for the height at the width they give: the button under the box takes more.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    place();
}

QSize TerminalCommandLine::boxSize() const { return box_->minimumSizeHint().expandedTo(box_->sizeHint()); }

QSize TerminalCommandLine::buttonSize() const { return copy_->sizeHint().expandedTo(copy_->minimumSizeHint()); }

// The narrowest width at which both pieces fit in one row.
int TerminalCommandLine::besideWidth() const { return boxSize().width() + besideGap + buttonSize().width(); }

QSize TerminalCommandLine::sizeHint() const {
    return {besideWidth(), std::max(boxSize().height(), buttonSize().height())};
}

QSize TerminalCommandLine::minimumSizeHint() const {
    // The width is enough for the stacked arrangement, where the wider piece decides. The height
    // is that of one row; heightForWidth() asks for more when the pieces are stacked.
    return {std::max(boxSize().width(), buttonSize().width()), std::max(boxSize().height(), buttonSize().height())};
}

int TerminalCommandLine::heightForWidth(int width) const {
    // With a box of 300 × 34 and a button of 90 × 36, a width of 390 plus the gap or more needs 36
    // of height; anything narrower needs 70 plus the gap between the rows.
    if (width >= besideWidth()) {
        return std::max(boxSize().height(), buttonSize().height());
    }
    return boxSize().height() + underGap + buttonSize().height();
}

void TerminalCommandLine::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void TerminalCommandLine::place() {
    const QSize box = boxSize();
    const QSize button = buttonSize();
    const bool centred = align_ == TextAlign::center;
    // Where a piece of `extent` starts in the line.
    const auto along = [this, centred](int extent) { return centred ? std::max(0, (width() - extent) / 2) : 0; };
    if (!copyUnderCommand()) {
        // The shorter piece is centred in the row: a 34 high box beside a 36 high button sits 1
        // lower.
        const int row = std::max(box.height(), button.height());
        const int left = along(besideWidth());
        box_->setGeometry(left, (row - box.height()) / 2, box.width(), box.height());
        copy_->setGeometry(left + box.width() + besideGap, (row - button.height()) / 2, button.width(), button.height());
    } else {
        // Stacked pieces are aligned one by one, so a narrow button is centred under a wide box.
        box_->setGeometry(along(box.width()), 0, box.width(), box.height());
        copy_->setGeometry(along(button.width()), box.height() + underGap, button.width(), button.height());
    }
}

// The pending callback holds this widget's pointer and would otherwise run after it is gone.
TerminalCommandLine::~TerminalCommandLine() { copiedEnd_.cancel(); }

void TerminalCommandLine::copy() {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(command_);
    }
    // A second press starts the feedback time afresh; the earlier timer would end it too soon.
    copiedEnd_.cancel();
    showCopied(true);
    // Sent after the switch, so the button already carries its copied label when assistive
    // technology is alerted.
    QAccessibleEvent announcement(copy_, QAccessible::Alert);
    QAccessible::updateAccessibility(&announcement);
    // Cancelled by the destructor, so the widget is alive whenever this runs.
    copiedEnd_ = Scheduler::current().startTimer(Milliseconds(copiedFeedbackMs), [this] { showCopied(false); });
}

void TerminalCommandLine::showCopied(bool copied) {
    const auto l10n = AppLocalizations::of();
    // The button takes the new icon and deletes the one before it, so a fresh check is made each
    // time and nullptr removes it.
    copy_->setIcon(copied ? new R11GlyphIcon(R11Glyph::check, copiedCheckSize, QColor::fromRgba(R12Palette::successGreen),
                                             2.4)
                          : nullptr);
    copy_->setLabel(copied ? l10n->commonCommandCopiedLabel() : l10n->voiceCopyCommandAction());
}

// ----- AdministratorCommands -----

AdministratorCommands::AdministratorCommands(const QString& sudoCommand, const QString& elementId, TextAlign align,
                                             CommandHowTo howTo, QWidget* parent)
    : QWidget(parent) {
    // The command lines are aligned as whole widgets in the column, while the texts align their
    // words inside themselves.
    const Qt::Alignment along = align == TextAlign::center ? Qt::AlignHCenter : Qt::AlignLeft;
    const TextStyle smallPrint = R12Typography::of().sans(
        TextStyle().withSize(12.5).withWeight(400).withHeight(1.5).withColor(QColor::fromRgba(R12Palette::secondaryInk)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // With no spacing of its own, the column's gaps are exactly those added below.
    column->setSpacing(0);
    if (howTo == CommandHowTo::shown) {
        howTo_ = new Text(AppLocalizations::of()->commonTerminalCommandHowTo(), smallPrint,
                          TextLayoutOptions{.align = align});
        markVisualElement(*howTo_, QStringLiteral("text"), elementId + QStringLiteral("-how-to"));
        column->addWidget(howTo_);
        column->addSpacing(10);
    }
    command_ = new TerminalCommandLine(sudoCommand, elementId, align);
    column->addWidget(command_, 0, along);
    const QString asRoot = commandWithoutSudo(sudoCommand);
    // Without a sudo form to rewrite, the column ends after the first command.
    if (asRoot.isEmpty()) {
        return;
    }
    column->addSpacing(10);
    note_ = new Text(AppLocalizations::of()->commonCommandWithoutSudoNote(), smallPrint, TextLayoutOptions{.align = align});
    markVisualElement(*note_, QStringLiteral("text"), elementId + QStringLiteral("-without-sudo"));
    column->addWidget(note_);
    column->addSpacing(6);
    // The suffix keeps the second line's identifiers apart from the first's, its copy button
    // included, which becomes "-as-root-copy".
    asRoot_ = new TerminalCommandLine(asRoot, elementId + QStringLiteral("-as-root"), align);
    column->addWidget(asRoot_, 0, along);
}

}  // namespace quorbel
