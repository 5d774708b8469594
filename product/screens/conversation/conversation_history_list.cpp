#include "product/screens/conversation/conversation_history_list.h"

#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSet>

#include <algorithm>

namespace quorbel {

class ConversationHistoryList::Position final : public HistoryScrollPosition {
public:
    explicit Position(ConversationHistoryList* list) : list_(list) {}
    bool isAttached() const override { return list_ && list_->viewport()->width() > 0; }
    double maxExtent() const override { return list_ ? list_->verticalScrollBar()->maximum() : 0; }
    double offset() const override { return list_ ? list_->verticalScrollBar()->value() : 0; }
    void jumpTo(double offset) override {
        if (list_) {
            list_->verticalScrollBar()->setValue(static_cast<int>(std::lround(offset)));
        }
    }
    void detach() { list_ = nullptr; }

private:
    ConversationHistoryList* list_;
};

ConversationHistoryList::ConversationHistoryList(QWidget* parent)
    : QAbstractScrollArea(parent), position_(std::make_shared<Position>(this)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);
    // Page Up, Page Down and the arrow keys scroll the history once it has the focus.
    setFocusPolicy(Qt::StrongFocus);
}

ConversationHistoryList::~ConversationHistoryList() {
    *alive_ = false;
    static_cast<Position*>(position_.get())->detach();
}

int ConversationHistoryList::contentWidth() const {
    // The whole width: the scroll position is moved by wheel and keys, no scroll bar takes room.
    return std::max(0, width() - 2 * kSidePadding);
}

void ConversationHistoryList::setItems(Items items) {
    // Widgets whose key is gone are released.
    QSet<QString> keys;
    if (!built_.isEmpty()) {
        keys = QSet<QString>(items.keys.begin(), items.keys.end());
    }
    for (auto it = built_.begin(); it != built_.end();) {
        if (!keys.contains(it.key())) {
            delete it.value();
            it = built_.erase(it);
        } else {
            ++it;
        }
    }
    items_ = std::move(items);
    heightsValid_ = false;
    relayout();
}

int ConversationHistoryList::heightOf(int index, int width) const {
    if (heightsValid_) {
        return heights_[static_cast<std::size_t>(index)];
    }
    const auto found = measured_.constFind(items_.keys[static_cast<std::size_t>(index)]);
    if (found != measured_.constEnd()) {
        return found.value();
    }
    return items_.estimate ? items_.estimate(index, width) : 80;
}

int ConversationHistoryList::indexAt(int y) const {
    // The last item whose top is at or above y.
    const auto it = std::upper_bound(tops_.begin(), tops_.end(), y);
    return std::max(0, static_cast<int>(it - tops_.begin()) - 1);
}

void ConversationHistoryList::computeTops() {
    const std::size_t count = heights_.size();
    tops_.resize(count);
    int y = kGap;
    for (std::size_t i = 0; i < count; ++i) {
        tops_[i] = y;
        y += heights_[i] + kGap;
    }
    totalHeight_ = y;
}

void ConversationHistoryList::relayout() {
    if (!sized_) {
        return;  // laid out at the first resize
    }
    const int width = contentWidth();
    if (width != measuredWidth_) {
        measured_.clear();
        measuredWidth_ = width;
        heightsValid_ = false;
    }
    if (!heightsValid_) {
        // One pass over the items: their measured height, or else their estimate.
        const std::size_t count = items_.keys.size();
        heights_.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            heights_[i] = heightOf(static_cast<int>(i), width);
        }
        heightsValid_ = true;
    }
    computeTops();
    placeVisible();
}

void ConversationHistoryList::reportMetrics() {
    if (totalHeight_ != reportedHeight_) {
        reportedHeight_ = totalHeight_;
        if (onMetricsChanged_) {
            onMetricsChanged_();
        }
    }
    const int viewportHeight = viewport()->height();
    const int maximum = verticalScrollBar()->maximum();
    if (keeper_ && (viewportHeight != reportedViewport_ || maximum != reportedMaximum_)) {
        reportedViewport_ = viewportHeight;
        reportedMaximum_ = maximum;
        keeper_->onScrollMetrics(viewportHeight, maximum);
    }
}

void ConversationHistoryList::placeVisible() {
    if (placing_) {
        return;
    }
    placing_ = true;
    const int width = contentWidth();
    const int viewportHeight = viewport()->height();
    verticalScrollBar()->setPageStep(viewportHeight);
    verticalScrollBar()->setRange(0, std::max(0, totalHeight_ - viewportHeight));
    int first = 0;
    int last = -1;
    // Building measures items; a measured height moves the items below it, so settle in a few rounds.
    for (int round = 0; round < 4 && !items_.keys.empty() && width > 0; ++round) {
        const int offset = verticalScrollBar()->value();
        first = indexAt(offset - kMargin);
        last = indexAt(offset + viewportHeight + kMargin);
        bool changed = false;
        int shiftAbove = 0;
        for (int i = first; i <= last; ++i) {
            const QString& key = items_.keys[static_cast<std::size_t>(i)];
            QWidget* widget = built_.value(key);
            if (!widget) {
                widget = items_.build(i);
                widget->setParent(viewport());
                built_.insert(key, widget);
            }
            if (!measured_.contains(key)) {
                const int estimated = heights_[static_cast<std::size_t>(i)];
                const int height = std::max(0, widget->hasHeightForWidth() ? widget->heightForWidth(width)
                                                                           : widget->sizeHint().height());
                measured_.insert(key, height);
                heights_[static_cast<std::size_t>(i)] = height;
                if (height != estimated) {
                    changed = true;
                    if (tops_[static_cast<std::size_t>(i)] < offset) {
                        shiftAbove += height - estimated;
                    }
                }
            }
        }
        if (!changed) {
            break;
        }
        computeTops();
        const bool atEnd = offset >= verticalScrollBar()->maximum();
        verticalScrollBar()->setRange(0, std::max(0, totalHeight_ - viewportHeight));
        if (atEnd) {
            // A view at the end stays at the end.
            verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        } else if (shiftAbove != 0) {
            // Items above the view were taller or shorter than assumed: what is in view stays put.
            verticalScrollBar()->setValue(offset + shiftAbove);
        }
    }
    // Place what is in range (built and measured above); release what left it.
    const int offset = verticalScrollBar()->value();
    QSet<QString> inRange;
    for (int i = first; i <= last; ++i) {
        const QString& key = items_.keys[static_cast<std::size_t>(i)];
        QWidget* widget = built_.value(key);
        if (!widget) {
            continue;
        }
        inRange.insert(key);
        widget->setGeometry(kSidePadding, tops_[static_cast<std::size_t>(i)] - offset, width,
                            heights_[static_cast<std::size_t>(i)]);
        widget->show();
    }
    placedFirst_ = first;
    placedLast_ = last;
    for (auto it = built_.begin(); it != built_.end();) {
        if (!inRange.contains(it.key())) {
            delete it.value();
            it = built_.erase(it);
        } else {
            ++it;
        }
    }
    placing_ = false;
    reportMetrics();
}

void ConversationHistoryList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    sized_ = true;
    relayout();
}

void ConversationHistoryList::scrollContentsBy(int, int) { placeVisible(); }

bool ConversationHistoryList::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        // A built item changed its size (a bubble grew): measure the built ones again.
        const int width = contentWidth();
        const int last = std::min(placedLast_, static_cast<int>(items_.keys.size()) - 1);
        for (int i = std::max(0, placedFirst_); i <= last && heightsValid_; ++i) {
            const QString& key = items_.keys[static_cast<std::size_t>(i)];
            if (measured_.remove(key) > 0) {
                heights_[static_cast<std::size_t>(i)] = items_.estimate ? items_.estimate(i, width) : 80;
            }
        }
        relayout();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

}  // namespace quorbel
