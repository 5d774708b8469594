/*
 * Brings a row of a scroll area into view, or the area back to its top, through the vertical
 * scroll bar. A row that already shows in part is left where it is. Each new move or reset cancels
 * the running timer first, so two movements never pull at the bar together.
 */
#include "product/screens/onboarding/voice_row_scroll.h"

#include "product/widgets/animation/loop_animation.h"

#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace quorbel {

bool voiceRowPartlyVisible(double rowOffset, double currentOffset, double viewportExtent, double rowHeight) {
    // Both bounds are exclusive: for a row at 500, 60 high, in a viewport of 300, offsets 201 to
    // 559 count as visible, while at 200 the row just touches the lower edge.
    return currentOffset > rowOffset - viewportExtent && currentOffset < rowOffset + rowHeight;
}

void VoiceRowScroller::reset(QScrollArea* area) {
    timer_.cancel();
    if (area != nullptr) {
        area->verticalScrollBar()->setValue(0);
    }
}

void VoiceRowScroller::scrollIntoView(QScrollArea* area, QWidget* row) {
    if (area == nullptr || row == nullptr || area->widget() == nullptr || !area->widget()->isAncestorOf(row)) {
        return;
    }
    QScrollBar* bar = area->verticalScrollBar();
    const double rowOffset = row->mapTo(area->widget(), QPoint(0, 0)).y();
    const double viewport = area->viewport()->height();
    const double height = row->height();
    if (voiceRowPartlyVisible(rowOffset, bar->value(), viewport, height)) {
        return;
    }
    // Centres the row: 500 - (300 - 60) * 0.5 = 380. The clamp keeps rows near either end within
    // the bar's range.
    const int to = std::clamp(static_cast<int>(std::lround(rowOffset - (viewport - height) * 0.5)), bar->minimum(),
                              bar->maximum());
    animate(bar, to);
}

void VoiceRowScroller::scrollToTop(QScrollArea* area) {
    if (area != nullptr) {
        animate(area->verticalScrollBar(), area->verticalScrollBar()->minimum());
    }
}

void VoiceRowScroller::animate(QScrollBar* bar, int to) {
    const int from = bar->value();
    timer_.cancel();
    if (MotionPreference::reduceMotion() || from == to) {
        bar->setValue(to);
        return;
    }
    const std::int64_t start = scheduler_.nowMs();
    QPointer<QScrollBar> guard(bar);
    timer_ = scheduler_.startPeriodicTimer(Milliseconds(LoopAnimation::framePeriodMs), [this, guard, from, to, start]() {
        // The bar may be destroyed between two frames; the timer then stops itself.
        if (guard.isNull()) {
            timer_.cancel();
            return;
        }
        // Progress comes from the clock, not from counted frames, so late frames do not lengthen
        // the move. At half time eased is 1 - 0.125 = 0.875.
        const double t = std::min(1.0, double(scheduler_.nowMs() - start) / durationMs);
        const double eased = 1.0 - std::pow(1.0 - t, 3.0);  // ease out
        guard->setValue(static_cast<int>(std::lround(from + (to - from) * eased)));
        if (t >= 1.0) {
            timer_.cancel();
        }
    });
}

}  // namespace quorbel
