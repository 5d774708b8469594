#pragma once

#include <QColor>
#include <QMarginsF>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <optional>
#include <vector>

class QPainter;

namespace quorbel {

// The corner radii of a box, each circular. A radius larger than the box allows (100 on a 52-high
// pill) is scaled down with the others when the box is drawn, so 100 makes a stadium of any size.
struct BorderRadii {
    qreal topLeft = 0;
    qreal topRight = 0;
    qreal bottomRight = 0;
    qreal bottomLeft = 0;

    static constexpr BorderRadii all(qreal radius) { return {radius, radius, radius, radius}; }
    // The radius the design writes for "stadium": large enough for every control it is used on.
    static constexpr qreal stadiumRadius = 100;
    static constexpr BorderRadii stadium() { return all(stadiumRadius); }

    // Every radius grown by `delta` (shrunk when negative), never below 0.
    BorderRadii inflated(qreal delta) const;
    // The radii scaled down together, when two adjacent ones add up to more than the side between them.
    BorderRadii clampedTo(const QSizeF& size) const;

    friend bool operator==(const BorderRadii&, const BorderRadii&) = default;
};

// The outline of a box with rounded corners (radii clamped to the box).
QPainterPath roundedBoxPath(const QRectF& box, const BorderRadii& radii);

// A gradient across a box. Linear: from `begin` to `end`, each an alignment in the box (-1 left or
// top, 0 centre, 1 right or bottom). Radial: centred at `center` (an alignment), with a radius of
// `radius` times the box's shorter side.
struct Gradient {
    enum class Kind { linear, radial };
    Kind kind = Kind::linear;
    QPointF begin{-1, 0};
    QPointF end{1, 0};
    QPointF center{0, 0};
    qreal radius = 0.5;
    std::vector<QColor> colors;
    std::vector<qreal> stops;

    static Gradient horizontal(std::vector<QColor> colors, std::vector<qreal> stops);
    static Gradient vertical(std::vector<QColor> colors, std::vector<qreal> stops);
    static Gradient radialAt(QPointF center, qreal radius, std::vector<QColor> colors, std::vector<qreal> stops);

    friend bool operator==(const Gradient&, const Gradient&) = default;
};

// A shadow cast by a box: the box moved by `offset`, grown by `spread` (shrunk when negative) and
// blurred by `blurRadius` (a Gaussian of sigma 0.57735 × radius + 0.5). Without blur it is a solid
// copy of the box: with a spread and no offset, a ring around it.
struct BoxShadow {
    QColor color;
    QPointF offset;
    qreal blurRadius = 0;
    qreal spread = 0;

    static BoxShadow ring(QColor color, qreal spread = 1) { return {color, {}, 0, spread}; }
    qreal blurSigma() const { return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0; }

    friend bool operator==(const BoxShadow&, const BoxShadow&) = default;
};

// A border drawn inside the box's edge.
struct BoxBorder {
    QColor color;
    qreal width = 1;
    // Only along the top edge: the light highlight of paper surfaces.
    bool topOnly = false;

    friend bool operator==(const BoxBorder&, const BoxBorder&) = default;
};

// Everything a decorated box paints, in this order: the shadows in their order, the fill (the
// gradient when there is one, else the colour), then the border.
struct BoxDecoration {
    std::optional<QColor> color;
    std::optional<Gradient> gradient;
    std::optional<BoxBorder> border;
    BorderRadii radii;
    std::vector<BoxShadow> shadows;

    friend bool operator==(const BoxDecoration&, const BoxDecoration&) = default;
};

// Paints a decoration for `box` (logical coordinates of the painter). Leaves the painter as it found it.
void paintBoxDecoration(QPainter& painter, const QRectF& box, const BoxDecoration& decoration);
// Paints only the fill of a decoration, clipped to the rounded box.
void paintBoxFill(QPainter& painter, const QRectF& box, const BorderRadii& radii, const std::optional<QColor>& color,
                  const std::optional<Gradient>& gradient);

// How far a decoration paints beyond its box on each side: what a widget must reserve around the
// box for its shadows.
QMarginsF paintOutsets(const BoxDecoration& decoration);
QMarginsF paintOutsets(const std::vector<BoxShadow>& shadows);

}  // namespace quorbel
