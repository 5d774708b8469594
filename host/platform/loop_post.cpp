#include "host/platform/loop_post.h"

#include "foundation/async/thread_hand_over.h"

#include <QCoreApplication>
#include <QObject>

namespace quorbel {
namespace {

// Receives the tasks on the loop's thread.
class LoopTasks final : public QObject {
protected:
    bool event(QEvent* event) override { return runPostedTask(event) || QObject::event(event); }
};

// One for the process, on the application's thread; never destroyed, so a task posted while the
// program ends still finds it (a task left in the queue is dropped with it).
QObject* loopTasks(QCoreApplication* application) {
    static LoopTasks* const tasks = [application] {
        auto* made = new LoopTasks;
        made->moveToThread(application->thread());
        return made;
    }();
    return tasks;
}

}  // namespace

void postToLoop(std::function<void()> task) {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        // The hand-over is declared to ThreadSanitizer (thread_hand_over.h).
        postTask(loopTasks(application), std::move(task));
    }
}

}  // namespace quorbel
