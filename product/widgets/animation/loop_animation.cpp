/*
 * Turns scheduler time into a looping 0 to 1 value and requests frames for the widget that draws
 * it. Nothing is accumulated between frames: each read derives the value from the current time and
 * the start, so a late or skipped frame causes no drift. Show and hide events pass through an
 * event filter into one function that starts or stops the timer. The reduced-motion setting is
 * shared by the whole process, but each animation keeps its own copy.
 */
#include "product/widgets/animation/loop_animation.h"

#include <QEvent>

#include <algorithm>
#include <cmath>
#include <optional>

namespace quorbel {

namespace {

// Empty until the first read or set. A set that comes first means the environment variable is not
// consulted.
std::optional<bool>& reduceMotionSetting() {
    static std::optional<bool> setting;
    return setting;
}

}  // namespace

bool MotionPreference::reduceMotion() {
    std::optional<bool>& setting = reduceMotionSetting();
    if (!setting) {
        setting = qgetenv("QUORBEL_REDUCE_MOTION") == "1";
    }
    return *setting;
}

// Existing animations keep their copied answer until their widget is next shown.
void MotionPreference::setReduceMotion(bool reduce) { reduceMotionSetting() = reduce; }

LoopAnimation::LoopAnimation(QWidget* widget, int periodMs, Repeat repeat, Scheduler& scheduler,
                             std::function<void()> onFrame)
    : QObject(widget), widget_(widget), periodMs_(std::max(1, periodMs)), repeat_(repeat), scheduler_(scheduler),
      startMs_(scheduler.nowMs()), still_(MotionPreference::reduceMotion()), onFrame_(std::move(onFrame)) {
    if (widget) {
        widget->installEventFilter(this);
    }
    syncTicking();
}

LoopAnimation::~LoopAnimation() { ticker_.cancel(); }

double LoopAnimation::valueAt(std::int64_t elapsedMs, int periodMs, Repeat repeat) {
    if (elapsedMs <= 0 || periodMs <= 0) {
        return 0;
    }
    if (repeat == Repeat::restart) {
        return static_cast<double>(elapsedMs % periodMs) / periodMs;
    }
    // A full cycle there and back is two periods, computed in 64 bits so that doubling a large
    // period cannot overflow. With a period of 1000, 1250 ms gives forward 1.25 and so 0.75 on the
    // way back; restart mode would give 0.25.
    const std::int64_t phase = elapsedMs % (2 * static_cast<std::int64_t>(periodMs));
    const double forward = static_cast<double>(phase) / periodMs;
    return forward <= 1 ? forward : 2 - forward;
}

void LoopAnimation::setStartMs(std::int64_t startMs) {
    startMs_ = startMs;
    if (!widget_) {
        return;
    }
    if (onFrame_) {
        onFrame_();
    } else {
        widget_->update();
    }
}

double LoopAnimation::value() const {
    if (still_) {
        return 0;
    }
    return valueAt(scheduler_.nowMs() - startMs_, periodMs_, repeat_);
}

bool LoopAnimation::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        if (event->type() == QEvent::Show) {
            still_ = MotionPreference::reduceMotion();
        }
        syncTicking();
    }
    return QObject::eventFilter(watched, event);
}

void LoopAnimation::syncTicking() {
    const bool wanted = widget_ && widget_->isVisible() && !still_;
    if (wanted == ticker_.isActive()) {
        return;
    }
    if (!wanted) {
        ticker_.cancel();
        return;
    }
    // The callback also captures this, which is why the destructor cancels the timer.
    QPointer<QWidget> widget = widget_;
    ticker_ = scheduler_.startPeriodicTimer(Milliseconds(framePeriodMs), [this, widget] {
        if (!widget) {
            return;
        }
        if (onFrame_) {
            onFrame_();
        } else {
            widget->update();
        }
    });
}

double easeOutCubic(double t) {
    if (t <= 0) {
        return 0;
    }
    if (t >= 1) {
        return 1;
    }
    // Bezier (0,0) (0,0) (0.58,1) (1,1): solve x(s) = t for s, return y(s).
    const auto x = [](double s) { return 3 * (1 - s) * s * s * 0.58 + s * s * s; };
    // x rises steadily over 0..1, so halving the interval 40 times closes in on the one matching
    // s, to about 1e-12. For example, t = 0.3425 leads to s = 0.5 and a result of 0.5.
    const auto y = [](double s) { return 3 * (1 - s) * s * s + s * s * s; };
    double lo = 0;
    double hi = 1;
    for (int i = 0; i < 40; ++i) {
        const double mid = (lo + hi) / 2;
        (x(mid) < t ? lo : hi) = mid;
    }
    return y((lo + hi) / 2);
}

}  // namespace quorbel
