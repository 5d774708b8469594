#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace quorbel {

// Keeps the keyboard focus with the learner's task when the control that has it goes away. Qt
// hands the focus of a control that is hidden, disabled or deleted to the next control in the
// window's chain, which is often the header's "Back" (where Return would leave the screen). Within
// `scope`, the focus goes instead, once the screen has been laid out, to the control `successor`
// names: the next sensible control of the same task. While the successor names none (the task has
// nothing to press for a moment, as while a check starts), the focus waits nowhere rather than on
// an unrelated control, and the screen gives it to the next control it shows.
//
// Belongs to `scope` (a child QObject): it goes with the screen.
class FocusSuccession final : public QObject {
public:
    using Successor = std::function<QWidget*()>;

    FocusSuccession(QWidget* scope, Successor successor);

    // Whether `widget` can take the focus now: shown, enabled and a Tab stop.
    static bool canTakeFocus(const QWidget* widget);
    // The first control under `root`, in the focus chain's order, that can take the focus once
    // `root` shows.
    static QWidget* firstFocusable(QWidget* root);

private:
    void focusChanged(QWidget* old, QWidget* now);
    void settle();

    QPointer<QWidget> scope_;
    Successor successor_;
    bool settlePending_ = false;
};

}  // namespace quorbel
