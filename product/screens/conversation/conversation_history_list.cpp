#include "product/screens/conversation/conversation_history_list.h"

#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/surfaces/decorated_box.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSet>

#include <algorithm>

namespace quorbel {

namespace {

// The controls of an item act on a click without taking the keyboard focus (a desktop chat keeps
// the message field's focus when a message's action is clicked); Tab still reaches them.
void takeFocusFromTabOnly(QWidget& item) {
    for (QWidget* widget : item.findChildren<QWidget*>()) {
        if ((widget->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus) {
            widget->setFocusPolicy(Qt::TabFocus);
        }
    }
}

}  // namespace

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

// Hears the items of the list ask for a new layout. Qt hands a child's request (its size hint
// changed: a bubble grew, a card folded) to its parent's layout; this one places nothing (the list
// places its items itself) and only tells the list. Qt also asks when a child is shown or hidden:
// the list's own showing and hiding of its items is no change of their heights and is not passed
// on.
class ConversationHistoryList::ItemWatch final : public QLayout {
public:
    ItemWatch(ConversationHistoryList* list, QWidget* viewport) : QLayout(viewport), list_(list) {
        setContentsMargins(0, 0, 0, 0);
        setSizeConstraint(QLayout::SetNoConstraint);
    }
    void addItem(QLayoutItem* item) override { delete item; }
    QLayoutItem* itemAt(int) const override { return nullptr; }
    QLayoutItem* takeAt(int) override { return nullptr; }
    int count() const override { return 0; }
    QSize sizeHint() const override { return {0, 0}; }
    void invalidate() override {
        if (list_ && !list_->changingItems_) {
            list_->itemAskedForLayout_ = true;
        }
        QLayout::invalidate();
    }
    void detach() { list_ = nullptr; }

private:
    ConversationHistoryList* list_;
};

// The ring drawn over the history while it has the keyboard focus, inside its edges.
class ConversationHistoryList::FocusRing final : public QWidget {
public:
    explicit FocusRing(QWidget* list) : QWidget(list) {
        setObjectName(QStringLiteral("conversation-messages-focus-ring"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor::fromRgba(R12Palette::ink), focusRingWidth));
        painter.setBrush(Qt::NoBrush);
        const qreal edge = focusRingInset + focusRingWidth / 2.0;
        painter.drawRoundedRect(QRectF(rect()).adjusted(edge, edge, -edge, -edge), focusRingRadius, focusRingRadius);
    }
};

ConversationHistoryList::ConversationHistoryList(QWidget* parent)
    : QAbstractScrollArea(parent), position_(std::make_shared<Position>(this)) {
    watch_ = new ItemWatch(this, viewport());
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);
    // One Tab stop that scrolls by keys; a click leaves the focus where it is.
    setFocusPolicy(Qt::TabFocus);
    ring_ = new FocusRing(this);
}

QString ConversationHistoryList::keyOf(const QWidget* item) const {
    for (const auto* items : {&built_, &retired_}) {
        for (auto it = items->constBegin(); it != items->constEnd(); ++it) {
            if (it.value() == item) {
                return it.key();
            }
        }
    }
    return {};
}

QWidget* ConversationHistoryList::builtItemWhere(const std::function<bool(const QString&)>& accepts) const {
    for (auto it = built_.constBegin(); it != built_.constEnd(); ++it) {
        if (accepts(it.key())) {
            return it.value();
        }
    }
    return nullptr;
}

void ConversationHistoryList::keyPressEvent(QKeyEvent* event) {
    // The arrows and the pages are the scroll area's own; Home and End go to the first turn and to
    // the newest.
    QScrollBar* bar = verticalScrollBar();
    if (event->matches(QKeySequence::MoveToStartOfLine) || event->matches(QKeySequence::MoveToStartOfDocument)) {
        bar->setValue(bar->minimum());
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::MoveToEndOfLine) || event->matches(QKeySequence::MoveToEndOfDocument)) {
        bar->setValue(bar->maximum());
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void ConversationHistoryList::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    ring_->setGeometry(rect());
    ring_->raise();
    ring_->show();
}

void ConversationHistoryList::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    ring_->hide();
}

ConversationHistoryList::~ConversationHistoryList() {
    *alive_ = false;
    static_cast<Position*>(position_.get())->detach();
    watch_->detach();
}

int ConversationHistoryList::contentWidth() const {
    // The whole width: the scroll position is moved by wheel and keys, no scroll bar takes room.
    return std::max(0, width() - 2 * kSidePadding);
}

void ConversationHistoryList::setItems(Items items) {
    // A measured item keeps its height when its key is still at its index, or at its index moved by
    // the change of the count (items added or removed before it). Widgets whose key is gone are
    // released when the items in view are placed.
    std::map<int, QString> kept;
    if (heightsValid_ && items.key) {
        const int shift = items.count - items_.count;
        for (const auto& [index, key] : measuredAt_) {
            if (index < items.count && items.key(index) == key) {
                kept.emplace(index, key);
            } else if (shift != 0 && index + shift >= 0 && index + shift < items.count &&
                       items.key(index + shift) == key) {
                kept.emplace(index + shift, key);
            }
        }
    }
    items_ = std::move(items);
    if (!items_.key) {
        items_.count = 0;
    }
    measuredAt_ = std::move(kept);
    heightsValid_ = false;
    relayout();
}

int ConversationHistoryList::commonEstimate(int width) const {
    // The mean estimate of up to 32 items spread over the history.
    const int count = items_.count;
    if (count == 0 || !items_.estimate) {
        return 80;
    }
    const int samples = std::min(count, 32);
    long long sum = 0;
    for (int k = 0; k < samples; ++k) {
        sum += items_.estimate(static_cast<int>(static_cast<long long>(k) * count / samples), width);
    }
    return std::max(1, static_cast<int>(sum / samples));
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
        measuredAt_.clear();
        measuredWidth_ = width;
        commonHeight_ = 0;
        heightsValid_ = false;
    }
    if (!heightsValid_) {
        // The height of an item never measured is fixed for a width once there are items to
        // estimate, so that a new set of items does not move what is above the view.
        if (commonHeight_ == 0 && items_.count > 0) {
            commonHeight_ = commonEstimate(width);
        }
        heights_.assign(static_cast<std::size_t>(items_.count), commonHeight_);
        for (auto it = measuredAt_.begin(); it != measuredAt_.end();) {
            const auto found = measured_.constFind(it->second);
            if (found == measured_.constEnd()) {
                it = measuredAt_.erase(it);
            } else {
                heights_[static_cast<std::size_t>(it->first)] = found.value();
                ++it;
            }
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

int ConversationHistoryList::margin() const { return std::max(kMargin, viewport()->height() + kMarginBeyondPage); }

void ConversationHistoryList::placeVisible() {
    if (placing_) {
        return;
    }
    placing_ = true;
    // The shadows of the items built, shown and moved here follow them once, at the end.
    const BoxShadowCaster::SyncBatch shadows;
    const int width = contentWidth();
    const int viewportHeight = viewport()->height();
    const int reach = margin();
    verticalScrollBar()->setPageStep(viewportHeight);
    verticalScrollBar()->setRange(0, std::max(0, totalHeight_ - viewportHeight));
    int first = 0;
    int last = -1;
    bool marginMissing = false;
    std::vector<int> order;
    // Building measures items; a measured height moves the items below it, so settle in a few rounds.
    for (int round = 0; round < 4 && items_.count > 0 && width > 0; ++round) {
        const int offset = verticalScrollBar()->value();
        first = indexAt(offset - reach);
        last = indexAt(offset + viewportHeight + reach);
        const int shownFirst = indexAt(offset);
        const int shownLast = indexAt(offset + viewportHeight);
        // What is shown first, then the margin nearest the view first, on the side the learner is
        // scrolling towards before the other.
        order.clear();
        for (int i = shownFirst; i <= shownLast; ++i) {
            order.push_back(i);
        }
        const auto below = [&] {
            for (int i = shownLast + 1; i <= last; ++i) {
                order.push_back(i);
            }
        };
        const auto above = [&] {
            for (int i = shownFirst - 1; i >= first; --i) {
                order.push_back(i);
            }
        };
        if (scrollingUp_) {
            above();
            below();
        } else {
            below();
            above();
        }
        marginMissing = false;
        bool changed = false;
        int shiftAbove = 0;
        for (const int i : order) {
            const QString key = items_.key(i);
            QWidget* widget = built_.value(key);
            if (!widget) {
                // An item that left a moment ago and is back before it was destroyed.
                widget = retired_.take(key);
                if (widget) {
                    built_.insert(key, widget);
                }
            }
            if (!widget && (i < shownFirst || i > shownLast)) {
                // The margin is built after the frame, a few items per step: the frame waits only
                // on what it shows.
                if (marginBudget_ <= 0) {
                    marginMissing = true;
                    continue;
                }
                --marginBudget_;
            }
            if (!widget) {
                widget = items_.build(i);
                takeFocusFromTabOnly(*widget);
                const QScopedValueRollback changing(changingItems_, true);
                // Joins the view far outside it, until it is placed: what it brings along (the
                // layers of its shadows) must not mark the view for painting.
                widget->move(kSidePadding, -kOutside);
                widget->setParent(viewport());
                built_.insert(key, widget);
            }
            // Measured once per key and width; an item measured before (its index moved) takes its
            // height again from there.
            auto found = measured_.constFind(key);
            if (found == measured_.constEnd()) {
                found = measured_.insert(key, std::max(0, widget->hasHeightForWidth() ? widget->heightForWidth(width)
                                                                                       : widget->sizeHint().height()));
            }
            measuredAt_.insert_or_assign(i, key);
            const int assumed = heights_[static_cast<std::size_t>(i)];
            const int height = found.value();
            if (height != assumed) {
                heights_[static_cast<std::size_t>(i)] = height;
                changed = true;
                if (tops_[static_cast<std::size_t>(i)] < offset) {
                    shiftAbove += height - assumed;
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
    // Place what is in range (built and measured above); retire what left it.
    const int offset = verticalScrollBar()->value();
    {
        const QScopedValueRollback changing(changingItems_, true);
        QSet<QString> inRange;
        for (int i = first; i <= last; ++i) {
            const QString key = items_.key(i);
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
                retire(it.key(), it.value());
                it = built_.erase(it);
            } else {
                ++it;
            }
        }
        // A retired item still where the view now is (a jump, a resize, a changed item) is hidden at
        // once; one outside the view is left as it is until it is destroyed: hiding costs as much as
        // a move, and nothing outside the view is painted.
        const QRect view = viewport()->rect();
        for (QWidget* widget : std::as_const(retired_)) {
            if (!widget->isHidden() && widget->geometry().intersects(view)) {
                widget->hide();
            }
        }
    }
    placing_ = false;
    reportMetrics();
    if (marginMissing || !retired_.isEmpty()) {
        queueStep();
    }
}

void ConversationHistoryList::retire(const QString& key, QWidget* widget) {
    if (QWidget* previous = retired_.value(key); previous && previous != widget) {
        const QScopedValueRollback changing(changingItems_, true);
        delete previous;
    }
    retired_.insert(key, widget);
}

namespace {

QEvent::Type stepEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

}  // namespace

void ConversationHistoryList::queueStep() {
    if (stepQueued_) {
        return;
    }
    stepQueued_ = true;
    // Posted at the priority of the window's paint request, which a placement that moved anything
    // has posted already: the step runs after the frame is painted. The list's posted events go
    // with it.
    QCoreApplication::postEvent(this, new QEvent(stepEventType()), Qt::LowEventPriority);
}

void ConversationHistoryList::runStep() {
    stepQueued_ = false;
    marginBudget_ = 1;
    placeVisible();
    const bool built = marginBudget_ == 0;
    marginBudget_ = 0;
    if (!built && !retired_.isEmpty()) {
        // Nothing left to build: one item that left the margin is destroyed.
        const auto it = retired_.begin();
        QWidget* widget = it.value();
        retired_.erase(it);
        const QScopedValueRollback changing(changingItems_, true);
        delete widget;
    }
    if (!retired_.isEmpty()) {
        queueStep();
    }
}

bool ConversationHistoryList::event(QEvent* event) {
    if (event->type() == stepEventType()) {
        runStep();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

void ConversationHistoryList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    ring_->setGeometry(rect());
    sized_ = true;
    relayout();
}

void ConversationHistoryList::scrollContentsBy(int, int dy) {
    if (dy != 0) {
        scrollingUp_ = dy > 0;
    }
    placeVisible();
}

bool ConversationHistoryList::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        if (!itemAskedForLayout_) {
            return true;  // only the list's own showing or hiding of items
        }
        itemAskedForLayout_ = false;
        // A built item changed its size (a bubble grew): measure the built ones again.
        // Their present heights stand until the new measurement, which moves what is below them
        // (and keeps what is in view in place when they are above it).
        const int last = std::min(placedLast_, items_.count - 1);
        for (int i = std::max(0, placedFirst_); i <= last && heightsValid_; ++i) {
            measured_.remove(items_.key(i));
        }
        relayout();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

}  // namespace quorbel
