#include "foundation/async/qt_scheduler.h"

#include "foundation/async/thread_hand_over.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace quorbel {
namespace {
const QEvent::Type drainEventType = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type arrivalEventType = static_cast<QEvent::Type>(QEvent::registerEventType());
}  // namespace

// Receives the drain event and parents the timers.
class QtScheduler::LoopObject final : public QObject {
public:
    explicit LoopObject(QtScheduler* scheduler) : scheduler_(scheduler) {}
    bool drainPosted = false;

protected:
    bool event(QEvent* event) override {
        // An arrival event is made on another thread (thread_hand_over.h).
        declareTakeOver(event);
        if (event->type() == drainEventType) {
            drainPosted = false;
            scheduler_->drainMicrotasks();
            return true;
        }
        if (event->type() == arrivalEventType) {
            scheduler_->takeBackgroundArrivals(false);
            scheduler_->drainMicrotasks();
            return true;
        }
        return QObject::event(event);
    }

private:
    QtScheduler* scheduler_;
};

QtScheduler::QtScheduler(Milliseconds closingWait)
    : loopObject_(std::make_unique<LoopObject>(this)), closingWait_(closingWait) {}

QtScheduler::~QtScheduler() {
    beginClosing();
    // A save still running on the background thread ends before the loop goes; what it brings
    // back is released unrun. A thread held in the kernel past the bound is not waited for.
    takeBackgroundArrivalsWithin(
        closingDeadline_ ? std::max(Milliseconds(0), std::chrono::duration_cast<Milliseconds>(
                                                         *closingDeadline_ - std::chrono::steady_clock::now()))
                         : closingWait_);
    stopBackgroundWakeUps();
    releasePendingWork();
    // The timers own their callbacks, which may own suspended work.
    loopObject_.reset();
    releasePendingWork();
    uninstall();
}

QDateTime QtScheduler::now() const {
    return QDateTime::currentDateTime();
}

std::int64_t QtScheduler::nowMicros() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void QtScheduler::microtasksPending() {
    if (loopObject_->drainPosted) {
        return;
    }
    loopObject_->drainPosted = true;
    QCoreApplication::postEvent(loopObject_.get(), new QEvent(drainEventType), Qt::HighEventPriority);
}

void QtScheduler::backgroundWorkArrived() {
    // Any thread: posting an event is thread-safe, and the loop object lives until the wake-ups stop.
    auto* arrived = new QEvent(arrivalEventType);
    declareHandOver(arrived);
    QCoreApplication::postEvent(loopObject_.get(), arrived, Qt::HighEventPriority);
}

void QtScheduler::armTimer(Milliseconds delay, const std::shared_ptr<TimerHandle::State>& state,
                           std::shared_ptr<UniqueFunction<void()>> fire) {
    auto* timer = new QTimer(loopObject_.get());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!state->periodic);
    timer->setInterval(static_cast<int>(delay.count()));
    // The QTimer keeps the handle state alive until it fires (one-shot) or is cancelled.
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer, state, fire]() {
        (*fire)();
        // Qt fires every timer that is due in one batch, before any posted event: drain here so
        // that what this callback queued runs before the next timer, as after any other event.
        drainMicrotasks();
        if (!state->active) {
            state->onCancel = nullptr;
            timer->stop();
            timer->deleteLater();
        }
    });
    QPointer<QTimer> guard(timer);
    state->onCancel = [guard]() {
        if (guard) {
            guard->stop();
            guard->deleteLater();
        }
    };
    timer->start();
}

}  // namespace quorbel
