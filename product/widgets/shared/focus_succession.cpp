#include "product/widgets/shared/focus_succession.h"

#include <QApplication>
#include <QTimer>

namespace quorbel {

FocusSuccession::FocusSuccession(QWidget* scope, Successor successor)
    : QObject(scope), scope_(scope), successor_(std::move(successor)) {
    connect(qApp, &QApplication::focusChanged, this, &FocusSuccession::focusChanged);
}

bool FocusSuccession::canTakeFocus(const QWidget* widget) {
    return widget != nullptr && widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus);
}

QWidget* FocusSuccession::firstFocusable(QWidget* root) {
    if (root == nullptr) {
        return nullptr;
    }
    // The chain is circular; from the root through its descendants, in the order Tab visits them.
    // Shown as far as the root goes: a screen names its first control before the window shows it.
    for (QWidget* w = root->nextInFocusChain(); w != nullptr && w != root; w = w->nextInFocusChain()) {
        if (root->isAncestorOf(w) && w->isVisibleTo(root) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            return w;
        }
    }
    return nullptr;
}

void FocusSuccession::focusChanged(QWidget* old, QWidget* now) {
    // Only the focus of a control of this screen that went away: hidden, disabled, or gone with
    // nothing after it. A control deleted is only compared, never asked.
    if (old == nullptr || scope_ == nullptr || !scope_->isAncestorOf(old) || scope_ == old) {
        return;
    }
    const bool wentAway = now == nullptr || !old->isVisible() || !old->isEnabled();
    if (!wentAway || settlePending_) {
        return;
    }
    settlePending_ = true;
    // After the frame: the screen that hid the control shows what follows it first. (The call
    // goes with this object, and so with the screen.)
    QTimer::singleShot(0, this, [this] { settle(); });
}

void FocusSuccession::settle() {
    settlePending_ = false;
    if (scope_ == nullptr || !scope_->isVisible()) {
        return;
    }
    QWidget* focus = QApplication::focusWidget();
    QWidget* next = successor_ ? successor_() : nullptr;
    if (next != nullptr && canTakeFocus(next)) {
        if (focus != next) {
            next->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    if (focus != nullptr && focus->window() == scope_->window()) {
        focus->clearFocus();
    }
}

}  // namespace quorbel
