/*
 * Lays out child widgets in wrapping runs without a QLayout. One const calculation, placements(),
 * turns a width into boxes; heightForWidth() reads the lowest edge from it and resizeEvent()
 * applies it, so the reported height and the real positions agree. Changes to the inset or the
 * children, and layout requests, call updateGeometry() so that the parent asks again.
 */
#include "product/widgets/layout/wrap_row.h"

#include <QEvent>

#include <algorithm>
#include <cmath>

namespace quorbel {

WrapRow::WrapRow(qreal spacing, qreal runSpacing, RunAlignment alignment, QWidget* parent)
    : QWidget(parent), spacing_(spacing), runSpacing_(runSpacing), alignment_(alignment) {}

void WrapRow::setInset(int inset) {
    inset_ = std::max(0, inset);
    updateGeometry();
}

void WrapRow::addWidget(QWidget* widget) {
    // setParent() hides the widget, so show() has to follow, or the layout would skip it as
    // hidden.
    widget->setParent(this);
    items_.push_back(widget);
    widget->show();
    updateGeometry();
}

// The result runs parallel to items_: a hidden child keeps an empty box at its index, which lets
// resizeEvent() pair the two by position.
std::vector<QRect> WrapRow::placements(int outerWidth) const {
    const int width = std::max(0, outerWidth - 2 * inset_);
    std::vector<QRect> boxes;
    std::vector<std::size_t> run;
    qreal y = inset_;
    qreal runWidth = 0;
    int runHeight = 0;
    const auto flush = [&] {
        // The lower bound of 0 keeps a run that is wider than the row at the left inset instead of
        // pushing it out to the left.
        qreal x = inset_ + (alignment_ == RunAlignment::start    ? 0
                            : alignment_ == RunAlignment::center ? std::max<qreal>(0, (width - runWidth) / 2)
                                                                  : std::max<qreal>(0, width - runWidth));
        for (const std::size_t i : run) {
            const QSize size = items_[i]->sizeHint();
            // An item wider than the whole row (alone on its run) is cut to the row, not left sticking out.
            boxes[i] = QRect(static_cast<int>(std::round(x)), static_cast<int>(std::round(y + (runHeight - size.height()) / 2.0)),
                             std::min(size.width(), width), size.height());
            x += size.width() + spacing_;
        }
        y += runHeight + runSpacing_;
        run.clear();
        runWidth = 0;
        runHeight = 0;
    };
    boxes.resize(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i]->isHidden()) {
            continue;
        }
        const QSize size = items_[i]->sizeHint();
        const qreal needed = run.empty() ? size.width() : runWidth + spacing_ + size.width();
        // With width 200 and spacing 8, children of 100 and 92 share a run, while 100 and 93 need
        // 201 and wrap. The 0.001 absorbs rounding in fractional spacing. A first child is placed
        // whatever its width, so no run is empty.
        if (!run.empty() && needed > width + 0.001) {
            flush();
        }
        runWidth = run.empty() ? size.width() : runWidth + spacing_ + size.width();
        runHeight = std::max(runHeight, size.height());
        run.push_back(i);
    }
    if (!run.empty()) {
        flush();
    }
    return boxes;
}

int WrapRow::heightForWidth(int width) const {
    int bottom = 0;
    for (const QRect& box : placements(width)) {
        // QRect::bottom() is one less than the lower edge, hence the 1; for an empty box this
        // gives 0, so hidden children add no height.
        bottom = std::max(bottom, box.bottom() + 1);
    }
    return bottom + inset_;
}

QSize WrapRow::sizeHint() const {
    qreal width = 0;
    int height = 0;
    bool first = true;
    for (QWidget* item : items_) {
        if (item->isHidden()) {
            continue;
        }
        const QSize size = item->sizeHint();
        width += (first ? 0 : spacing_) + size.width();
        height = std::max(height, size.height());
        first = false;
    }
    return {static_cast<int>(std::ceil(width)) + 2 * inset_, height + 2 * inset_};
}

QSize WrapRow::minimumSizeHint() const {
    int width = 0;
    for (QWidget* item : items_) {
        width = std::max(width, item->sizeHint().width());
    }
    return {width + 2 * inset_, heightForWidth(width + 2 * inset_)};
}

void WrapRow::resizeEvent(QResizeEvent*) {
    const std::vector<QRect> boxes = placements(width());
    for (std::size_t i = 0; i < items_.size(); ++i) {
        items_[i]->setGeometry(boxes[i]);
    }
}

bool WrapRow::event(QEvent* event) {
    // With no QLayout to react when a child's size hint or visibility changes, the row places its
    // children again itself, even if its own size stays the same. resizeEvent() ignores its
    // argument, so null is fine here.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        resizeEvent(nullptr);
    }
    return QWidget::event(event);
}

}  // namespace quorbel
