/*
 * Shows a panel made by a builder next to a child widget, as a direct child of the window so that
 * no parent in between clips it. Changes of state, builder or options only schedule a sync, which
 * creates, refreshes or removes the entry on a later turn of the event loop. While the entry
 * exists, event filters on the target and its ancestors keep it in place, and a filter on the
 * application looks for Escape and outside presses. A list shared by all popovers gives their
 * opening order. Dismissal only calls the owner's callback; the entry goes once the owner calls
 * setOpen(false).
 */
#include "product/widgets/popover/anchored_popover.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace quorbel {

namespace {

// The entry in the overlay: the content at its natural size.
class PopoverEntry final : public QWidget {
public:
    explicit PopoverEntry(QWidget* overlay) : QWidget(overlay) {
        setObjectName(QStringLiteral("anchored-popover-entry"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // Without a constraint the layout does not force a minimum size on the entry, whose
        // geometry is set by follow() alone.
        layout->setSizeConstraint(QLayout::SetNoConstraint);
    }
    // The held content is deleted before the new one is added, so the same widget must not be
    // passed in twice. The QPointer covers content that was destroyed elsewhere in the meantime.
    void setContent(QWidget* content) {
        if (current_) {
            delete current_;
        }
        current_ = content;
        if (content) {
            layout()->addWidget(content);
        }
    }
    QWidget* content() const { return current_; }

private:
    QPointer<QWidget> current_;
};

// Looks only at descendants, never at root itself, so callers with a target test its own focus
// policy first. Visibility is taken relative to root, which lets the search work while root is
// still hidden.
QWidget* firstFocusable(QWidget* root) {
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (w->isVisibleTo(root) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            return w;
        }
    }
    return nullptr;
}

// The panel's controls come right after its target in the Tab order: the keys go from the target
// into the panel, and from its last control on to what follows the target (the overlay itself
// lies at the end of the window's chain).
void chainAfter(QWidget* target, QWidget* content) {
    QWidget* previous = target;
    for (QWidget* w : content->findChildren<QWidget*>()) {
        // Qt orders tabs only within one window. A null target, one with nothing to focus, leaves
        // the order as it is.
        if (previous && w->window() == previous->window() && (w->focusPolicy() & Qt::TabFocus)) {
            QWidget::setTabOrder(previous, w);
            previous = w;
        }
    }
}

bool contains(const QWidget* ancestor, const QWidget* widget) {
    return widget && ancestor && (widget == ancestor || ancestor->isAncestorOf(widget));
}

// The popovers whose entries show now, oldest first.
std::vector<QPointer<AnchoredPopover>>& showingPopovers() {
    static std::vector<QPointer<AnchoredPopover>> popovers;
    return popovers;
}

void forget(const AnchoredPopover* popover) {
    auto& showing = showingPopovers();
    // Also sweeps out the popovers that were destroyed, whose pointers are null by now.
    std::erase_if(showing, [popover](const QPointer<AnchoredPopover>& p) { return !p || p == popover; });
}

}  // namespace

AnchoredPopover::AnchoredPopover(QWidget* child, Builder popoverBuilder, AnchoredPopoverOptions options, bool open,
                                 QWidget* parent)
    : QWidget(parent), child_(child), builder_(std::move(popoverBuilder)), options_(options), open_(open) {
    child_->setParent(this);
    child_->move(0, 0);
    child_->installEventFilter(this);
    setSizePolicy(child_->sizePolicy());
    if (open_) {
        scheduleSync();
    }
}

// The entry is a child of the window, not of this widget, so it has to be deleted here. The token
// goes false first: removeEntry() then does not hand the focus back to a target that is about to
// go.
AnchoredPopover::~AnchoredPopover() {
    *alive_ = false;
    removeEntry();
}

// Opening again while open is a refresh that rebuilds the content; closing while closed does
// nothing. Since the removal is deferred, a control inside the panel can close it from its own
// handler without being deleted while that handler runs.
void AnchoredPopover::setOpen(bool open) {
    const bool wasOpen = open_;
    open_ = open;
    if (open || wasOpen) {
        scheduleSync();
    }
}

void AnchoredPopover::setPopoverBuilder(Builder builder) {
    builder_ = std::move(builder);
    if (open_) {
        scheduleSync();
    }
}

void AnchoredPopover::setOptions(AnchoredPopoverOptions options) {
    options_ = options;
    if (open_) {
        scheduleSync();
    }
}

QWidget* AnchoredPopover::content() const { return entry_ ? static_cast<PopoverEntry*>(entry_.data())->content() : nullptr; }

// The offset is added as it is, not mirrored for end or above, so a gap over the target needs a
// negative y. A target at (300, 200) of 80 x 30 with a panel of 200 x 120, end, above and offset
// (0, -6) gives the anchor (380, 200), the point (380, 194) and the top left (180, 74). The result
// is not held within the window.
QRectF AnchoredPopover::placeContent(const QRectF& target, const QSizeF& size, const AnchoredPopoverOptions& options) {
    const bool end = options.alignment == AnchoredPopoverAlignment::end;
    const bool above = options.placement == AnchoredPopoverPlacement::above;
    const QPointF anchor(end ? target.right() : target.left(), above ? target.top() : target.bottom());
    const QPointF point = anchor + options.offset;
    const QPointF topLeft(end ? point.x() - size.width() : point.x(), above ? point.y() - size.height() : point.y());
    return {topLeft, size};
}

QSize AnchoredPopover::sizeHint() const { return child_->sizeHint(); }
QSize AnchoredPopover::minimumSizeHint() const { return child_->minimumSizeHint(); }

void AnchoredPopover::resizeEvent(QResizeEvent*) {
    child_->setGeometry(rect());
    follow();
}

std::vector<QWidget*> AnchoredPopover::shownEntries(const QWidget& widget) {
    std::vector<QWidget*> entries;
    const QWidget* top = widget.window();
    if (top == &widget) {
        return entries;
    }
    for (QObject* object : top->children()) {
        // PopoverEntry has no Q_OBJECT macro, so qobject_cast could not tell it from another
        // widget.
        auto* entry = dynamic_cast<PopoverEntry*>(object);
        if (entry != nullptr && !entry->isHidden()) {
            entries.push_back(entry);
        }
    }
    return entries;
}

// Null when this widget is itself the top-level one, as it is before it gets a parent; no entry
// can be shown then.
QWidget* AnchoredPopover::overlay() const {
    QWidget* top = window();
    return top != this ? top : nullptr;
}

// Several changes in one turn share a single sync, which acts on the values they leave behind:
// opening and closing again before it runs shows nothing.
void AnchoredPopover::scheduleSync() {
    if (syncScheduled_) {
        return;
    }
    syncScheduled_ = true;
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, this, [this, alive] {
        const auto token = alive.lock();
        if (!token || !*token) {
            return;
        }
        runSync();
    });
}

void AnchoredPopover::runSync() {
    // Cleared before the work, so that a change made by the builder or a focus handler can
    // schedule another sync.
    syncScheduled_ = false;
    if (open_) {
        showOrRefresh();
    } else {
        removeEntry();
    }
}

void AnchoredPopover::showOrRefresh() {
    if (entry_) {
        buildFollower();
        return;
    }
    QWidget* host = overlay();
    if (!host) {
        return;
    }
    entry_ = new PopoverEntry(host);
    buildFollower();
    watchChain();
    // The focus moves into the panel only when it was on the target, as after opening by keyboard;
    // a focus elsewhere in the window stays put. It is read before first->setFocus() changes it,
    // and entry_ is tested again afterwards because focus handlers may run other code.
    const bool focusOnTarget = contains(child_, QApplication::focusWidget());
    follow();
    if (focusOnTarget && entry_ && entry_->isVisible()) {
        if (QWidget* first = firstFocusable(entry_)) {
            first->setFocus(Qt::TabFocusReason);
        }
    }
    if (!entry_) {
        return;
    }
    // Reached only on the first showing, since a refresh returns early above, so a rebuild does
    // not change the order in the list.
    showingPopovers().emplace_back(this);
    watchForDismissal(static_cast<bool>(options_.onDismiss));
    dismissOthers();
}

bool AnchoredPopover::isFirstReceiver(QWidget* receiver, QEvent* event) const {
    // Each key or press once, where it first arrives, not again at each parent it travels up to.
    if (receiver->window() != window()) {
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        QWidget* focus = QApplication::focusWidget();
        return receiver == (focus != nullptr ? focus : window());
    }
    // The cast relies on eventFilter() letting only key and mouse presses through to here. Over a
    // bare part of the window childAt() finds nothing, and the window itself is the first
    // receiver.
    const auto* press = static_cast<QMouseEvent*>(event);
    QWidget* top = window();
    QWidget* under = top->childAt(top->mapFromGlobal(press->globalPosition().toPoint()));
    return receiver == (under != nullptr ? under : top);
}

void AnchoredPopover::dismissOthers() {
    // Copies: a dismissal may close, and so forget, any of them.
    const std::vector<QPointer<AnchoredPopover>> showing = showingPopovers();
    for (const QPointer<AnchoredPopover>& other : showing) {
        if (other && other != this && other->open_ && other->entry_ && other->window() == window()) {
            other->dismiss();
        }
    }
}

void AnchoredPopover::dismiss() {
    // Works on a copy, because the callback may replace the options, and with them the function
    // that is running.
    if (const auto onDismiss = options_.onDismiss) {
        onDismiss();
    }
}

void AnchoredPopover::watchForDismissal(bool watch) {
    if (watch == watchingForDismissal_) {
        return;
    }
    watchingForDismissal_ = watch;
    if (watch) {
        QCoreApplication::instance()->installEventFilter(this);
    } else {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

bool AnchoredPopover::isTargetInView() const {
    const QWidget* host = overlay();
    if (!host || !child_->isVisibleTo(host) || !isVisibleTo(host)) {
        return false;
    }
    // The target's box, cut by every ancestor on the way up (a scroll view's viewport among them).
    QRect visible = child_->rect();
    // Each turn cuts the box by a widget's rectangle, then shifts it into the parent's
    // coordinates. A target 30 high at y = 190 in a viewport 200 high keeps 10 and counts as in
    // view; at y = 200 nothing is left and the entry hides.
    for (const QWidget* w = child_; w && w != host; w = w->parentWidget()) {
        visible = visible.intersected(w->rect());
        if (visible.isEmpty()) {
            return false;
        }
        visible.translate(w->pos());
    }
    return !visible.intersected(host->rect()).isEmpty();
}

// True means that the event is used up, which happens only for Escape. A hidden entry, such as one
// whose target is scrolled away, reacts to neither kind of event.
bool AnchoredPopover::dismissalEvent(QEvent* event) {
    if (!open_ || !entry_ || !entry_->isVisible()) {
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only the newest popover in the list answers, so one Escape closes one of them.
        if (key->key() != Qt::Key_Escape || options_.escapeHandledByOwner || showingPopovers().empty() ||
            showingPopovers().back() != this) {
            return false;
        }
        // Escape closes the popover and gives the focus back to its target (the entry does that
        // as it goes, when the focus is inside it).
        dismiss();
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        const QPoint global = press->globalPosition().toPoint();
        const bool onEntry = QRect(entry_->mapToGlobal(QPoint(0, 0)), entry_->size()).contains(global);
        // A press on the target does not dismiss, which leaves the target free to toggle the
        // popover with its own click.
        const bool onTarget = QRect(child_->mapToGlobal(QPoint(0, 0)), child_->size()).contains(global);
        if (!onEntry && !onTarget) {
            // The press goes on to what it hit (another pill opens its own popover).
            dismiss();
        }
    }
    return false;
}

void AnchoredPopover::buildFollower() {
    auto* entry = static_cast<PopoverEntry*>(entry_.data());
    QWidget* content = builder_ ? builder_() : nullptr;
    ++buildCount_;
    // Read before setContent() deletes the old content and the focus with it; the focus then goes
    // to the first control of the new content.
    const bool focusInside = contains(entry, QApplication::focusWidget());
    entry->setContent(content);
    follow();
    if (content) {
        chainAfter(child_->focusPolicy() & Qt::TabFocus ? child_ : firstFocusable(child_), content);
    }
    if (focusInside && content) {
        if (QWidget* first = firstFocusable(content)) {
            first->setFocus(Qt::OtherFocusReason);
        }
    }
}

void AnchoredPopover::removeEntry() {
    // Also when the entry went with its window already.
    watchForDismissal(false);
    forget(this);
    if (!entry_) {
        return;
    }
    // entry_ is cleared before anything is hidden or focused, so a follow() set off by those steps
    // finds no entry. The local pointer turns null if the entry is destroyed on the way, and
    // deleting null does nothing.
    QPointer<QWidget> entry = entry_;
    entry_ = nullptr;
    // Has to be read before hide(), which takes the focus away from the entry.
    const bool focusInside = contains(entry, QApplication::focusWidget());
    for (const QPointer<QWidget>& w : watched_) {
        if (w) {
            w->removeEventFilter(this);
        }
    }
    watched_.clear();
    child_->installEventFilter(this);
    entry->hide();
    if (focusInside && *alive_) {
        QWidget* back = child_->focusPolicy() & Qt::TabFocus ? child_ : firstFocusable(child_);
        if (back) {
            back->setFocus(Qt::OtherFocusReason);
        }
    }
    delete entry.data();
}

// Starts at this widget because the target has had its filter since the constructor. Each filtered
// widget is recorded so that removeEntry() can undo exactly these.
void AnchoredPopover::watchChain() {
    QWidget* host = overlay();
    for (QWidget* w = this; w && w != host; w = w->parentWidget()) {
        w->installEventFilter(this);
        watched_.emplace_back(w);
    }
    if (host) {
        host->installEventFilter(this);
        watched_.emplace_back(host);
    }
}

void AnchoredPopover::follow() {
    if (!entry_) {
        return;
    }
    QWidget* host = overlay();
    QWidget* content = this->content();
    // After a move to another window the entry still belongs to the old one, where the target's
    // coordinates mean nothing, so it is hidden.
    if (!host || !content || entry_->parentWidget() != host) {
        entry_->hide();
        return;
    }
    if (!isTargetInView()) {
        entry_->hide();
        return;
    }
    const QRectF target(child_->mapTo(host, QPoint(0, 0)), QSizeF(child_->size()));
    // A hint of 180 x 90 with a minimum width of 200 gives 200 x 90.
    const QSize natural = content->sizeHint().expandedTo(content->minimumSize());
    const QRectF box = placeContent(target, QSizeF(natural), options_);
    entry_->setGeometry(box.toRect());
    entry_->show();
    entry_->raise();
}

bool AnchoredPopover::eventFilter(QObject* watched, QEvent* event) {
    if (watchingForDismissal_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress) &&
        watched->isWidgetType() && isFirstReceiver(static_cast<QWidget*>(watched), event) &&
        dismissalEvent(event)) {
        return true;
    }
    // While it watches for dismissal the filter sees every event of the application: only the
    // target and the chain up to the window move the popover.
    const auto isWatched = [watched](const QPointer<QWidget>& w) { return w.data() == watched; };
    const bool followed = watched == child_ || std::any_of(watched_.begin(), watched_.end(), isWatched);
    if (!followed) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
        if (watched == child_ && event->type() == QEvent::Resize) {
            updateGeometry();
        }
        follow();
        break;
    // The target's own layout has changed, and with it the hints that this widget takes from the
    // target. A resize that results comes through the cases above and moves the entry.
    case QEvent::LayoutRequest:
        if (watched == child_) {
            updateGeometry();
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace quorbel
