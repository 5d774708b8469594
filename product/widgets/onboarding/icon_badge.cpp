/*
 * Paints a filled circle and holds one child widget centred on top of it.
 */
#include "product/widgets/onboarding/icon_badge.h"

#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/r12_tokens.h"

#include <QPainter>

namespace quorbel {

// A 28 px child sits at (60 - 28) / 2 = 16. The badge size is fixed, so placing the child once is
// enough; `inside` must not be null.
IconBadge::IconBadge(QWidget* inside, QWidget* parent) : QWidget(parent) {
    setFixedSize(diameter, diameter);
    inside->setParent(this);
    const QSize size = inside->sizeHint();
    inside->setGeometry((diameter - size.width()) / 2, (diameter - size.height()) / 2, size.width(), size.height());
}

void IconBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(argb::c(R12Palette::rustTint));
    painter.drawEllipse(QRectF(0, 0, diameter, diameter));
}

}  // namespace quorbel
