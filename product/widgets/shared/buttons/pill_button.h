#pragma once

#include "product/widgets/shared/buttons/product_button.h"
#include "product/widgets/shared/text/single_line_label.h"

#include <QPointer>

#include <optional>

namespace quorbel {

// The colours of a pill: a state (muted fill), an action (paper, its border darkening under the
// pointer), or the end of a practice (rust).
enum class PillButtonAppearance { state, action, trainingFinish };

struct PillButtonOptions {
    PillButtonAppearance appearance = PillButtonAppearance::state;
    std::optional<QString> elementId = std::nullopt;
    std::optional<QString> semanticsIdentifier = std::nullopt;
    // A disabled pill is drawn at 0.55.
    bool dimWhenDisabled = false;
    // Replaces the appearance's border colour.
    std::optional<QColor> borderColor = std::nullopt;
};

// The small framed pill of headers and choice rows: 32 high, radius 24, 14 of side spacing, as
// wide as its content (the label in 12.5 semibold, and an optional trailing widget 6 after it, or
// a content widget in place of both). Pressing anywhere in its shape runs the action, with a
// pressed tint in the shape. Tagged with its accessibility identifier, else its element id, else
// "pill-button": a `button` while enabled, `text` while disabled (then without the button role).
class PillButton final : public ProductButton {
public:
    static constexpr int height = 32;
    static constexpr qreal radius = 24;
    static constexpr int sidePadding = 14;
    static constexpr int trailingGap = 6;
    static constexpr qreal dimmedOpacity = 0.55;
    static inline const QString defaultElementId = QStringLiteral("pill-button");

    PillButton(QString label, Action onTap, PillButtonOptions options = {}, QWidget* parent = nullptr);

    void setOptions(PillButtonOptions options);
    const PillButtonOptions& options() const { return options_; }
    // A widget after the label (the pill takes it; nullptr removes it).
    void setTrailing(QWidget* trailing);
    // A widget in place of the label row (the pill takes it; nullptr brings the label back).
    void setContent(QWidget* content);

    static ControlLook lookFor(const PillButtonOptions& options, bool enabled, bool hovered);
    // The tag of a pill in a state.
    static VisualElement elementFor(const PillButtonOptions& options, bool enabled);

    ControlLook look() const override { return lookFor(options_, isEnabled(), isHovered()); }
    QAccessible::Role accessibleNodeRole() const override {
        return isEnabled() ? QAccessible::Button : QAccessible::StaticText;
    }
    std::vector<VisualPaintPart> visualPaintParts() const override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void labelChanged() override;
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retag();
    void placeChildren();
    QSizeF contentSize() const;
    QRectF labelBox() const;
    void adopt(QPointer<QWidget>& slot, QWidget* widget);

    PillButtonOptions options_;
    QPointer<QWidget> trailing_;
    QPointer<QWidget> content_;
    mutable SingleLineLabel text_;
};

}  // namespace quorbel
