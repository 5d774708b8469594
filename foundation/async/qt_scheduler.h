#pragma once

#include "foundation/async/scheduler.h"

#include <QObject>

namespace quorbel {

// The scheduler of the running application: time from the system clock, microtasks drained from a
// high-priority posted event (so they run before other pending events), precise Qt timers.
// Construct it on the loop's thread after the QCoreApplication.
class QtScheduler final : public QObject, public Scheduler {
public:
    QtScheduler();
    ~QtScheduler() override;

    QDateTime now() const override;

protected:
    void microtasksPending() override;
    void armTimer(Milliseconds delay, const std::shared_ptr<TimerHandle::State>& state,
                  std::shared_ptr<UniqueFunction<void()>> fire) override;
    bool event(QEvent* event) override;

private:
    bool drainPosted_ = false;
};

}  // namespace quorbel
