#pragma once

#include <QScrollArea>
#include <QSize>

namespace quorbel {

// The window's view onto the design canvas. The canvas (the App's view) is laid out at the space
// the window gives it, but never smaller than its minimum: where the window is at least that large
// nothing scrolls and the canvas fills it (the screens fit their gaps to a short window); on a
// smaller screen the canvas keeps that size and the window scrolls over it, along the cut axis
// only, so every control stays reachable at its own size. Its scroll bars are the product's.
// Keyboard focus brings the focused control (with its focus ring) into view; a canvas wider than
// the window starts centred, as the design centres its content; a new screen opens at its top.
class DesignCanvasViewport final : public QScrollArea {
public:
    // Room kept around a control scrolled into view for its focus ring and shadow.
    static constexpr int focusMargin = 24;

    DesignCanvasViewport(QWidget* canvas, QSize minimumCanvas, QWidget* parent = nullptr);

    QWidget* canvas() const { return widget(); }
    QSize minimumCanvas() const { return minimumCanvas_; }

    QSize sizeHint() const override { return minimumCanvas_; }
    QSize minimumSizeHint() const override { return {0, 0}; }

    // Scrolls so that `descendant` (a widget on the canvas) and its focus ring are in view.
    void reveal(QWidget* descendant);
    // Back to the canvas's top (the sideways position stays).
    void scrollToTop();
    // A new screen shows on the canvas that holds `screen`: the viewport around it, if any, goes
    // back to the top, so that the screen opens at its beginning and not where the last one was left.
    static void screenShown(QWidget* screen);

private:
    void centreHorizontally(int minimum, int maximum);

    QSize minimumCanvas_;
    bool horizontalMovedByLearner_ = false;
};

}  // namespace quorbel
