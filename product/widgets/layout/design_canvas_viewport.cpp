/*
 * Wraps one canvas widget in a scroll area and, after construction, works from signals alone. A
 * change of the horizontal range recentres the view until the user moves the bar, and a focus
 * change anywhere in the application scrolls the focused widget into view if it lies on the
 * canvas.
 */
#include "product/widgets/layout/design_canvas_viewport.h"

#include "product/widgets/shared/product_scroll_bar.h"

#include <QApplication>
#include <QScrollBar>

namespace quorbel {

DesignCanvasViewport::DesignCanvasViewport(QWidget* canvas, QSize minimumCanvas, QWidget* parent)
    : QScrollArea(parent), minimumCanvas_(minimumCanvas) {
    setFrameShape(QFrame::NoFrame);
    // The controls on the canvas are the Tab stops; the viewport itself is none.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    ProductScrollBar::apply(*this);
    if (canvas != nullptr) {
        // The larger value wins on each axis, so a canvas minimum of 300 x 900 with a given
        // minimum of 800 x 600 becomes 800 x 900. The resizable scroll area does not shrink the
        // canvas below this, which is what makes the bars appear.
        canvas->setMinimumSize(canvas->minimumSize().expandedTo(minimumCanvas_));
        setWidget(canvas);
    }

    QScrollBar* horizontal = horizontalScrollBar();
    connect(horizontal, &QScrollBar::rangeChanged, this, &DesignCanvasViewport::centreHorizontally);
    // Qt emits this for user actions on the bar and not for setValue(), so centreHorizontally()
    // does not switch itself off.
    connect(horizontal, &QScrollBar::actionTriggered, this, [this] { horizontalMovedByLearner_ = true; });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now != nullptr && widget() != nullptr && widget()->isAncestorOf(now)) {
            reveal(now);
        }
    });
}

void DesignCanvasViewport::reveal(QWidget* descendant) {
    if (descendant != nullptr && widget() != nullptr && widget()->isAncestorOf(descendant)) {
        ensureWidgetVisible(descendant, focusMargin, focusMargin);
    }
}

void DesignCanvasViewport::scrollToTop() { verticalScrollBar()->setValue(verticalScrollBar()->minimum()); }

void DesignCanvasViewport::screenShown(QWidget* screen) {
    for (QWidget* up = screen; up != nullptr; up = up->parentWidget()) {
        if (auto* viewport = dynamic_cast<DesignCanvasViewport*>(up)) {
            viewport->scrollToTop();
            return;
        }
    }
}

void DesignCanvasViewport::centreHorizontally(int minimum, int maximum) {
    // Until the learner scrolls sideways, the cut is shared by both sides, as the content is centred.
    if (!horizontalMovedByLearner_) {
        // A range of 0 to 200 starts at 100.
        horizontalScrollBar()->setValue(minimum + (maximum - minimum) / 2);
    }
}

}  // namespace quorbel
