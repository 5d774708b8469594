/*
 * Sizes and paints a stadium around a child Text. The width comes from an unwrapped measurement,
 * the height from wrapping the label in the width that remains inside padding and border.
 * resizeEvent() gives the child that same inner box, so the insets in the measuring functions and
 * in resizeEvent() must stay equal. The pill paints only the box; the label is the child's.
 */
#include "product/widgets/tutor/tag_pill.h"

#include "product/widgets/shared/buttons/product_button.h"
#include "product/widgets/shared/text/text.h"

#include <QPainter>

#include <cmath>

namespace quorbel {

// text_ is built from style_.text, which works because style_ is declared first and so is already
// initialized; the parameter has been moved from by then.
TagPill::TagPill(QString label, Style style, QWidget* parent)
    : QWidget(parent), style_(std::move(style)), text_(new Text(label, style_.text, TextLayoutOptions{.align = TextAlign::center}, this)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Matches the border width of 1 set in paintEvent(); change both together, or the label's space no
// longer fits the painted frame.
qreal TagPill::frameWidth() const { return style_.border ? 1 : 0; }

// A label 40.3 wide with 8 of padding on each side and a border needs 41 + 1 + 16 + 2 = 60.
qreal TagPill::naturalWidth() const {
    // Measured as shown: in a Korean interface the label carries keep-all joiners, which shape wider.
    TextLayout layout = TextLayout::plain(text_->shownText(), style_.text, TextLayoutOptions{.softWrap = false});
    layout.layout();
    // Rounded up with a pixel to spare, so that the label never wraps in the width it asked for.
    return std::ceil(layout.size().width()) + 1 + style_.padding.left() + style_.padding.right() + 2 * frameWidth();
}

qreal TagPill::designHeightForWidth(qreal width) const {
    const qreal inner = width - style_.padding.left() - style_.padding.right() - 2 * frameWidth();
    TextLayout layout = TextLayout::plain(text_->shownText(), style_.text, TextLayoutOptions{.align = TextAlign::center});
    // Padding and border can use up a very narrow width; the floor of 1 keeps the wrapping width
    // positive.
    layout.layout(std::max<qreal>(inner, 1));
    return layout.size().height() + style_.padding.top() + style_.padding.bottom() + 2 * frameWidth();
}

QSize TagPill::sizeHint() const {
    const qreal width = naturalWidth();
    return layoutSize(QSizeF(width, designHeightForWidth(width)));
}

int TagPill::heightForWidth(int width) const { return static_cast<int>(std::ceil(designHeightForWidth(width))); }

void TagPill::resizeEvent(QResizeEvent*) {
    const qreal f = frameWidth();
    const QRectF inner = QRectF(rect()).adjusted(style_.padding.left() + f, style_.padding.top() + f,
                                                 -style_.padding.right() - f, -style_.padding.bottom() - f);
    // Rounds outwards to whole pixels, so fractional padding gives the label slightly more room,
    // never less.
    text_->setGeometry(inner.toAlignedRect());
}

void TagPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    BoxDecoration pill;
    pill.color = style_.surface;
    if (style_.border) {
        pill.border = BoxBorder{*style_.border, 1};
    }
    pill.radii = BorderRadii::stadium();
    paintBoxDecoration(painter, QRectF(rect()), pill);
}

std::vector<VisualPaintPart> TagPill::visualPaintParts() const {
    VisualPaintPart part;
    part.visualPartId = style_.paintPartId;
    // Surface and border are declared only when the style sets them, as in paintEvent(); the
    // foreground is always declared.
    if (style_.surface) {
        part.explicitStyles.emplace_back(VisualPaintAspect::surface, *style_.surface);
    }
    if (style_.border) {
        part.explicitStyles.emplace_back(VisualPaintAspect::border, *style_.border);
    }
    part.explicitStyles.emplace_back(VisualPaintAspect::foreground, style_.text.resolvedColor());
    return {part};
}

}  // namespace quorbel
