#pragma once

#include "foundation/async/scheduler.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace quorbel {

// Whether the learner asked the system for reduced motion. Linux desktops have no one switch for
// it: the run reads QUORBEL_REDUCE_MOTION ("1" asks for it) once, and tests and previews set it.
class MotionPreference {
public:
    static bool reduceMotion();
    static void setReduceMotion(bool reduce);
};

// A looping animation value from 0 to 1 for the small indicators: it restarts at 0 after each
// period, or runs back and forth. Time comes from the scheduler (virtual in tests), so the value
// at a given moment is exact; while its widget is shown it asks for a repaint about every 16 ms,
// and it ticks not at all while hidden. When reduced motion is asked for (read when the animation
// is made and each time its widget is shown) it does not tick and the value stays at 0: a still
// picture.
class LoopAnimation final : public QObject {
public:
    enum class Repeat { restart, reverse };
    static constexpr int framePeriodMs = 16;

    // Starts now on `scheduler` and, on every frame while `widget` is visible, calls `onFrame` (by
    // default a repaint of the widget).
    LoopAnimation(QWidget* widget, int periodMs, Repeat repeat, Scheduler& scheduler = Scheduler::current(),
                  std::function<void()> onFrame = {});
    ~LoopAnimation() override;

    // The value at the scheduler's current time.
    double value() const;
    // Moves the start of the cycle (and shows the frame at once): a start `ms` before now shows the
    // animation `ms` into its run.
    void setStartMs(std::int64_t startMs);
    std::int64_t startMs() const { return startMs_; }
    // Whether frames are being asked for now.
    bool isTicking() const { return ticker_.isActive(); }
    bool isStill() const { return still_; }

    // The value of a run `elapsedMs` long.
    static double valueAt(std::int64_t elapsedMs, int periodMs, Repeat repeat);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void syncTicking();

    QPointer<QWidget> widget_;
    int periodMs_;
    Repeat repeat_;
    Scheduler& scheduler_;
    std::int64_t startMs_;
    bool still_;
    std::function<void()> onFrame_;
    TimerHandle ticker_;
};

// The standard cubic ease-out curve (control points (0, 0) and (0.58, 1)) at t in 0..1.
double easeOutCubic(double t);

}  // namespace quorbel
