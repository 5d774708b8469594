/*
 * Draws the small vector signs of the onboarding screens onto a painter the caller owns. A paint()
 * opens a BoxPainter, which saves the painter and moves its origin to the box, then builds a path
 * and strokes it; the painter's state comes back when that scope ends. The grid glyphs take their
 * unit u from the box width alone, so the box height does not change their size. A pen width
 * multiplied by u grows with the glyph, one without u stays in pixels.
 */
#include "product/screens/onboarding/onboarding_glyph_painters.h"

#include "product/widgets/shared/glyphs/grid_path.h"
#include "product/widgets/shared/painting/box_decoration.h"
#include "product/widgets/shared/r12_tokens.h"

#include <QPainter>

namespace quorbel {

namespace {

QPen roundPen(QRgb color, qreal width) {
    // fromRgba keeps the colour's alpha, which QColor's plain QRgb constructor would drop.
    return QPen(QColor::fromRgba(color), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The rounded triangle outline shared by the warning triangle and the no-signal glyph.
GridPath triangleOutline() {
    GridPath path;
    // The points mirror about x = 12: 10.27 + 13.73, 21.09 + 2.91 and 19.36 + 4.64 each make 24.
    path.moveTo(10.27, 4.5)
        .arcTo(13.73, 4.5, 2)
        .lineTo(21.09, 17.25)
        .arcTo(19.36, 20.25, 2)
        .lineTo(4.64, 20.25)
        .arcTo(2.91, 17.25, 2)
        .close();
    return path;
}

GridPath checkPath() {
    GridPath path;
    // Both arms run at 45 degrees: 4.5 units right and down, then 9.5 right and up.
    path.polyline({{5, 12.5}, {9.5, 17}, {19, 7.5}});
    return path;
}

// Paints with the painter's origin at the box and coordinates scaled to pixels (not the canvas), so
// that a width given in pixels stays in pixels.
struct BoxPainter {
    QPainter& painter;
    explicit BoxPainter(QPainter& p, const QRectF& box) : painter(p) {
        // Saved before the hint and the translation, so that the destructor undoes both.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(box.topLeft());
    }
    ~BoxPainter() { painter.restore(); }
    // A copy would restore the painter a second time.
    BoxPainter(const BoxPainter&) = delete;
    BoxPainter& operator=(const BoxPainter&) = delete;
};

}  // namespace

void WarningTrianglePainter::paint(QPainter& painter, const QRectF& box) const {
    const qreal u = box.width() / 24;
    const BoxPainter scope(painter, box);
    painter.strokePath(triangleOutline().scaled(u, u), roundPen(R12Palette::rustAccent, 2));
    GridPath mark;
    mark.polyline({{12, 10}, {12, 14}});
    // In a 26-px box u is 1.083, so the mark is 2.17 px wide beside the 2-px outline.
    painter.strokePath(mark.scaled(u, u), roundPen(R12Palette::rustAccent, 2 * u));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(R12Palette::rustAccent));
    painter.drawEllipse(QPointF(12 * u, 17.225 * u), 0.5 * u, 0.5 * u);
}

void SuccessCheckPainter::paint(QPainter& painter, const QRectF& box) const {
    const qreal u = box.width() / 24;
    const BoxPainter scope(painter, box);
    painter.strokePath(checkPath().scaled(u, u), roundPen(R12Palette::successGreen, 2.6));
}

QString micStatusGlyphKindName(MicStatusGlyphKind kind) {
    switch (kind) {
    case MicStatusGlyphKind::ok:
        return QStringLiteral("ok");
    case MicStatusGlyphKind::low:
        return QStringLiteral("low");
    case MicStatusGlyphKind::none:
        return QStringLiteral("none");
    }
    // Reached only by a value outside the three kinds.
    return {};
}

QColor MicStatusGlyphPainter::colorFor(MicStatusGlyphKind kind) {
    return QColor::fromRgba(kind == MicStatusGlyphKind::ok ? R12Palette::successGreen : R12Palette::rustAccent);
}

void MicStatusGlyphPainter::paint(QPainter& painter, const QRectF& box) const {
    const qreal u = box.width() / 24;
    const BoxPainter scope(painter, box);
    GridPath path;
    switch (kind) {
    case MicStatusGlyphKind::ok:
        path = checkPath();
        break;
    case MicStatusGlyphKind::low:
        path.moveTo(3, 13).cubicTo(5.2, 9.5, 7.3, 9.5, 9.5, 13).cubicTo(11.7, 16.5, 13.8, 16.5, 16, 13).cubicTo(18, 10, 19.7, 10, 21, 11.5);
        break;
    case MicStatusGlyphKind::none:
        path = triangleOutline();
        break;
    }
    // In a 14-px box u is 0.583: the check is 1.52 px wide, the wave and the triangle 1.17 px.
    const qreal width = (kind == MicStatusGlyphKind::ok ? 2.6 : 2.0) * u;
    // The colour comes from the field and not from colorFor(kind), so whoever fills the struct has
    // to set both to match.
    painter.strokePath(path.scaled(u, u), QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

void DashedBorderPainter::paint(QPainter& painter, const QRectF& box) const {
    const BoxPainter scope(painter, box);
    // Half of the 1.5-px pen on each side, so that the stroke's outer edge meets the edge of the
    // box.
    const QRectF inset = QRectF(QPointF(), box.size()).adjusted(0.75, 0.75, -0.75, -0.75);
    const QPainterPath outline = roundedBoxPath(inset, BorderRadii::all(12));
    const qreal length = outline.length();
    QPainterPath dashes;
    // Walk the outline from its start: a dash over [d, d + 4) every 8 px, the last one cut by the end.
    for (qreal d = 0; d < length; d += 8) {
        // On an outline 98 px long the last dash starts at 96 and ends at 98 instead of 100.
        const qreal end = std::min(d + 4, length);
        constexpr int steps = 8;
        for (int i = 0; i <= steps; ++i) {
            // Nine points per dash, 0.5 px apart in a full one, let it bend with the rounded
            // corners.
            const QPointF point = outline.pointAtPercent(outline.percentAtLength(d + (end - d) * i / steps));
            if (i == 0) {
                dashes.moveTo(point);
            } else {
                dashes.lineTo(point);
            }
        }
    }
    // The dashes are already cut, so the pen is solid. Flat caps keep them 4 px long; round or
    // square ones would add 0.75 px at both ends and narrow the gaps to 2.5 px.
    painter.strokePath(dashes, QPen(QColor::fromRgba(R12Palette::strongBorder), 1.5, Qt::SolidLine, Qt::FlatCap,
                                    Qt::MiterJoin));
}

void CloudDownloadPainter::paint(QPainter& painter, const QRectF& box) const {
    const qreal u = box.width() / 24;
    const BoxPainter scope(painter, box);
    // Here the painter itself is scaled, so the pen's 2 counts in grid units: 4 px in a 48-px box.
    // The scope's restore removes the scale again.
    painter.scale(u, u);
    GridPath path;
    path.moveTo(7, 17).arcTo(6.4, 8.04, 4.5).arcTo(18, 7.5, 6).arcTo(18.5, 15.47, 4);
    path.polyline({{12, 11}, {12, 20}});
    path.polyline({{9, 17}, {12, 20}, {15, 17}});
    painter.strokePath(path.path(), roundPen(R12Palette::mutedText, 2));
}

void VoiceGlyphPainter::paint(QPainter& painter, const QRectF& box) const {
    const qreal u = box.width() / 24;
    const BoxPainter scope(painter, box);
    GridPath path;
    qreal width = 2;
    // The plus goes before the chevron: with plus set, expanded has no effect.
    if (plus) {
        path.polyline({{12, 5}, {12, 19}});
        path.polyline({{5, 12}, {19, 12}});
        width = 2.4;
    } else if (expanded) {
        path.polyline({{6, 15}, {12, 9}, {18, 15}});
    } else {
        path.polyline({{6, 9}, {12, 15}, {18, 9}});
    }
    painter.strokePath(path.scaled(u, u), roundPen(R12Palette::ink, width * u));
}

}  // namespace quorbel
