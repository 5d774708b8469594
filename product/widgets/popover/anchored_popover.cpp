#include "product/widgets/popover/anchored_popover.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace quorbel {

namespace {

// The entry in the overlay: the content at its natural size.
class PopoverEntry final : public QWidget {
public:
    explicit PopoverEntry(QWidget* overlay) : QWidget(overlay) {
        setObjectName(QStringLiteral("anchored-popover-entry"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSizeConstraint(QLayout::SetNoConstraint);
    }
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
        if (previous && w->window() == previous->window() && (w->focusPolicy() & Qt::TabFocus)) {
            QWidget::setTabOrder(previous, w);
            previous = w;
        }
    }
}

bool contains(const QWidget* ancestor, const QWidget* widget) {
    return widget && ancestor && (widget == ancestor || ancestor->isAncestorOf(widget));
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

AnchoredPopover::~AnchoredPopover() {
    *alive_ = false;
    removeEntry();
}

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
        auto* entry = dynamic_cast<PopoverEntry*>(object);
        if (entry != nullptr && !entry->isHidden()) {
            entries.push_back(entry);
        }
    }
    return entries;
}

QWidget* AnchoredPopover::overlay() const {
    QWidget* top = window();
    return top != this ? top : nullptr;
}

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
    const bool focusOnTarget = contains(child_, QApplication::focusWidget());
    follow();
    if (focusOnTarget && entry_ && entry_->isVisible()) {
        if (QWidget* first = firstFocusable(entry_)) {
            first->setFocus(Qt::TabFocusReason);
        }
    }
}

void AnchoredPopover::buildFollower() {
    auto* entry = static_cast<PopoverEntry*>(entry_.data());
    QWidget* content = builder_ ? builder_() : nullptr;
    ++buildCount_;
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
    if (!entry_) {
        return;
    }
    QPointer<QWidget> entry = entry_;
    entry_ = nullptr;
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
    if (!host || !content || entry_->parentWidget() != host) {
        entry_->hide();
        return;
    }
    const bool targetShown = child_->isVisibleTo(host) && isVisibleTo(host);
    if (!targetShown) {
        entry_->hide();
        return;
    }
    const QRectF target(child_->mapTo(host, QPoint(0, 0)), QSizeF(child_->size()));
    const QSize natural = content->sizeHint().expandedTo(content->minimumSize());
    const QRectF box = placeContent(target, QSizeF(natural), options_);
    entry_->setGeometry(box.toRect());
    entry_->show();
    entry_->raise();
}

bool AnchoredPopover::eventFilter(QObject* watched, QEvent* event) {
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
