#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

namespace quorbel::test {

// The element key (else the name) of the control with the keyboard focus; empty without one.
inline QString focusedKey() {
    const QWidget* focused = QApplication::focusWidget();
    if (focused == nullptr) {
        return {};
    }
    const QString key = focused->property("elementKey").toString();
    return !key.isEmpty() ? key : focused->objectName();
}

// A key pressed where the keyboard focus is, and released there when the focus stayed (Tab moves
// it on the press). Nothing without a focused control.
inline void pressKey(Qt::Key key) {
    QWidget* focused = QApplication::focusWidget();
    if (focused == nullptr) {
        return;
    }
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(focused, &press);
    if (QApplication::focusWidget() == focused) {
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(focused, &release);
    }
}

}  // namespace quorbel::test
