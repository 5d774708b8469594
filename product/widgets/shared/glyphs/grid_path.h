#pragma once

#include <QPainterPath>
#include <QPointF>

namespace quorbel {

// Builds glyph outlines the way the design writes them: on a grid of units, with circular arcs
// given by their end point and radius.
class GridPath {
public:
    enum class Turn { clockwise, counterClockwise };
    enum class Arc { smaller, larger };

    GridPath& moveTo(qreal x, qreal y);
    GridPath& lineTo(qreal x, qreal y);
    GridPath& cubicTo(qreal c1x, qreal c1y, qreal c2x, qreal c2y, qreal x, qreal y);
    // A circular arc of `radius` from the current point to (x, y), turning as on screen (y down).
    // A radius too small for the two points is enlarged to half their distance.
    GridPath& arcTo(qreal x, qreal y, qreal radius, Turn turn = Turn::clockwise, Arc arc = Arc::smaller);
    GridPath& close();
    // An open polyline through the points.
    GridPath& polyline(std::initializer_list<QPointF> points);
    GridPath& circle(qreal cx, qreal cy, qreal radius);
    GridPath& roundedRect(qreal left, qreal top, qreal right, qreal bottom, qreal radius);

    const QPainterPath& path() const { return path_; }
    // The path with every coordinate multiplied by `unit` (for stroke widths that must not scale).
    QPainterPath scaled(qreal unitX, qreal unitY) const;

private:
    QPainterPath path_;
};

}  // namespace quorbel
