/*
 * Measures, places and paints one line of text through a layout that is built on first use and
 * dropped when text or style changes. The const methods share that one mutable layout and lay it
 * out again at the width they need, so a reference from layoutAt shows the latest width asked for,
 * not the one it was obtained with.
 */
#include "product/widgets/shared/text/single_line_label.h"

#include <QPainter>

#include <algorithm>

namespace quorbel {

void SingleLineLabel::set(QString text, TextStyle style) {
    if (text == text_ && style == style_) {
        return;
    }
    text_ = std::move(text);
    style_ = std::move(style);
    layout_.reset();
}

TextLayout& SingleLineLabel::layoutAt(qreal width) const {
    if (!layout_) {
        layout_.emplace(TextSpan::plain(text_, style_),
                        TextLayoutOptions{.softWrap = false, .overflow = TextOverflow::ellipsis, .maxLines = 1, .centreTallMarks = true});
    }
    layout_->layout(width);
    return *layout_;
}

qreal SingleLineLabel::naturalWidth() const { return layoutAt(TextLayout::unbounded).size().width(); }

qreal SingleLineLabel::height() const { return layoutAt(TextLayout::unbounded).lineHeightOfBase(); }

QRectF SingleLineLabel::placeIn(const QRectF& box, bool centred) const {
    const qreal natural = naturalWidth();
    // A label 80 wide gets 50 in a box 50 wide, and 0 in a box of negative width.
    const qreal width = std::min(natural, std::max<qreal>(box.width(), 0));
    const qreal h = height();
    const qreal x = centred ? box.left() + (box.width() - width) / 2 : box.left();
    return {x, box.top() + (box.height() - h) / 2, width, h};
}

QRectF SingleLineLabel::paint(QPainter& painter, const QRectF& box, bool centred) const {
    // Placed before the layout is fetched for painting, because placing measures unbounded and
    // would undo a narrower layout of the shared object.
    const QRectF place = placeIn(box, centred);
    // Laying out at the full width when it fits keeps the natural layout (and its cache).
    TextLayout& layout = layoutAt(place.width() + 0.01 >= naturalWidth() ? TextLayout::unbounded : place.width());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    layout.paint(painter, place.topLeft());
    painter.restore();
    return place;
}

}  // namespace quorbel
