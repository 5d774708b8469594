/*
 * Draws an icon set from outlines written on a 24-unit grid. A glyph value selects two paths, one
 * to be stroked and one to be filled, either of which may be empty; the painter scales both to its
 * box and draws them in one colour. The icon widget only holds the painter and a size, and the
 * paths are built again at each paint.
 */
#include "product/widgets/shared/glyphs/r11_glyph.h"

#include "product/widgets/shared/glyphs/grid_path.h"

#include <QPainter>

namespace quorbel {

namespace {

using Turn = GridPath::Turn;
using Arc = GridPath::Arc;

}  // namespace

QString r11GlyphName(R11Glyph glyph) {
    // Indexed by the enumerator's value, so the names must stand in the enum's order. An added
    // glyph needs its name here too, or the lookup gives a wrong name or reads past the end.
    static const char* const names[] = {"pencil", "target", "stop",  "mic",  "check", "globe",       "practice", "bubble",
                                        "chevronUp", "clock", "moon", "info", "forkedArrow", "play", "translate"};
    return QString::fromLatin1(names[static_cast<int>(glyph)]);
}

GlyphShape r11GlyphShape(R11Glyph glyph) {
    GridPath stroke;
    GridPath fill;
    // There is no default case: a value not listed ends with two empty paths, which paint nothing.
    switch (glyph) {
    case R11Glyph::pencil:
        stroke.moveTo(4, 20)
            .lineTo(5.1, 15.7)
            .lineTo(15.7, 5.1)
            .arcTo(18.5, 5.1, 2)
            .lineTo(18.9, 5.5)
            .arcTo(18.9, 8.3, 2)
            .lineTo(8.3, 18.9)
            .close();
        stroke.polyline({{13.6, 7.2}, {16.8, 10.4}});
        break;
    case R11Glyph::target:
        stroke.circle(12, 12, 8);
        fill.circle(12, 12, 3.2);
        break;
    case R11Glyph::stop:
        // The first four numbers are edges and not a size, so this is a 12 by 12 square.
        fill.roundedRect(6, 6, 18, 18, 2.5);
        break;
    case R11Glyph::mic:
        stroke.roundedRect(9, 3, 15, 14, 3);
        // The points are 13 apart, twice the radius, so this is a half circle about (12, 11).
        // Counter-clockwise takes it from the left through the bottom at (12, 17.5), where the
        // stem begins.
        stroke.moveTo(5.5, 11).arcTo(18.5, 11, 6.5, Turn::counterClockwise);
        stroke.polyline({{12, 17.5}, {12, 21}});
        stroke.polyline({{8.5, 21}, {15.5, 21}});
        break;
    case R11Glyph::check:
        stroke.polyline({{5, 12.5}, {9.5, 17}, {19, 7.5}});
        break;
    case R11Glyph::globe:
        stroke.circle(12, 12, 9);
        stroke.polyline({{3, 12}, {21, 12}});
        stroke.moveTo(12, 3)
            .cubicTo(14.4, 5.5, 15.7, 8.5, 15.7, 12)
            .cubicTo(15.7, 15.5, 14.4, 18.5, 12, 21)
            .cubicTo(9.6, 18.5, 8.3, 15.5, 8.3, 12)
            .cubicTo(8.3, 8.5, 9.6, 5.5, 12, 3)
            .close();
        break;
    case R11Glyph::practice:
        fill.moveTo(12, 3.2).lineTo(19.2, 12).lineTo(12, 20.8).lineTo(4.8, 12).close();
        break;
    case R11Glyph::bubble:
        stroke.moveTo(7, 4.5)
            .lineTo(17, 4.5)
            .arcTo(20.5, 8, 3.5)
            .lineTo(20.5, 12)
            .arcTo(17, 15.5, 3.5)
            .lineTo(11.5, 15.5)
            .lineTo(7, 19.5)
            .lineTo(7, 15.5)
            .arcTo(3.5, 12, 3.5)
            .lineTo(3.5, 8)
            .arcTo(7, 4.5, 3.5)
            .close();
        stroke.polyline({{8, 8.5}, {16, 8.5}});
        stroke.polyline({{8, 11.5}, {13, 11.5}});
        break;
    case R11Glyph::chevronUp:
        stroke.polyline({{6, 15}, {12, 9}, {18, 15}});
        break;
    case R11Glyph::clock:
        stroke.circle(12, 12, 8.5);
        stroke.polyline({{12, 7.5}, {12, 12}, {15, 14}});
        break;
    case R11Glyph::moon:
        // The points are about 14.85 apart, so the inner radius of 6.5 is too small and arcTo
        // enlarges it to about 7.42, a half circle; the outer arc keeps 8 and takes the long way
        // round. Both bulge to the lower left, and the crescent lies between them.
        stroke.moveTo(20, 14.5).arcTo(9.5, 4, 8, Turn::clockwise, Arc::larger).arcTo(20, 14.5, 6.5, Turn::counterClockwise).close();
        break;
    case R11Glyph::info:
        stroke.circle(12, 12, 8.5);
        stroke.polyline({{12, 11}, {12, 16}});
        // The round caps turn this very short line into the dot.
        stroke.polyline({{12, 8}, {12.01, 8}});
        break;
    case R11Glyph::forkedArrow:
        stroke.polyline({{12, 21}, {12, 13}});
        stroke.polyline({{12, 13}, {4, 5}});
        stroke.polyline({{12, 13}, {20, 5}});
        stroke.polyline({{4, 10}, {4, 5}, {9, 5}});
        stroke.polyline({{15, 5}, {20, 5}, {20, 10}});
        break;
    case R11Glyph::play:
        // The outline runs down the left side, then right and back over the top, so its rounded
        // corners turn counter-clockwise.
        fill.moveTo(8, 5.6)
            .lineTo(8, 18.4)
            .arcTo(9.53, 19.25, 1, Turn::counterClockwise)
            .lineTo(19.63, 12.85)
            .arcTo(19.63, 11.15, 1, Turn::counterClockwise)
            .lineTo(9.53, 4.75)
            .arcTo(8, 5.6, 1, Turn::counterClockwise)
            .close();
        break;
    case R11Glyph::translate:
        stroke.polyline({{3.5, 6}, {12.5, 6}});
        stroke.polyline({{8, 3.5}, {8, 6}});
        stroke.moveTo(5.5, 6).cubicTo(6.4, 9.4, 8.6, 11.9, 11.5, 13.3);
        stroke.moveTo(10.5, 6).cubicTo(9.6, 9.3, 7.5, 11.9, 4, 13.3);
        stroke.polyline({{12.5, 20.5}, {16.25, 11.5}, {20, 20.5}});
        // The bar ends on the two slanted legs, which pass x 13.8 and 18.7 at this height.
        stroke.polyline({{13.8, 17.4}, {18.7, 17.4}});
        break;
    }
    return {stroke.path(), fill.path()};
}

void GlyphPainter::paint(QPainter& painter, const QRectF& box) const {
    const GlyphShape shape = r11GlyphShape(glyph);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    painter.scale(box.width() / 24, box.height() / 24);
    if (!shape.fill.isEmpty()) {
        painter.fillPath(shape.fill, color);
    }
    if (!shape.stroke.isEmpty()) {
        // The width is in grid units and grows with the box: 2 units are 1 pixel at 12 and 2
        // pixels at 24.
        QPen pen(color, strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.strokePath(shape.stroke, pen);
    }
    painter.restore();
}

R11GlyphIcon::R11GlyphIcon(R11Glyph glyph, qreal size, QColor color, qreal strokeWidth, QWidget* parent)
    : QWidget(parent), painter_{glyph, std::move(color), strokeWidth}, size_(size) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

void R11GlyphIcon::setPainter(const GlyphPainter& painter) {
    // The comparison comes first, since the assignment overwrites the old value it needs.
    const bool repaint = painter.shouldRepaint(painter_);
    painter_ = painter;
    if (repaint) {
        update();
    }
}

QSize R11GlyphIcon::sizeHint() const { return QSize(qCeil(size_), qCeil(size_)); }

void R11GlyphIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter_.paint(painter, QRectF(0, 0, size_, size_));
}

}  // namespace quorbel
