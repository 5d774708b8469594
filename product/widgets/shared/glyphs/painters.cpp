/*
 * Paints small fixed drawings from vector coordinates: stroke icons, two flags, a check mark and
 * the edge shading of a stadium. Glyphs and flags are laid out on a grid 24 units wide and fitted
 * to the box, and the painters put the QPainter state back when done. The icon widget holds a
 * painter value and hands its own box to it on a paint event.
 */
#include "product/widgets/shared/glyphs/painters.h"

#include "product/widgets/shared/glyphs/grid_path.h"
#include "product/widgets/shared/painting/box_decoration.h"
#include "product/widgets/shared/r12_tokens.h"

#include <QPainter>

namespace quorbel {

namespace {

QPainterPath strokeGlyphPath(StrokeGlyph glyph) {
    GridPath path;
    if (glyph == StrokeGlyph::chevronDown) {
        path.polyline({{6, 9}, {12, 15}, {18, 9}});
    } else {
        path.polyline({{5, 12.5}, {9.5, 17}, {19, 7.5}});
    }
    return path.path();
}

void strokeLine(QPainter& painter, QPointF from, QPointF to, const QColor& color, qreal width) {
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(from, to);
}

}  // namespace

void StrokePainter::paint(QPainter& painter, const QRectF& box) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    painter.scale(box.width() / 24, box.height() / 24);
    // The painter's scale also applies to the pen, so a stroke width of 2 is 1 pixel in a 12-pixel
    // box.
    painter.strokePath(strokeGlyphPath(glyph), QPen(QColor::fromRgba(R12Palette::ink), strokeWidth, Qt::SolidLine,
                                                    Qt::RoundCap, Qt::RoundJoin));
    painter.restore();
}

StrokeIcon::StrokeIcon(StrokeGlyph glyph, qreal size, qreal strokeWidth, QWidget* parent)
    : QWidget(parent), painter_{glyph, strokeWidth}, size_(size) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A fractional size is rounded up so that the drawing has room: size 13.5 gives a 14-pixel
    // widget painted in a 13.5 box.
    setFixedSize(sizeHint());
}

void StrokeIcon::setPainter(const StrokePainter& painter) {
    const bool repaint = painter.shouldRepaint(painter_);
    painter_ = painter;
    if (repaint) {
        update();
    }
}

QSize StrokeIcon::sizeHint() const { return QSize(qCeil(size_), qCeil(size_)); }

void StrokeIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter_.paint(painter, QRectF(0, 0, size_, size_));
}

void FlagPainter::paint(QPainter& painter, const QRectF& box) const {
    const qreal s = box.width() / 24;
    // With no width, the corner radius below would be a division by zero.
    if (s <= 0) {
        return;
    }
    const QRectF flag(0, 0, 24, 16);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    painter.scale(s, s);
    // Dividing by the scale makes the radius 2 pixels: in an 18-wide box the scale is 0.75 and the
    // radius 2.67 units.
    painter.setClipPath(roundedBoxPath(flag, BorderRadii::all(2 / s)));
    painter.setPen(Qt::NoPen);
    if (dialect == EnglishDialect::us) {
        painter.setBrush(Qt::white);
        painter.drawPath(roundedBoxPath(flag, BorderRadii::all(2)));
        painter.setBrush(QColor::fromRgba(0xFFB22234));
        // Thirteen stripes of about 1.23 units fill the height of 16; only the seven red ones are
        // drawn, over the white ground.
        for (const qreal y : {0.0, 2.46, 4.92, 7.38, 9.85, 12.31, 14.77}) {
            painter.drawRect(QRectF(0, y, 24, 1.23));
        }
        painter.setBrush(QColor::fromRgba(0xFF3C3B6E));
        painter.drawRect(QRectF(QPointF(0, 0), QPointF(10.4, 8.62)));
        painter.setBrush(Qt::white);
        const QPointF stars[] = {{1.7, 1.5},  {4, 1.5},    {6.3, 1.5},  {8.6, 1.5},  {2.85, 3.3}, {5.15, 3.3}, {7.45, 3.3},
                                 {1.7, 5.1},  {4, 5.1},    {6.3, 5.1},  {8.6, 5.1},  {2.85, 6.9}, {5.15, 6.9}, {7.45, 6.9}};
        for (const QPointF& star : stars) {
            painter.drawEllipse(star, 0.5, 0.5);
        }
    } else {
        painter.setBrush(QColor::fromRgba(0xFF012169));
        painter.drawPath(roundedBoxPath(flag, BorderRadii::all(2)));
        const QColor red = QColor::fromRgba(0xFFC8102E);
        // The order makes the layers: white before the narrower red leaves a white edge on both
        // sides, and the upright cross comes later to cover the diagonals.
        for (const auto& [width, color] : {std::pair{3.2, QColor(Qt::white)}, std::pair{1.1, red}}) {
            strokeLine(painter, {0, 0}, {24, 16}, color, width);
            strokeLine(painter, {24, 0}, {0, 16}, color, width);
        }
        for (const auto& [width, color] : {std::pair{5.0, QColor(Qt::white)}, std::pair{3.0, red}}) {
            strokeLine(painter, {12, 0}, {12, 16}, color, width);
            strokeLine(painter, {0, 8}, {24, 8}, color, width);
        }
    }
    // With a brush still set, drawing the outline would also fill over the flag. Its rect is inset
    // by half the 0.5 pen, which keeps the line inside the flag.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgba(0x1F1B1F27), 0.5));
    painter.drawPath(roundedBoxPath(QRectF(QPointF(0.25, 0.25), QPointF(23.75, 15.75)), BorderRadii::all(1.75)));
    painter.restore();
}

void SummaryCheckPainter::paint(QPainter& painter, const QRectF& box) const {
    const qreal f = box.width() / 24;
    GridPath path;
    path.polyline({{5, 12.5}, {9.5, 17}, {19, 7.5}});
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    // The path is scaled here and not the painter, so the pen width is multiplied too: 2.6 units
    // become 1.3 in a 12-wide box.
    painter.strokePath(path.scaled(f, f),
                       QPen(QColor::fromRgba(R12Palette::paper), 2.6 * f, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.restore();
}

void RecordingInsetEdgesPainter::paint(QPainter& painter, const QRectF& box) const {
    const QPainterPath stadium = roundedBoxPath(box, BorderRadii::all(box.height() / 2));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Taking away the same shape moved down by one leaves a thin crescent along the top; moving it
    // up leaves one along the bottom.
    painter.fillPath(stadium.subtracted(stadium.translated(0, 1)), QColor::fromRgba(0x73FFFFFF));
    painter.fillPath(stadium.subtracted(stadium.translated(0, -1)), QColor::fromRgba(0x593C0000));
    painter.restore();
}

}  // namespace quorbel
