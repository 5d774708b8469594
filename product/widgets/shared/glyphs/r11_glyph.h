#pragma once

#include <QColor>
#include <QPainterPath>
#include <QWidget>

#include <array>

class QPainter;

namespace quorbel {

// The small icons the interface draws itself, on a 24 × 24 grid scaled to their box, in the line
// weight of the type.
enum class R11Glyph {
    pencil,
    target,
    stop,
    mic,
    check,
    globe,
    practice,
    bubble,
    chevronUp,
    clock,
    moon,
    info,
    forkedArrow,
    play,
    translate
};
inline constexpr std::array<R11Glyph, 15> allR11Glyphs{
    R11Glyph::pencil, R11Glyph::target,    R11Glyph::stop,  R11Glyph::mic,         R11Glyph::check,
    R11Glyph::globe,  R11Glyph::practice,  R11Glyph::bubble, R11Glyph::chevronUp,  R11Glyph::clock,
    R11Glyph::moon,   R11Glyph::info,      R11Glyph::forkedArrow, R11Glyph::play, R11Glyph::translate};
QString r11GlyphName(R11Glyph glyph);

// A glyph's shape on the grid: what is stroked (round caps and joins) and what is filled.
struct GlyphShape {
    QPainterPath stroke;
    QPainterPath fill;
};
GlyphShape r11GlyphShape(R11Glyph glyph);

// Paints one glyph into a box: the grid scaled by (width / 24, height / 24), so a box that is not
// square stretches it and the stroke width (in grid units) scales with it.
struct GlyphPainter {
    R11Glyph glyph = R11Glyph::check;
    QColor color;
    qreal strokeWidth = 2;

    void paint(QPainter& painter, const QRectF& box) const;
    bool shouldRepaint(const GlyphPainter& old) const {
        return glyph != old.glyph || color != old.color || strokeWidth != old.strokeWidth;
    }
};

// A glyph in a size × size box. Glyphs never speak: the control around one carries the label.
class R11GlyphIcon final : public QWidget {
public:
    R11GlyphIcon(R11Glyph glyph, qreal size, QColor color, qreal strokeWidth = 2, QWidget* parent = nullptr);

    const GlyphPainter& painter() const { return painter_; }
    // Repaints only when the glyph, colour or stroke width change.
    void setPainter(const GlyphPainter& painter);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GlyphPainter painter_;
    qreal size_;
};

}  // namespace quorbel
