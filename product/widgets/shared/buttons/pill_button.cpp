/*
 * Draws and lays out a framed button whose look and tag are both computed by static functions from
 * its options and enabled state. The base class re-reads look() when the state changes, while the
 * tag is renewed here. The label is no child widget: one text object measures and paints it, and
 * contentSize() refreshes that object before labelBox() places it. Trailing and content widgets
 * are real children, which placeChildren() positions again after a change of size, label or child.
 */
#include "product/widgets/shared/buttons/pill_button.h"

#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/r12_tokens.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace quorbel {

namespace {

using argb::c;

}  // namespace

ControlLook PillButton::lookFor(const PillButtonOptions& o, bool enabled, bool hovered) {
    hovered = hovered && enabled;
    BoxDecoration frame;
    frame.radii = BorderRadii::all(radius);
    QColor border;
    ControlLook look;
    switch (o.appearance) {
    case PillButtonAppearance::state:
        frame.color = c(R12Palette::mutedFill);
        border = c(R12Palette::controlBorder);
        look.label = c(R12Palette::ink);
        break;
    case PillButtonAppearance::trainingFinish:
        frame.color = c(R12Palette::rustTint);
        border = c(R12Palette::rustBorder);
        look.label = c(R12Palette::rustAccent);
        break;
    case PillButtonAppearance::action:
        frame.color = c(R12Palette::paper);
        border = c(hovered ? R12Palette::strongBorder : R12Palette::controlBorder);
        look.label = c(R12Palette::ink);
        break;
    }
    // A given border colour wins over the appearance's, so an `action` pill that has one shows no
    // change on hover.
    frame.border = BoxBorder{o.borderColor.value_or(border), 1};
    look.layers = {frame};
    // refreshLook() turns this into an opacity effect on the whole widget, so trailing and content
    // widgets fade with the frame.
    if (!enabled && o.dimWhenDisabled) {
        look.opacity = dimmedOpacity;
    }
    return look;
}

VisualElement PillButton::elementFor(const PillButtonOptions& o, bool enabled) {
    VisualElement element;
    element.id = o.semanticsIdentifier.value_or(o.elementId.value_or(defaultElementId));
    element.kind = enabled ? QStringLiteral("button") : QStringLiteral("text");
    element.semanticPublicId = o.semanticsIdentifier;
    // The pill's own node carries its identifier; the tag is the same widget here, so it
    // publishes exactly that identifier (none without one), and no element carries two.
    element.exposeSemanticsIdentifier = o.semanticsIdentifier.has_value();
    return element;
}

PillButton::PillButton(QString label, Action onTap, PillButtonOptions options, QWidget* parent)
    : ProductButton(parent, std::move(label)), options_(std::move(options)) {
    // Needs options_ already stored, because it calls refreshLook(), which reads look().
    setShapeRadii(BorderRadii::all(radius));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setFixedHeight(height);
    setAction(std::move(onTap));
    // setAction() leads to a retag only when it flips the enabled state. A pill built with an
    // action stays enabled, so its first tag comes from this call.
    retag();
    refreshLook();
}

void PillButton::retag() { applyVisualElement(*this, elementFor(options_, isEnabled())); }

void PillButton::changeEvent(QEvent* event) {
    ProductButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        retag();
    }
}

// A new label that leaves the pill's size unchanged brings no resize event, so the trailing widget
// is moved here.
void PillButton::labelChanged() { placeChildren(); }

void PillButton::setOptions(PillButtonOptions options) {
    options_ = std::move(options);
    retag();
    refreshLook();
}

void PillButton::adopt(QPointer<QWidget>& slot, QWidget* widget) {
    // Handing over the widget already held must change nothing: going on would delete it and then
    // use it.
    if (widget == slot) {
        return;
    }
    delete slot.data();
    slot = widget;
    if (slot) {
        slot->setParent(this);
        slot->setAttribute(Qt::WA_TransparentForMouseEvents);
        slot->show();
    }
    // Must follow show() above: a trailing widget set while content is present has to stay hidden,
    // and it reappears once the content is removed.
    if (trailing_) {
        trailing_->setVisible(!content_);
    }
    updateGeometry();
    placeChildren();
    update();
}

void PillButton::setTrailing(QWidget* trailing) { adopt(trailing_, trailing); }

void PillButton::setContent(QWidget* content) { adopt(content_, content); }

// Besides measuring, this loads the current label and colour into text_, which labelBox() relies
// on. With a content widget it returns early and leaves text_ as it was.
QSizeF PillButton::contentSize() const {
    if (content_) {
        return content_->sizeHint();
    }
    text_.set(label(), R12Tokens::pillLabel().withColor(look().label));
    qreal width = text_.naturalWidth();
    qreal h = text_.height();
    if (trailing_) {
        width += trailingGap + trailing_->sizeHint().width();
        h = std::max<qreal>(h, trailing_->sizeHint().height());
    }
    return {width, h};
}

// A content width of 60.3 gives 60.3 + 28 = 88.3, rounded up to 89.
QSize PillButton::sizeHint() const { return layoutSize(QSizeF(contentSize().width() + 2 * sidePadding, height)); }

QSize PillButton::minimumSizeHint() const { return {2 * sidePadding, height}; }

// Centres label and trailing widget as one row, then cuts the trailing part off. In a pill 100
// wide, the inner span is 14 to 86; a row of 60 (label 38, gap 6, trailing 16) starts at 20,
// leaving 20 to 58 for the label.
QRectF PillButton::labelBox() const {
    const QRectF inner = QRectF(rect()).adjusted(sidePadding, 0, -sidePadding, 0);
    const qreal width = std::min(inner.width(), contentSize().width());
    const QRectF row(inner.left() + (inner.width() - width) / 2, inner.top(), width, inner.height());
    const qreal trailingWidth = trailing_ ? trailingGap + trailing_->sizeHint().width() : 0;
    return text_.placeIn(row.adjusted(0, 0, -trailingWidth, 0));
}

void PillButton::placeChildren() {
    if (content_) {
        const QSize size = content_->sizeHint();
        const QRect inner = rect().adjusted(sidePadding, 0, -sidePadding, 0);
        const int width = std::min(inner.width(), size.width());
        // Content wider than the inner span is narrowed to it, but its height is kept: 20 high
        // sits at y = 6.
        content_->setGeometry(inner.left() + (inner.width() - width) / 2, (height - size.height()) / 2, width,
                              size.height());
    } else if (trailing_) {
        const QSize size = trailing_->sizeHint();
        const QRectF label = labelBox();
        trailing_->setGeometry(QRect(QPoint(qRound(label.right() + trailingGap), (height - size.height()) / 2), size));
    }
}

void PillButton::resizeEvent(QResizeEvent*) { placeChildren(); }

bool PillButton::hitButton(const QPoint& pos) const {
    // Tests the centre of the pixel, not its top left corner, against the rounded shape, so
    // presses in the cut-off corners do not count.
    return roundedBoxPath(QRectF(rect()), BorderRadii::all(radius)).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

std::vector<VisualPaintPart> PillButton::visualPaintParts() const {
    const ControlLook current = look();
    // lookFor() gives exactly one layer, with fill and border set for each appearance; front() and
    // the dereferences below depend on that.
    const BoxDecoration& frame = current.layers.front();
    std::vector<VisualPaintPart> parts{
        {QStringLiteral("container"),
         {{VisualPaintAspect::surface, *frame.color}, {VisualPaintAspect::border, frame.border->color}},
         {},
         std::nullopt}};
    if (!content_) {
        parts.push_back({QStringLiteral("option-text"), {{VisualPaintAspect::foreground, current.label}}, {}, labelBox()});
    }
    return parts;
}

void PillButton::paintEvent(QPaintEvent*) {
    const ControlLook current = look();
    QPainter painter(this);
    const QRectF box(rect());
    paintLayers(painter, box, current);
    // The tint goes over the frame but under the label, which is painted next.
    if (isDown()) {
        paintBoxFill(painter, box, BorderRadii::all(radius), QColor::fromRgba(buttonPressedTint), std::nullopt);
    }
    if (!content_) {
        text_.set(label(), R12Tokens::pillLabel().withColor(current.label));
        text_.paint(painter, labelBox());
    }
}

}  // namespace quorbel
