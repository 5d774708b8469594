#pragma once

#include <QColor>
#include <QRectF>

class QPainter;
class QWidget;

namespace quorbel {

// The rounded box of a text field, as every field of the product draws it: the fill, an outline of
// 1.5 px in the field's border colour and, while the field has the keyboard focus, the focus ring
// instead: 2 px in its focused colour. The outline lies inside the box.
struct FieldFrame {
    static constexpr qreal borderWidth = 1.5;
    static constexpr qreal focusRingWidth = 2;

    QColor fill;
    QColor border;
    QColor focusedBorder;
    qreal radius = 0;

    // Leaves the painter as it found it.
    void paint(QPainter& painter, const QRectF& box, bool focused) const;

    // Repaints `frame` whenever `field` (a widget inside it) gains or loses the focus, so that the
    // ring follows the focus. Lasts as long as `frame`.
    static void followFocus(QWidget& field, QWidget& frame);
};

}  // namespace quorbel
