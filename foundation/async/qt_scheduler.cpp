#include "foundation/async/qt_scheduler.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

namespace quorbel {
namespace {
const QEvent::Type drainEventType = static_cast<QEvent::Type>(QEvent::registerEventType());
}  // namespace

QtScheduler::QtScheduler() = default;

QtScheduler::~QtScheduler() {
    uninstall();
    releasePendingWork();
}

QDateTime QtScheduler::now() const {
    return QDateTime::currentDateTime();
}

void QtScheduler::microtasksPending() {
    if (drainPosted_) {
        return;
    }
    drainPosted_ = true;
    QCoreApplication::postEvent(this, new QEvent(drainEventType), Qt::HighEventPriority);
}

bool QtScheduler::event(QEvent* event) {
    if (event->type() == drainEventType) {
        drainPosted_ = false;
        drainMicrotasks();
        return true;
    }
    return QObject::event(event);
}

void QtScheduler::armTimer(Milliseconds delay, const std::shared_ptr<TimerHandle::State>& state,
                           std::shared_ptr<UniqueFunction<void()>> fire) {
    auto* timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!state->periodic);
    timer->setInterval(static_cast<int>(delay.count()));
    // The QTimer keeps the handle state alive until it fires (one-shot) or is cancelled.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, state, fire]() {
        (*fire)();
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
