#pragma once

#include "product/l10n/typography/text_style.h"
#include "product/widgets/shared/buttons/product_button.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/text/single_line_label.h"

#include <QMarginsF>
#include <QPointer>
#include <QSizeF>

#include <optional>

namespace quorbel {

// The call-to-action button: a gold primary, an outlined secondary, or a text button.
enum class R11CtaVariant { primary, secondary, text };
// What a hovered secondary button changes: its border, its border and label, or its surface.
enum class R11SecondaryCtaHover { border, borderAndForeground, surface };
// What a hovered text button changes: its surface, or its label (darker and underlined).
enum class R11TextCtaHover { surface, link };

struct R11CtaOptions {
    R11CtaVariant variant = R11CtaVariant::primary;
    // The object name (the element key).
    std::optional<QString> key = std::nullopt;
    // The button node's identifier and value (the value only for primary and secondary).
    std::optional<QString> semanticsIdentifier = std::nullopt;
    std::optional<QString> semanticsValue = std::nullopt;
    // The opacity of a disabled primary or secondary button (none: fully opaque).
    std::optional<qreal> disabledOpacity = std::nullopt;
    std::optional<QSizeF> fixedSize = std::nullopt;
    std::optional<QSizeF> minimumSize = std::nullopt;
    // The label colour of the text variant.
    QColor textColor = QColor::fromRgba(R12Palette::secondaryInk);
    // The label style; the learner sans face applies when it names no family.
    TextStyle textStyle = R12Tokens::buttonLabel();
    std::optional<QMarginsF> padding = std::nullopt;
    // The 36-high size.
    bool compact = false;
    // The button takes the space its layout gives it, instead of keeping to its natural size.
    bool outlinePassthrough = false;
    R11SecondaryCtaHover secondaryHover = R11SecondaryCtaHover::border;
    R11TextCtaHover textHover = R11TextCtaHover::surface;
    qreal iconGap = 8;
    // The gold surface draws its one-pixel ring (else its edge).
    bool goldRing = true;
    // A disabled primary keeps the gold look.
    bool goldWhenDisabled = false;
    // The surface and label colour of the secondary variant.
    QColor surfaceColor = QColor::fromRgba(R12Palette::paper);
    QColor foregroundColor = QColor::fromRgba(R12Palette::secondaryInk);
    // The paint parts its owner marks the whole button as (the tutor card's "primary" action).
    std::vector<VisualPaintPart> paintParts = {};
};

// The call-to-action button, stadium shaped: the label on one line (an ellipsis when narrow),
// after an optional icon. No press overlay; the hover look depends on the variant. Without an
// action it is disabled.
class R11Cta final : public ProductButton {
public:
    R11Cta(QString label, Action onPressed, R11CtaOptions options, QWidget* parent = nullptr);

    void setOptions(R11CtaOptions options);
    const R11CtaOptions& options() const { return options_; }
    // A widget shown before the label (the control takes it; nullptr removes it).
    void setIcon(QWidget* icon);
    QWidget* icon() const { return icon_; }

    // The look of a variant in a state: enabled, hovered.
    static ControlLook lookFor(const R11CtaOptions& options, bool enabled, bool hovered);
    // The label style of a variant, with its colour and underline.
    static TextStyle labelStyleFor(const R11CtaOptions& options, const ControlLook& look);
    static QSizeF minimumSizeFor(const R11CtaOptions& options);
    static QMarginsF paddingFor(const R11CtaOptions& options);
    // The size the button asks for: its content and padding, at least its minimum size, or its
    // fixed size.
    QSizeF designSize() const;

    ControlLook look() const override { return lookFor(options_, isEnabled(), isHovered()); }
    QString accessibleNodeValue() const override;
    std::vector<VisualPaintPart> visualPaintParts() const override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void labelChanged() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyOptions();
    // The content row (icon, gap, label) in the button.
    QRectF contentBox() const;
    void placeIcon();

    R11CtaOptions options_;
    QPointer<QWidget> icon_;
    mutable SingleLineLabel text_;
};

}  // namespace quorbel
