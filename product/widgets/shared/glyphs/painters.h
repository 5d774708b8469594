#pragma once

#include "product/models/application_enums.h"

#include <QColor>
#include <QWidget>

class QPainter;

namespace quorbel {

// The two-glyph stroke set of the dialect menu, always in ink.
enum class StrokeGlyph { chevronDown, check };

struct StrokePainter {
    StrokeGlyph glyph = StrokeGlyph::check;
    qreal strokeWidth = 2;  // grid units

    void paint(QPainter& painter, const QRectF& box) const;
    bool shouldRepaint(const StrokePainter& old) const { return glyph != old.glyph || strokeWidth != old.strokeWidth; }
};

// A stroke glyph in a size × size box, silent for accessibility.
class StrokeIcon final : public QWidget {
public:
    StrokeIcon(StrokeGlyph glyph, qreal size, qreal strokeWidth, QWidget* parent = nullptr);
    void setPainter(const StrokePainter& painter);
    const StrokePainter& painter() const { return painter_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StrokePainter painter_;
    qreal size_;
};

// The US or UK flag on a 24 × 16 grid scaled by the box's width (18 wide: an 18 × 12 flag), with
// 2-pixel rounded corners whatever the scale.
struct FlagPainter {
    EnglishDialect dialect = EnglishDialect::us;

    void paint(QPainter& painter, const QRectF& box) const;
    bool shouldRepaint(const FlagPainter& old) const { return dialect != old.dialect; }
};

// The light check mark on the ink disc of a summary row, scaled by the box's width.
struct SummaryCheckPainter {
    void paint(QPainter& painter, const QRectF& box) const;
    bool shouldRepaint(const SummaryCheckPainter&) const { return false; }
};

// The one-pixel inner highlight along the top and inner shade along the bottom of the recording
// stadium.
struct RecordingInsetEdgesPainter {
    void paint(QPainter& painter, const QRectF& box) const;
};

}  // namespace quorbel
