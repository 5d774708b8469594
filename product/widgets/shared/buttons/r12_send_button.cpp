/*
 * Paints a stadium send button whose look depends only on whether it is enabled. Measuring and
 * painting set the same label style on the shared text_ object before using it, so the size hint
 * fits the text that is drawn. The height is fixed, and only the width follows the label.
 */
#include "product/widgets/shared/buttons/r12_send_button.h"

#include "product/l10n/typography/learner_typography.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/surfaces/r12_surfaces.h"

#include <QPainter>

#include <algorithm>

namespace quorbel {

ControlLook R12SendButton::lookFor(bool enabled) {
    ControlLook look;
    if (enabled) {
        look.layers = R12GoldSurface::layersFor({});
        look.label = QColor::fromRgba(R12Palette::ink);
    } else {
        BoxDecoration surface;
        surface.radii = BorderRadii::stadium();
        surface.color = QColor::fromRgba(R12Palette::disabledSurface);
        look.layers = {surface};
        look.label = QColor::fromRgba(R12Palette::mutedText);
    }
    return look;
}

R12SendButton::R12SendButton(QString label, Action onPressed, const QString& key, QWidget* parent)
    : ProductButton(parent, std::move(label)) {
    setObjectName(key);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(height);
    setAction(std::move(onPressed));
    refreshLook();
}


QSize R12SendButton::sizeHint() const {
    text_.set(label(), R12Typography::of().sans(R12Tokens::buttonLabel()).withColor(look().label));
    // A 30 wide label needs 30 + 52 = 82 and is raised to 94; a 60 wide one gives 112.
    return layoutSize(QSizeF(std::max<qreal>(minimumWidth, text_.naturalWidth() + 2 * sidePadding), height));
}

// Narrower than the hint for a long label: at 94 the label has 42 left between the side spacings.
QSize R12SendButton::minimumSizeHint() const { return {minimumWidth, height}; }

void R12SendButton::paintEvent(QPaintEvent*) {
    const ControlLook current = look();
    QPainter painter(this);
    const QRectF box(rect());
    paintLayers(painter, box, current);
    text_.set(label(), R12Typography::of().sans(R12Tokens::buttonLabel()).withColor(current.label));
    text_.paint(painter, box.adjusted(sidePadding, 0, -sidePadding, 0), true);
}

}  // namespace quorbel
