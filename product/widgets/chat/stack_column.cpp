/*
 * Stacks widgets vertically without a Qt layout object, and wraps a single widget with a declared
 * paint part. heightForWidth and resizeEvent walk the same entries with the same width, gap and
 * hidden-child rules, so a change to one must be made in the other, or the height reported no
 * longer fits the height used. Layout requests reach event, which passes the new size need upwards
 * and places the children again.
 */
#include "product/widgets/chat/stack_column.h"

#include "product/widgets/shared/surfaces/decorated_box.h"

#include <QEvent>

#include <algorithm>
#include <cmath>

namespace quorbel {

StackColumn::StackColumn(QWidget* parent) : QWidget(parent) {
    declareLayoutOnlyWidget<StackColumn>();
}

// The column becomes the child's parent and keeps the pointer for good, so the child must live as
// long as the column is in use. A child added to a column already on screen stays hidden, and
// takes no room, until it is shown.
void StackColumn::add(QWidget* child, qreal gapBefore, Placement placement) {
    child->setParent(this);
    entries_.push_back({child, gapBefore, placement});
    updateGeometry();
}

void StackColumn::setPadding(const QMargins& padding) {
    padding_ = padding;
    updateGeometry();
}

int StackColumn::childHeight(QWidget* child, int width) {
    return child->hasHeightForWidth() ? child->heightForWidth(width) : child->sizeHint().height();
}

int StackColumn::childWidth(const Entry& entry, int available) const {
    if (entry.placement == Placement::fill) {
        return available;
    }
    return std::min(entry.child->sizeHint().width(), available);
}

QSize StackColumn::sizeHint() const {
    int width = 0;
    for (const Entry& entry : entries_) {
        if (!entry.child->isHidden()) {
            width = std::max(width, entry.child->sizeHint().width());
        }
    }
    width += padding_.left() + padding_.right();
    return {width, heightForWidth(width)};
}

int StackColumn::heightForWidth(int width) const {
    const int available = std::max(0, width - padding_.left() - padding_.right());
    qreal height = padding_.top();
    bool first = true;
    for (const Entry& entry : entries_) {
        if (entry.child->isHidden()) {
            continue;
        }
        if (!first) {
            height += entry.gapBefore;
        }
        first = false;
        height += childHeight(entry.child, childWidth(entry, available));
    }
    return static_cast<int>(std::ceil(height + padding_.bottom()));
}

void StackColumn::resizeEvent(QResizeEvent*) {
    const int available = std::max(0, width() - padding_.left() - padding_.right());
    qreal y = padding_.top();
    bool first = true;
    for (const Entry& entry : entries_) {
        if (entry.child->isHidden()) {
            continue;
        }
        if (!first) {
            y += entry.gapBefore;
        }
        first = false;
        const int w = childWidth(entry, available);
        const int h = childHeight(entry.child, w);
        int x = padding_.left();
        if (entry.placement == Placement::center) {
            x += (available - w) / 2;
        } else if (entry.placement == Placement::end) {
            x += available - w;
        }
        // Only the placed position is rounded; y keeps its fraction, so rounding errors do not
        // pile up. Without padding, heights of 10 and gaps of 2.5 put three children at 0, 13
        // (from 12.5) and 25.
        entry.child->setGeometry(x, static_cast<int>(std::lround(y)), w, h);
        y += h;
    }
}

bool StackColumn::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        resizeEvent(nullptr);
    }
    return QWidget::event(event);
}

PaintPartBox::PaintPartBox(QWidget* child, VisualPaintPart part, QWidget* parent)
    : QWidget(parent), child_(child), part_(std::move(part)) {
    child_->setParent(this);
}

void PaintPartBox::resizeEvent(QResizeEvent*) { child_->setGeometry(rect()); }

VisualPaintPart paintPart(const char* id, std::initializer_list<std::pair<VisualPaintAspect, QColor>> styles) {
    return VisualPaintPart{QString::fromLatin1(id), styles, {}, std::nullopt};
}

}  // namespace quorbel
