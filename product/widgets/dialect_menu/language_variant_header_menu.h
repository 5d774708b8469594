#pragma once

#include "product/models/application_enums.h"
#include "product/widgets/popover/anchored_popover.h"
#include "product/widgets/shared/buttons/product_button.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace quorbel {

class PillButton;

// The name of a dialect in the menu ("English US", "English UK") and its short code in element
// ids ("US", "UK").
QString dialectMenuName(EnglishDialect dialect);
QString dialectShortCode(EnglishDialect dialect);

// A flag in an 18 x 12 box, silent for accessibility.
class VariantFlag final : public QWidget {
public:
    explicit VariantFlag(EnglishDialect dialect, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {18, 12}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    EnglishDialect dialect_;
};

// What the dialect pill shows: the flag, 6, the name (12.5 bold, one line), 6, a chevron.
class ConversationDialectPillLabel final : public QWidget {
public:
    ConversationDialectPillLabel(EnglishDialect dialect, const QString& label, QWidget* parent = nullptr);
};

// The "Needs setup" tag of a dialect that is not ready: rust on a pale rust stadium, as wide as
// the narrowest width from 93.2 (in steps of 4, up to 401.2) at which its text takes at most
// two lines.
class NeedsSetupTag final : public QWidget {
public:
    static constexpr qreal startWidth = 93.2;
    static constexpr qreal widthStep = 4;
    static constexpr qreal widthLimit = 400;

    NeedsSetupTag(const QString& text, const QString& key, QWidget* parent = nullptr);

    // The width search for a text (the keep-all form in a Korean interface); `layouts` counts the
    // layouts made.
    static qreal widthFor(const QString& text, bool koreanInterface, int* layouts = nullptr);
    qreal tagWidth() const { return width_; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    qreal width_;
    QWidget* text_;
};

// One row of the dialect list: the flag and name (with a check when it is the current dialect),
// and the needs-setup tag when the dialect is not ready. Tinted when selected, hover drawn by the
// row. One accessibility node: a button with the dialect's name.
class LanguageVariantOption final : public ProductButton {
public:
    LanguageVariantOption(EnglishDialect dialect, bool ready, bool selected, Action onTap, QWidget* parent = nullptr);

    EnglishDialect dialect() const { return dialect_; }
    bool isReady() const { return ready_; }
    bool isSelected() const { return selected_; }
    NeedsSetupTag* needsSetupTag() const { return tag_; }

    ControlLook look() const override;
    std::vector<VisualPaintPart> visualPaintParts() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    EnglishDialect dialect_;
    bool ready_;
    bool selected_;
    NeedsSetupTag* tag_ = nullptr;
};

struct LanguageVariantHeaderMenuInputs {
    EnglishDialect dialect = EnglishDialect::us;
    // Called with a newly chosen dialect; without it the pill does nothing.
    std::function<void(EnglishDialect)> onSelect = {};
    // Readiness of each listed dialect; without it every dialect counts as ready.
    std::function<bool(EnglishDialect)> isDialectReady = {};
    // The caller's open flag; without it the menu keeps its own.
    std::optional<bool> open = {};
    // Asked to open or close instead of the menu's own flag.
    std::function<void(bool)> onOpenChanged = {};
};

// The dialect switch of the headers: a state pill (flag, name, chevron) that opens, 6 below it and
// aligned to its left edge, a card listing US then UK; the current one tinted and checked, a
// dialect that is not ready tagged "Needs setup". Choosing a row closes the menu first, then
// reports a different dialect; Escape or a press outside closes it too.
class LanguageVariantHeaderMenu final : public QWidget {
public:
    static constexpr qreal popoverMinWidth = 220;

    explicit LanguageVariantHeaderMenu(LanguageVariantHeaderMenuInputs inputs, QWidget* parent = nullptr);

    void setInputs(LanguageVariantHeaderMenuInputs inputs);
    const LanguageVariantHeaderMenuInputs& inputs() const { return inputs_; }
    bool isOpen() const { return inputs_.open.value_or(open_); }

    PillButton* pill() const { return pill_; }
    AnchoredPopover* popover() const { return popover_; }

    // Pressing the pill, choosing a row.
    void toggle();
    void select(EnglishDialect dialect);
    // Closes an open menu (its own flag, or by asking the caller): Escape, a press outside it,
    // another popover opening.
    void close();

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildPopover();
    void refresh();
    // Closes the own flag, or asks the caller to close (without an `onOpenChanged` the caller's
    // flag stays as it is).
    void requestClose();

    LanguageVariantHeaderMenuInputs inputs_;
    bool open_ = false;
    PillButton* pill_;
    AnchoredPopover* popover_;
};

}  // namespace quorbel
