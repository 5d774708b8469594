/*
 * Paints a rounded box in layers: the shadows, then the fill, then the border, so each later layer
 * covers the ones before. The outlines come from roundedBoxPath, which scales oversized radii down
 * to the box, so the fill and the border share one outer edge. Shadows are handed to
 * BoxShadowPainter, and paintOutsets asks that class for the blur's reach, so the room reserved
 * around a box follows what is painted there. Nothing is kept between calls.
 */
#include "product/widgets/shared/painting/box_decoration.h"

#include "product/widgets/shared/painting/box_shadow_painter.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace quorbel {

namespace {

// Maps an alignment to a point: in a box from 0 to 100, an x of -1 gives 0, 0 gives 50 and 1 gives
// 100. Values beyond ±1 land outside the box.
QPointF alignedPoint(const QRectF& box, const QPointF& alignment) {
    return {box.center().x() + alignment.x() * box.width() / 2, box.center().y() + alignment.y() * box.height() / 2};
}

QBrush gradientBrush(const QRectF& box, const Gradient& gradient) {
    QGradientStops stops;
    // Colours and stops pair up by index; a surplus in the longer list is ignored.
    for (std::size_t i = 0; i < gradient.colors.size() && i < gradient.stops.size(); ++i) {
        stops.append({gradient.stops[i], gradient.colors[i]});
    }
    if (gradient.kind == Gradient::Kind::radial) {
        QRadialGradient radial(alignedPoint(box, gradient.center),
                               gradient.radius * std::min(box.width(), box.height()));
        radial.setStops(stops);
        return QBrush(radial);
    }
    QLinearGradient linear(alignedPoint(box, gradient.begin), alignedPoint(box, gradient.end));
    linear.setStops(stops);
    return QBrush(linear);
}

}  // namespace

// A square corner grows too: 0 with a delta of 2 becomes 2, while 4 with a delta of -6 stops at 0.
BorderRadii BorderRadii::inflated(qreal delta) const {
    return {std::max<qreal>(0, topLeft + delta), std::max<qreal>(0, topRight + delta),
            std::max<qreal>(0, bottomRight + delta), std::max<qreal>(0, bottomLeft + delta)};
}

// One scale, the smallest any side asks for, applies to all four corners, so their proportions
// survive. Radii of 100 on a 200 × 52 box: the height allows 52 / 200 = 0.26, so each becomes 26.
BorderRadii BorderRadii::clampedTo(const QSizeF& size) const {
    qreal scale = 1;
    const auto limit = [&scale](qreal side, qreal a, qreal b) {
        // The second test keeps a zero sum out of the division when the side is negative.
        if (a + b > side && a + b > 0) {
            scale = std::min(scale, side / (a + b));
        }
    };
    limit(size.width(), topLeft, topRight);
    limit(size.width(), bottomLeft, bottomRight);
    limit(size.height(), topLeft, bottomLeft);
    limit(size.height(), topRight, bottomRight);
    // A negative side would otherwise turn the radii negative.
    scale = std::max<qreal>(0, scale);
    return {topLeft * scale, topRight * scale, bottomRight * scale, bottomLeft * scale};
}

// Traces the outline clockwise from the end of the top left corner. An empty box gives an empty
// path.
QPainterPath roundedBoxPath(const QRectF& box, const BorderRadii& radii) {
    QPainterPath path;
    if (box.isEmpty()) {
        return path;
    }
    const BorderRadii r = radii.clampedTo(box.size());
    if (r == BorderRadii{}) {
        path.addRect(box);
        return path;
    }
    path.moveTo(box.left() + r.topLeft, box.top());
    path.lineTo(box.right() - r.topRight, box.top());
    // With a radius of 0 the line has already reached the corner, so no arc is needed.
    if (r.topRight > 0) {
        // Qt counts angles counter-clockwise from three o'clock: start at twelve (90) and sweep
        // -90 to turn clockwise.
        path.arcTo(QRectF(box.right() - 2 * r.topRight, box.top(), 2 * r.topRight, 2 * r.topRight), 90, -90);
    }
    path.lineTo(box.right(), box.bottom() - r.bottomRight);
    if (r.bottomRight > 0) {
        path.arcTo(QRectF(box.right() - 2 * r.bottomRight, box.bottom() - 2 * r.bottomRight, 2 * r.bottomRight,
                          2 * r.bottomRight),
                   0, -90);
    }
    path.lineTo(box.left() + r.bottomLeft, box.bottom());
    if (r.bottomLeft > 0) {
        path.arcTo(QRectF(box.left(), box.bottom() - 2 * r.bottomLeft, 2 * r.bottomLeft, 2 * r.bottomLeft), 270, -90);
    }
    path.lineTo(box.left(), box.top() + r.topLeft);
    if (r.topLeft > 0) {
        path.arcTo(QRectF(box.left(), box.top(), 2 * r.topLeft, 2 * r.topLeft), 180, -90);
    }
    path.closeSubpath();
    return path;
}

Gradient Gradient::horizontal(std::vector<QColor> colors, std::vector<qreal> stops) {
    Gradient g;
    g.begin = {-1, 0};
    g.end = {1, 0};
    g.colors = std::move(colors);
    g.stops = std::move(stops);
    return g;
}

Gradient Gradient::vertical(std::vector<QColor> colors, std::vector<qreal> stops) {
    Gradient g;
    g.begin = {0, -1};
    g.end = {0, 1};
    g.colors = std::move(colors);
    g.stops = std::move(stops);
    return g;
}

// `begin` and `end` keep their defaults: a radial brush does not read them, though == still
// compares them.
Gradient Gradient::radialAt(QPointF center, qreal radius, std::vector<QColor> colors, std::vector<qreal> stops) {
    Gradient g;
    g.kind = Kind::radial;
    g.center = center;
    g.radius = radius;
    g.colors = std::move(colors);
    g.stops = std::move(stops);
    return g;
}

void paintBoxFill(QPainter& painter, const QRectF& box, const BorderRadii& radii, const std::optional<QColor>& color,
                  const std::optional<Gradient>& gradient) {
    if (!color && !gradient) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The colour is read only without a gradient, and the early return above then guarantees that
    // there is one.
    painter.setBrush(gradient ? gradientBrush(box, *gradient) : QBrush(*color));
    painter.drawPath(roundedBoxPath(box, radii));
    painter.restore();
}

void paintBoxDecoration(QPainter& painter, const QRectF& box, const BoxDecoration& decoration) {
    // An empty box casts no shadow either, even where a spread would give the shadow some area.
    if (box.isEmpty()) {
        return;
    }
    // The area under the box is not cut out of a shadow, so a translucent fill lets it show
    // through.
    for (const BoxShadow& shadow : decoration.shadows) {
        BoxShadowPainter::paint(painter, box, decoration.radii, shadow);
    }
    paintBoxFill(painter, box, decoration.radii, decoration.color, decoration.gradient);
    if (decoration.border && decoration.border->width > 0) {
        const BoxBorder& border = *decoration.border;
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The border is a filled area, not a pen stroke, which would straddle the outline and
        // spill outside the box.
        painter.setBrush(border.color);
        const QPainterPath outer = roundedBoxPath(box, decoration.radii);
        if (border.topOnly) {
            // The outline less the same outline moved down by the width: a line along the top edge
            // that follows the corners and thins out towards their ends.
            painter.drawPath(outer.subtracted(outer.translated(0, border.width)));
        } else {
            const qreal w = border.width;
            const QRectF inner = box.adjusted(w, w, -w, -w);
            QPainterPath ring = outer;
            // A border that uses up the box leaves no inner outline: 6 wide on a box 10 high, the
            // whole outer shape is filled.
            if (!inner.isEmpty()) {
                // The inner outline lies wholly inside the outer one (its corners share their
                // centres): filled even-odd, the two make the ring without a path subtraction,
                // which costs far more than the painting.
                ring.addPath(roundedBoxPath(inner, decoration.radii.clampedTo(box.size()).inflated(-w)));
                ring.setFillRule(Qt::OddEvenFill);
            }
            painter.drawPath(ring);
        }
        painter.restore();
    }
}

// Takes the furthest reach on each side, not the sum, and starts from 0, so a shadow hidden behind
// the box reserves nothing.
QMarginsF paintOutsets(const std::vector<BoxShadow>& shadows) {
    QMarginsF result;
    for (const BoxShadow& shadow : shadows) {
        const qreal reach = BoxShadowPainter::blurExtent(shadow.blurSigma()) + shadow.spread;
        // The offset takes reach from one side and gives it to the other: a blur radius of 10
        // reaches 19, so moved down by 4 it needs 15 above and 23 below.
        result.setLeft(std::max(result.left(), reach - shadow.offset.x()));
        result.setRight(std::max(result.right(), reach + shadow.offset.x()));
        result.setTop(std::max(result.top(), reach - shadow.offset.y()));
        result.setBottom(std::max(result.bottom(), reach + shadow.offset.y()));
    }
    return QMarginsF(std::ceil(result.left()), std::ceil(result.top()), std::ceil(result.right()),
                     std::ceil(result.bottom()));
}

// The fill and the border stay inside the box, so only the shadows count.
QMarginsF paintOutsets(const BoxDecoration& decoration) { return paintOutsets(decoration.shadows); }

}  // namespace quorbel
