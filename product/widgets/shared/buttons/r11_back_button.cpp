/*
 * Builds a back button from an arrow and a localized word, held in a child text widget that is
 * placed by hand. Screen readers get a separate localized phrase instead of the visible text. The
 * button itself paints just the hover fill and pressed tint, and Qt draws the child over them.
 */
#include "product/widgets/shared/buttons/r11_back_button.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/text/text.h"

#include <QPainter>

namespace quorbel {

namespace {

// Neither span sets a colour, so both take the ink from the enclosing style.
TextSpan backLabel(const QString& back) {
    const TextStyle ink = TextStyle().withColor(QColor::fromRgba(R12Palette::secondaryInk));
    // The 7.5 between the arrow and the word is the arrow's own letter spacing.
    return TextSpan::of({TextSpan::plain(QStringLiteral("\u2190"), TextStyle().withSize(16).withLetterSpacing(7.5)),
                         TextSpan::plain(back, TextStyle().withSize(14).withWeight(600).withHeight(1.4))},
                        ink);
}

}  // namespace

// The base gets no label, since the visible text lives in the child. Both localized strings are
// read once, at construction.
R11BackButton::R11BackButton(Action onTap, QWidget* parent)
    : ProductButton(parent),
      accessibilityLabel_(AppLocalizations::of()->commonBackAccessibility()),
      label_(new Text(backLabel(AppLocalizations::of()->commonBack()),
                      TextLayoutOptions{.softWrap = false, .strut = StrutStyle{14, 1.4, true}}, this)) {
    label_->setObjectName(labelKey);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    VisualElement element;
    element.id = elementId;
    element.kind = QStringLiteral("button");
    applyVisualElement(*this, element);
    setAction(std::move(onTap));
    refreshLook();
}

// At rest the layer has no fill. Its stadium radii match the base's default shape, so the focus
// ring fits without a setShapeRadii() call.
ControlLook R11BackButton::look() const {
    ControlLook look;
    BoxDecoration area;
    area.radii = BorderRadii::stadium();
    if (isHovered()) {
        area.color = QColor::fromRgba(R12Palette::hoverSurface);
    }
    look.layers = {area};
    look.label = QColor::fromRgba(R12Palette::secondaryInk);
    return look;
}

QString R11BackButton::accessibleNodeLabel() const { return accessibilityLabel_; }

QSize R11BackButton::sizeHint() const {
    const QMargins p = padding();
    return label_->sizeHint().grownBy(p);
}

// The text keeps its own size and is centred on the actual height: 20 high in a button of 40 gives
// y = 10.
void R11BackButton::resizeEvent(QResizeEvent*) {
    const QSize label = label_->sizeHint();
    label_->setGeometry(padding().left(), (height() - label.height()) / 2, label.width(), label.height());
}

void R11BackButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF box(rect());
    paintLayers(painter, box, look());
    if (isDown()) {
        paintBoxFill(painter, box, BorderRadii::stadium(), QColor::fromRgba(buttonPressedTint), std::nullopt);
    }
}

}  // namespace quorbel
