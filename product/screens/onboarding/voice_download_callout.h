#pragma once

#include "foundation/async/future.h"
#include "foundation/async/scheduler.h"
#include "product/widgets/shared/buttons/product_button.h"

#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace quorbel {

class AdministratorCommands;
class R11Cta;
class TerminalCommandLine;
class Text;

// A pressable area of the voice step that holds widgets of its own (an icon and texts, a checkbox
// and its label, an underlined link): one tap target and one accessibility node with the given
// label, value and states; the widgets inside let the pointer through. It paints nothing unless a
// hover surface is set. The caller lays its content out with a layout set on it.
class VoiceHelpPressArea final : public ProductButton {
public:
    VoiceHelpPressArea(QString label, Action action, QWidget* parent = nullptr);

    // The accessibility identifier of the node and the element key.
    void setIdentifier(const QString& identifier);
    void setElementKey(const QString& key);
    void setAccessibleValue(QString value);
    // A checkbox node reports checkable and checked; an expandable one expandable and expanded.
    void setCheckedState(std::optional<bool> checked);
    void setExpandedState(std::optional<bool> expanded);
    // A choice node reports selectable and whether it is selected, and, as a radio button, checked
    // when selected.
    void setSelectedState(std::optional<bool> selected);
    std::optional<bool> selectedState() const { return selected_; }
    std::optional<bool> checkedState() const { return checked_; }
    std::optional<bool> expandedState() const { return expanded_; }
    // The surface drawn while hovered (none: no hover surface) and the shape's radius.
    void setHoverSurface(std::optional<QColor> color, qreal radius);
    // Replaces the look with one computed from the area's state (hovered, pressed) and sets the
    // shape's radius, which the focus ring follows.
    void setLookProvider(std::function<ControlLook(const VoiceHelpPressArea&)> provider, qreal radius);

    ControlLook look() const override;
    // A check box while it has a checked state, a radio button (one voice of a list) while it has a
    // selected state, a button otherwise.
    QAccessible::Role accessibleNodeRole() const override;
    QString accessibleNodeValue() const override { return value_; }
    // The content's size, at least the minimum size (a tap target's height).
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void accessibleNodeAdjustState(QAccessible::State& state) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    QString value_;
    std::optional<bool> checked_;
    std::optional<bool> expanded_;
    std::optional<bool> selected_;
    std::optional<QColor> hoverSurface_;
    std::function<ControlLook(const VoiceHelpPressArea&)> lookProvider_;
    qreal radius_ = 0;
};

// The 28-px circle in the muted fill with the 16-px plus at the head of the download how-to.
class VoiceDownloadPlusIcon final : public QWidget {
public:
    static constexpr int diameter = 28;
    static constexpr int glyphSize = 16;

    explicit VoiceDownloadPlusIcon(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One numbered step of the how-to: "{number}. {caption}" in secondary ink 12.5 (line height 1.6),
// 44 in from the left and 14 from the right. Element "voice-download-step-<n>" (instruction_step).
class VoiceDownloadStep final : public QWidget {
public:
    static constexpr int captionLeft = 44;
    static constexpr int captionRight = 14;

    VoiceDownloadStep(int number, const QString& caption, QWidget* parent = nullptr);

    int number() const { return number_; }
    Text* caption() const { return caption_; }

private:
    int number_;
    Text* caption_;
};

struct VoiceDownloadCalloutInputs {
    bool expanded = false;
    QString id = QStringLiteral("voice-download-callout");
    // Given: a header tap only reports it; none: the header folds and unfolds the callout itself.
    std::function<void()> onToggle = {};
    // The command that installs the voices' packages; given, the expanded body shows it (and its
    // form for a system that refuses sudo) in the step that has it typed.
    QString installCommand = {};
    // Given: the expanded body ends with "Check again", which asks for the installed voices anew;
    // the future completes when the check is done.
    std::function<Future<void>()> onRecheck = {};
    std::optional<QSizeF> measurementSize = std::nullopt;
};

// The folding how-to that explains in four steps how better voices are installed from the system's
// packages: a card (radius 12, a 1.5-px gold border, a diagonal warm gradient) tagged with the id as
// an instruction_card, whose header (the plus, the title and hint, the chevron) is one button with
// the identifier id + "-toggle", and whose expanded body holds the steps, the note on quality names
// and "Check again" ("voice-recheck", when its action is given). The packages' one terminal command
// ("voice-install-command", when given), and its form for a system that refuses sudo, come right
// after the step that says to type it. The voices' packages carry no software-centre entry, so the
// terminal is the one way that works on every desktop.
//
// "Check again" tells what the check found: when the voices still to install are the same after
// it, "Still not installed" shows under the button ("voice-recheck-result") and is announced; when
// voices came, the list shows them (and the help goes once nothing is left to install).
//
// The expanded flag is the local override when one is set, else the input; a new input value of
// the flag drops the override.
class VoiceDownloadCallout final : public QWidget, public VisualPaintSource {
public:
    static constexpr qreal radius = 12;
    static constexpr qreal borderWidth = 1.5;
    static constexpr QRgb borderColor = 0xFFE4CF9F;
    static constexpr QRgb gradientTopLeft = 0xFFF7ECD3;
    static constexpr QRgb gradientBottomRight = 0xFFFBF5E8;
    static constexpr int headerMinimumHeight = 52;

    explicit VoiceDownloadCallout(VoiceDownloadCalloutInputs inputs, QWidget* parent = nullptr);
    ~VoiceDownloadCallout() override;

    void setInputs(VoiceDownloadCalloutInputs inputs);
    const VoiceDownloadCalloutInputs& inputs() const { return inputs_; }
    bool isExpanded() const { return override_.value_or(inputs_.expanded); }

    VoiceHelpPressArea* header() const { return header_; }
    Text* title() const { return title_; }
    Text* hint() const { return hint_; }
    // Whether the chevron points up.
    bool chevronPointsUp() const;
    // The expanded body (none while folded).
    QWidget* body() const { return body_; }
    // The install command (and its form without sudo), none without a command or while folded.
    AdministratorCommands* commands() const { return commands_; }
    TerminalCommandLine* commandLine() const;
    R11Cta* recheckButton() const { return recheckButton_; }
    // "Still not installed" under "Check again", none until a check found nothing new.
    Text* recheckResult() const { return recheckResult_; }

    std::vector<VisualPaintPart> visualPaintParts() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void headerTapped();
    void apply();
    void rebuildBody();
    void followHeaderInTabOrder();
    void recheck();
    void recheckDone(const QString& commandBefore);

    VoiceDownloadCalloutInputs inputs_;
    std::optional<bool> override_;
    QVBoxLayout* column_;
    VoiceHelpPressArea* header_;
    Text* title_;
    Text* hint_;
    QWidget* chevron_;
    QWidget* body_ = nullptr;
    AdministratorCommands* commands_ = nullptr;
    R11Cta* recheckButton_ = nullptr;
    Text* recheckResult_ = nullptr;
    // Cleared first in the destructor: a check that ends later finds the callout gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool checking_ = false;
    TimerHandle afterCheck_;
    // What the body was built with: the command and whether "Check again" shows.
    QString bodyCommand_;
    bool bodyWithRecheck_ = false;
};

}  // namespace quorbel
