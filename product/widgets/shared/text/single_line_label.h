#pragma once

#include "product/widgets/shared/text/text_layout.h"

#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace quorbel {

// The one-line label of a control, drawn by the control itself: laid out by TextLayout with an
// ellipsis when the control is narrower than the label, centred vertically in the box it is given.
// Rebuilt only when its text or style change.
class SingleLineLabel {
public:
    SingleLineLabel() = default;
    SingleLineLabel(QString text, TextStyle style) { set(std::move(text), std::move(style)); }

    void set(QString text, TextStyle style);
    const QString& text() const { return text_; }
    const TextStyle& style() const { return style_; }

    // The width of the whole label on one line and the height of its line box.
    qreal naturalWidth() const;
    qreal height() const;
    // Paints the label at the left of `box` (centred when `centred`), cut with an ellipsis at the
    // box's width; the box it takes is returned.
    QRectF paint(QPainter& painter, const QRectF& box, bool centred = false) const;
    // Where the label lies in `box` (painted or not).
    QRectF placeIn(const QRectF& box, bool centred = false) const;

private:
    TextLayout& layoutAt(qreal width) const;

    QString text_;
    TextStyle style_;
    mutable std::optional<TextLayout> layout_;
};

}  // namespace quorbel
