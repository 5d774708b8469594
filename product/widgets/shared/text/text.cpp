/*
 * Holds a source span and derives from it the shown span, the layout and the accessible name. The
 * content, style and option setters ignore equal values, store new ones and call rebuild(), which
 * drops the cached layout and natural size and asks Qt for new geometry and a repaint. Size hints,
 * height for width and painting then share one lazily shaped layout, broken anew at the width each
 * needs, so a reference to it reflects the latest request.
 */
#include "product/widgets/shared/text/text.h"

#include "product/widgets/shared/text/keep_all.h"

#include <QPainter>

#include <cmath>

namespace quorbel {

Text::Text(const QString& data, const TextStyle& style, const TextLayoutOptions& options, QWidget* parent)
    : Text(TextSpan::plain(data, style), options, parent) {}

Text::Text(const TextSpan& span, const TextLayoutOptions& options, QWidget* parent)
    : QWidget(parent), source_(span), options_(options) {
    // Registered before rebuild(), which sets the accessible name and may thereby already create
    // the widget's accessibility interface.
    AccessibleNode::registerFactory();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height depends on width only for text that wraps and is not scaled. setOptions() and
    // hasHeightForWidth() use the same condition, and the three must stay in step.
    policy.setHeightForWidth(options_.softWrap && !options_.scaleDownToFit);
    setSizePolicy(policy);
    rebuild();
}

void Text::setData(const QString& data) {
    // Made from the new text and the root style alone, so child spans set earlier are not carried
    // over.
    TextSpan span = TextSpan::plain(data, source_.style);
    if (span == source_) {
        return;
    }
    source_ = std::move(span);
    rebuild();
}

void Text::setSpan(const TextSpan& span) {
    if (span == source_) {
        return;
    }
    source_ = span;
    rebuild();
}

void Text::setStyle(const TextStyle& style) {
    if (style == source_.style) {
        return;
    }
    source_.style = style;
    rebuild();
}

void Text::setOptions(const TextLayoutOptions& options) {
    if (options == options_) {
        return;
    }
    options_ = options;
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(options_.softWrap && !options_.scaleDownToFit);
    setSizePolicy(policy);
    rebuild();
}

void Text::setSemanticsLabel(const std::optional<QString>& label) {
    // The label changes only what is read aloud, so neither layout nor geometry is touched.
    semanticsLabel_ = label;
    setAccessibleName(accessibilityLabel());
}

QString Text::accessibilityLabel() const { return semanticsLabel_.value_or(shown_.accessibilityText()); }

void Text::rebuild() {
    // Comes first because the accessible name and the next layout are both derived from shown_.
    shown_ = isKoreanInterface() ? keepAllSpan(source_) : source_;
    layout_.reset();
    naturalSize_.reset();
    setAccessibleName(accessibilityLabel());
    updateGeometry();
    update();
}

TextLayout& Text::shaped() const {
    if (!layout_) {
        layout_.emplace(shown_, options_);
    }
    return *layout_;
}

TextLayout& Text::layoutAt(qreal width) const {
    TextLayout& layout = shaped();
    layout.layout(width);
    return layout;
}

QSizeF Text::naturalSize() const {
    if (!naturalSize_) {
        naturalSize_ = layoutAt(TextLayout::unbounded).size();
    }
    return *naturalSize_;
}

const TextLayout& Text::currentLayout() const { return layoutAt(width()); }

QSize Text::sizeHint() const {
    const QSizeF natural = naturalSize();
    // Rounded up so the text is not squeezed by a fraction: a natural width of 40.2 asks for 41
    // pixels.
    return QSize(static_cast<int>(std::ceil(natural.width())), static_cast<int>(std::ceil(natural.height())));
}

QSize Text::minimumSizeHint() const {
    // Text that can wrap, shrink or end in an ellipsis accepts any width but keeps the height of
    // one base line, unless it is scaled, when the height may go to 0 too. Other text needs its
    // full natural size.
    if (options_.softWrap || options_.scaleDownToFit || options_.overflow == TextOverflow::ellipsis) {
        return QSize(0, options_.scaleDownToFit ? 0 : static_cast<int>(std::ceil(shaped().lineHeightOfBase())));
    }
    return sizeHint();
}

bool Text::hasHeightForWidth() const { return options_.softWrap && !options_.scaleDownToFit; }

int Text::heightForWidth(int width) const {
    return static_cast<int>(std::ceil(layoutAt(std::max(width, 0)).size().height()));
}

void Text::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (options_.scaleDownToFit) {
        TextLayout& layout = layoutAt(width());
        // The height is brought in only here, as a second bound, so size() below must be read
        // after this call.
        layout.layout(width(), height());
        const QSizeF size = layout.size();
        // A fitted text keeps its alignment in the box and sits centred vertically in it.
        qreal x = 0;
        if (options_.align == TextAlign::center) {
            x = (width() - size.width()) / 2;
        } else if (options_.align == TextAlign::end) {
            x = width() - size.width();
        }
        // Text 24 high in a widget 40 high starts at y = 8.
        layout.paint(painter, QPointF(x, (height() - size.height()) / 2));
        return;
    }
    layoutAt(width()).paint(painter, QPointF(0, 0));
}

}  // namespace quorbel
