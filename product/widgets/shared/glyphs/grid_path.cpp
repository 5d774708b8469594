/*
 * Collects moves, lines, curves and ready shapes into one painter path, with building calls that
 * return the builder so they chain. Lines and arcs go on from the current point, so their order
 * matters; an arc is first turned from its end point and radius into the bounding box and angles
 * Qt wants.
 */
#include "product/widgets/shared/glyphs/grid_path.h"

#include <QTransform>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorbel {

GridPath& GridPath::moveTo(qreal x, qreal y) {
    path_.moveTo(x, y);
    return *this;
}

GridPath& GridPath::lineTo(qreal x, qreal y) {
    path_.lineTo(x, y);
    return *this;
}

GridPath& GridPath::cubicTo(qreal c1x, qreal c1y, qreal c2x, qreal c2y, qreal x, qreal y) {
    path_.cubicTo(c1x, c1y, c2x, c2y, x, y);
    return *this;
}

GridPath& GridPath::arcTo(qreal x, qreal y, qreal radius, Turn turn, Arc arc) {
    // The centre of a circle through both points, as SVG's elliptical arc with equal radii.
    const QPointF from = path_.currentPosition();
    const qreal hx = (from.x() - x) / 2;
    const qreal hy = (from.y() - y) / 2;
    const qreal halfChordSquared = hx * hx + hy * hy;
    // Equal end points give no chord to place a centre on, and the division below would be by
    // zero, so nothing is added.
    if (halfChordSquared == 0) {
        return *this;
    }
    qreal r = std::max(radius, std::sqrt(halfChordSquared));
    const bool clockwise = turn == Turn::clockwise;
    const bool large = arc == Arc::larger;
    // Two circles pass through both points, and the sign picks the centre that fits the asked size
    // and turn. From (5.5, 11) to (18.5, 11) with radius 6.5 the factor is 0 and the centre is the
    // midpoint (12, 11).
    const qreal factor = std::sqrt(std::max<qreal>(0, (r * r - halfChordSquared) / halfChordSquared)) *
                         (large != clockwise ? 1 : -1);
    const qreal cx = factor * hy + (from.x() + x) / 2;
    const qreal cy = factor * -hx + (from.y() + y) / 2;

    // Angles grow clockwise on screen (y down); Qt's arcs take them counter-clockwise.
    const qreal start = std::atan2(from.y() - cy, from.x() - cx);
    const qreal end = std::atan2(y - cy, x - cx);
    qreal sweep = end - start;
    // The difference of two atan2 angles can have either sign, so a full turn is added or taken
    // away to make the sweep run the asked way.
    if (clockwise && sweep < 0) {
        sweep += 2 * std::numbers::pi;
    } else if (!clockwise && sweep > 0) {
        sweep -= 2 * std::numbers::pi;
    }
    constexpr qreal degrees = 180 / std::numbers::pi;
    path_.arcTo(QRectF(cx - r, cy - r, 2 * r, 2 * r), -start * degrees, -sweep * degrees);
    return *this;
}

GridPath& GridPath::close() {
    path_.closeSubpath();
    return *this;
}

GridPath& GridPath::polyline(std::initializer_list<QPointF> points) {
    bool first = true;
    for (const QPointF& point : points) {
        if (first) {
            path_.moveTo(point);
            first = false;
        } else {
            path_.lineTo(point);
        }
    }
    return *this;
}

GridPath& GridPath::circle(qreal cx, qreal cy, qreal radius) {
    path_.addEllipse(QPointF(cx, cy), radius, radius);
    return *this;
}

GridPath& GridPath::roundedRect(qreal left, qreal top, qreal right, qreal bottom, qreal radius) {
    path_.addRoundedRect(QRectF(QPointF(left, top), QPointF(right, bottom)), radius, radius);
    return *this;
}

QPainterPath GridPath::scaled(qreal unitX, qreal unitY) const { return QTransform::fromScale(unitX, unitY).map(path_); }

}  // namespace quorbel
