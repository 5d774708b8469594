#include "host/first_frame_watch.h"

#include "foundation/async/thread_hand_over.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <utility>

namespace quorbel {

FirstFrameWatch::~FirstFrameWatch() {
    if (filtering_ && QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

void FirstFrameWatch::watch(QWidget* window) {
    if (window == nullptr || window_ || shown_ || QCoreApplication::instance() == nullptr) {
        return;
    }
    window_ = window;
    // The first paint may reach any widget of the window first (its content covers it whole), so
    // the application's events are watched until then.
    QCoreApplication::instance()->installEventFilter(this);
    filtering_ = true;
}

void FirstFrameWatch::afterFirstFrame(std::function<void()> work) {
    if (!work) {
        return;
    }
    if (shown_) {
        work();
        return;
    }
    waiting_.push_back(std::move(work));
}

bool FirstFrameWatch::eventFilter(QObject* watched, QEvent* event) {
    // Every event of the application passes here, also one that another thread posted, before its
    // receiver takes it over (thread_hand_over.h).
    declareTakeOver(event);
    if (!paintSeen_ && event->type() == QEvent::Paint && watched->isWidgetType() && window_ &&
        static_cast<QWidget*>(watched)->window() == window_) {
        paintSeen_ = true;
        QCoreApplication::instance()->removeEventFilter(this);
        filtering_ = false;
        // The paint runs after this filter and the frame is flushed right after it: the work waits
        // for the next turn of the loop.
        QTimer::singleShot(0, this, [this] { firstFrameShown(); });
    }
    return QObject::eventFilter(watched, event);
}

void FirstFrameWatch::firstFrameShown() {
    shown_ = true;
    const std::vector<std::function<void()>> waiting = std::exchange(waiting_, {});
    for (const std::function<void()>& work : waiting) {
        work();
    }
}

}  // namespace quorbel
