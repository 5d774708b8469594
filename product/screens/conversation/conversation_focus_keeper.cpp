#include "product/screens/conversation/conversation_focus_keeper.h"

#include "product/screens/conversation/conversation_history_list.h"

#include <QApplication>
#include <QFocusEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace quorbel {

namespace {

// What names a history item itself in its key: its kind and its turn (or its text). What follows
// is its state of the moment (a translation held, running or failed, notes added), which builds a
// new widget for the same item.
QString itemIdentity(const QString& key) { return key.section(QLatin1Char('|'), 0, 1); }

// Calls `visit` with each widget of `item`'s window in Tab order that lies inside `item`, until it
// answers false.
template <class Visit>
void inTabOrder(QWidget* item, Visit visit) {
    QWidget* window = item->window();
    for (QWidget* widget = window->nextInFocusChain(); widget && widget != window; widget = widget->nextInFocusChain()) {
        if (item->isAncestorOf(widget) && !visit(widget)) {
            return;
        }
    }
}

// Whether Tab stops at `widget` inside `item` (the item itself may be hidden already).
bool isTabStopIn(const QWidget* item, const QWidget* widget) {
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget->isEnabled() && widget->isVisibleTo(item);
}

}  // namespace

ConversationFocusKeeper::ConversationFocusKeeper(QWidget* screen, ConversationHistoryList* history, QWidget* field,
                                                 std::function<QWidget*()> home)
    : QObject(screen), screen_(screen), history_(history), field_(field), home_(std::move(home)) {
    setObjectName(QStringLiteral("conversation-focus-keeper"));
    // The reason of each focus change comes with its focus-in event, just before the application
    // tells of the change; the field's and the screen's showing come the same way.
    QCoreApplication::instance()->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget* old, QWidget* now) { focusChanged(old, now); });
}

ConversationFocusKeeper::~ConversationFocusKeeper() {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->removeEventFilter(this);
    }
}

bool ConversationFocusKeeper::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::FocusIn:
        focusInReason_ = static_cast<QFocusEvent*>(event)->reason();
        break;
    case QEvent::Show:
    case QEvent::EnabledChange:
        // The field can take typing again (its dock is shown, the reply came): settle then, not at an
        // earlier moment when it could not.
        if (watched == screen_ || watched == field_) {
            settleSoon();
        }
        break;
    default:
        break;
    }
    return false;
}

void ConversationFocusKeeper::settleSoon() {
    if (settleQueued_) {
        return;
    }
    settleQueued_ = true;
    QTimer::singleShot(0, this, [this]() {
        settleQueued_ = false;
        settle();
    });
}

void ConversationFocusKeeper::focusChanged(QWidget* old, QWidget* now) {
    if (!screen_->isVisible()) {
        return;
    }
    QWidget* window = screen_->window();
    if (!now) {
        // The focused control was deleted or gave up the focus (a window that is left keeps its
        // focus widget for its return). The field gives it up on purpose as a message leaves or a
        // recording starts: the composer's next state settles it.
        if (!window->focusWidget() && old != field_) {
            settleSoon();
        }
        return;
    }
    if (now->window() != window) {
        return;
    }
    bool automatic = false;
    if (focusInReason_ == Qt::TabFocusReason || focusInReason_ == Qt::BacktabFocusReason) {
        // Qt moves the focus on to the next control when the focused one is hidden or disabled; a
        // learner's Tab leaves a control that is still there.
        automatic = old && (!old->isVisible() || !old->isEnabled());
    } else if (focusInReason_ == Qt::ActiveWindowFocusReason) {
        // A window that had no focus widget gives the focus to its first control when activated.
        automatic = now != lastFocus_.data();
    }
    lastFocus_ = now;
    if (!automatic) {
        autoFocused_.clear();
        anchor_.reset();
        return;
    }
    // A place Qt chose a moment ago, going in its turn (an item rebuilt twice in a row), says
    // nothing of where the learner was: the control they had stays the anchor.
    const bool fromAutomatic = old == autoFocused_.data();
    autoFocused_ = now;
    if (old && !fromAutomatic && history_->isAncestorOf(old)) {
        if (std::optional<Anchor> anchor = anchorOf(old)) {
            anchor_ = std::move(anchor);
        }
    }
    settleSoon();
}

void ConversationFocusKeeper::settle() {
    if (!screen_->isVisible()) {
        return;
    }
    QWidget* window = screen_->window();
    QWidget* current = window->focusWidget();
    // On a screen just shown, a focus left outside it (on what the window showed before) is nobody's.
    const bool opening = !settledShown_;
    settledShown_ = true;
    const bool nobodys = !current || current == window || current == autoFocused_.data() || !current->isVisible() ||
                         !current->isEnabled() || (opening && !screen_->isAncestorOf(current));
    if (!nobodys) {
        anchor_.reset();
        autoFocused_.clear();
        return;
    }
    if (anchor_) {
        const Anchor anchor = *anchor_;
        anchor_.reset();
        if (QWidget* target = targetOf(anchor)) {
            autoFocused_.clear();
            target->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    if (QWidget* home = home_()) {
        autoFocused_.clear();
        home->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Until the composer takes typing again, the focus is nowhere rather than on a control the
    // learner did not choose (Return there would act on it).
    if (current && current != window && current == autoFocused_.data()) {
        autoFocused_.clear();
        current->clearFocus();
    }
}

std::optional<ConversationFocusKeeper::Anchor> ConversationFocusKeeper::anchorOf(QWidget* control) const {
    QWidget* item = control;
    while (item && item->parentWidget() != history_->viewport()) {
        item = item->parentWidget();
    }
    if (!item) {
        return std::nullopt;
    }
    const QString key = history_->keyOf(item);
    if (key.isEmpty()) {
        return std::nullopt;
    }
    Anchor anchor{itemIdentity(key), control->objectName(), 0};
    inTabOrder(item, [&](QWidget* widget) {
        if (widget == control) {
            return false;
        }
        if (isTabStopIn(item, widget)) {
            ++anchor.index;
        }
        return true;
    });
    return anchor;
}

QWidget* ConversationFocusKeeper::targetOf(const Anchor& anchor) const {
    QWidget* item =
        history_->builtItemWhere([&anchor](const QString& key) { return itemIdentity(key) == anchor.item; });
    if (!item || !item->isVisible()) {
        return nullptr;
    }
    std::vector<QWidget*> controls;
    inTabOrder(item, [&](QWidget* widget) {
        if (isTabStopIn(item, widget)) {
            controls.push_back(widget);
        }
        return true;
    });
    if (controls.empty()) {
        return nullptr;
    }
    // The same control when it is still there and usable, else the one now at its place.
    if (!anchor.name.isEmpty()) {
        const auto same = std::find_if(controls.begin(), controls.end(),
                                       [&anchor](const QWidget* widget) { return widget->objectName() == anchor.name; });
        if (same != controls.end()) {
            return *same;
        }
    }
    return controls[static_cast<std::size_t>(std::min<int>(anchor.index, static_cast<int>(controls.size()) - 1))];
}

}  // namespace quorbel
