/*
 * Draws the two framed boxes from their Style and tags widgets with accessibility properties. Each
 * frame has a vertical layout that takes its margins from the style's padding, so the layout
 * places the child while paintEvent draws surface, border and radius through one shared helper.
 * The control frame's style can be replaced later, and margins, height and picture are then
 * refreshed together; the card takes its style at construction.
 */
#include "product/widgets/shared/surfaces/macos_frames.h"

#include "product/widgets/shared/painting/box_decoration.h"
#include "product/widgets/shared/visual_element.h"

#include <QPainter>
#include <QVBoxLayout>

namespace quorbel {

namespace {

void paintFrame(QWidget& widget, const QColor& surface, const QColor& border, qreal radius) {
    QPainter painter(&widget);
    BoxDecoration d;
    d.color = surface;
    d.border = BoxBorder{border, 1};
    d.radii = BorderRadii::all(radius);
    paintBoxDecoration(painter, QRectF(widget.rect()), d);
}

QBoxLayout* centredLayout(QWidget* owner, const QMargins& padding) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(padding);
    layout->setSpacing(0);
    return layout;
}

}  // namespace

// The header declares style_ before layout_, so the padding read here is already the moved-in one;
// with the two members swapped, it would be read from a style not yet constructed.
MacosControlFrame::MacosControlFrame(Style style, QWidget* parent)
    : QWidget(parent), style_(std::move(style)), layout_(centredLayout(this, style_.padding)) {
    setFixedHeight(style_.height);
}

void MacosControlFrame::setStyle(Style style) {
    style_ = std::move(style);
    layout_->setContentsMargins(style_.padding);
    setFixedHeight(style_.height);
    update();
}

void MacosControlFrame::setContent(QWidget* content) { layout_->addWidget(content, 0, Qt::AlignCenter); }

void MacosControlFrame::paintEvent(QPaintEvent*) { paintFrame(*this, style_.surface, style_.border, style_.radius); }

MacosCardFrame::MacosCardFrame(Style style, QWidget* parent)
    : QWidget(parent), style_(std::move(style)), layout_(centredLayout(this, style_.padding)) {}

void MacosCardFrame::setContent(QWidget* content) { layout_->addWidget(content); }

void MacosCardFrame::paintEvent(QPaintEvent*) { paintFrame(*this, style_.surface, style_.border, style_.radius); }

bool MacosFrameSemantics::wrap(QWidget& widget) const {
    if (!identifier && !label && !container) {
        return false;
    }
    // The role first: setting the name may already make the widget's accessibility interface.
    if (container.value_or(false)) {
        AccessibleNode::registerFactory();
    }
    widget.setProperty(containerProperty, container.value_or(false));
    // An invalid QVariant removes a dynamic property, so a widget wrapped again without an
    // identifier does not keep the earlier one.
    widget.setProperty(VisualElementProperties::accessibilityIdentifier,
                       identifier ? QVariant(*identifier) : QVariant());
    widget.setAccessibleName(label.value_or(QString()));
    return true;
}

}  // namespace quorbel
