#pragma once

#include <QRect>
#include <QWidget>

namespace quorbel::test {

// The part of `widget` that its ancestors up to `top` (the window's visible area, say) leave
// visible, in `widget`'s coordinates: what a learner sees of it.
inline QRect visiblePart(const QWidget* widget, const QWidget* top) {
    QRect shown = widget->rect();
    for (const QWidget* up = widget->parentWidget(); up != nullptr; up = up->parentWidget()) {
        shown &= up->rect().translated(-widget->mapTo(up, QPoint(0, 0)));
        if (up == top) {
            break;
        }
    }
    return shown;
}

}  // namespace quorbel::test
