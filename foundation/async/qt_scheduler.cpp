#include "foundation/async/qt_scheduler.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace quorbel {
namespace {
const QEvent::Type drainEventType = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type arrivalEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

// Qt's queue of posted events hands an event made on another thread to the loop under a lock that
// ThreadSanitizer cannot see (Qt is not instrumented). Where the loop's events are delivered through
// Qt's core library, its suppressions cover that; through QApplication (the widgets library) they
// do not, so the hand-over is declared here: the event is released where it is posted and acquired
// where the loop receives it.
void handOver([[maybe_unused]] QEvent* event) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(event);
#endif
}
void takeOver([[maybe_unused]] QEvent* event) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(event);
#endif
}
}  // namespace

// Receives the drain event and parents the timers.
class QtScheduler::LoopObject final : public QObject {
public:
    explicit LoopObject(QtScheduler* scheduler) : scheduler_(scheduler) {}
    bool drainPosted = false;

protected:
    bool event(QEvent* event) override {
        takeOver(event);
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
    takeBackgroundArrivalsWithin(closingWait_);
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
    handOver(arrived);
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
