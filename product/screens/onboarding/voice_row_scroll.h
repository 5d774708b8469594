#pragma once

#include "foundation/async/scheduler.h"

#include <QPointer>

class QScrollArea;
class QScrollBar;
class QWidget;

namespace quorbel {

// Whether a list row is at least partly inside its viewport: with L the offset that puts the row's
// leading edge at the viewport's leading edge, P the current offset, V the viewport's extent and H
// the row's height, when P > L - V and P < L + H.
bool voiceRowPartlyVisible(double rowOffset, double currentOffset, double viewportExtent, double rowHeight);

// Brings a newly selected voice's row into view: nothing when it is partly visible already;
// otherwise the list scrolls over 180 ms, easing out, until the row is centred (at once when
// reduced motion is asked for). Time comes from the scheduler. A new scroll replaces a running one;
// destroying the list ends it.
class VoiceRowScroller {
public:
    static constexpr int durationMs = 180;

    explicit VoiceRowScroller(Scheduler& scheduler = Scheduler::current()) : scheduler_(scheduler) {}
    ~VoiceRowScroller() { timer_.cancel(); }

    // `row` inside `area`'s widget; nothing when either is missing.
    void scrollIntoView(QScrollArea* area, QWidget* row);
    // Jumps the list to its top and ends a running scroll.
    void reset(QScrollArea* area);
    // Scrolls the list back to its top over the same 180 ms, easing out.
    void scrollToTop(QScrollArea* area);
    bool isAnimating() const { return timer_.isActive(); }

private:
    void animate(QScrollBar* bar, int to);

    Scheduler& scheduler_;
    TimerHandle timer_;
};

}  // namespace quorbel
