/*
 * Moves a task to another thread inside a posted Qt event and, in ThreadSanitizer builds, reports
 * the order to the sanitizer. The event's address is the key: its constructor releases it, and
 * both the receiver and the destructor acquire it.
 */
#include "foundation/async/thread_hand_over.h"

#include <QCoreApplication>
#include <QObject>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace quorbel {

void declareHandOver([[maybe_unused]] const void* key) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(key));
#endif
}

void declareTakeOver([[maybe_unused]] const void* key) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(key));
#endif
}

namespace {

const QEvent::Type postedTaskType = static_cast<QEvent::Type>(QEvent::registerEventType());

class PostedTask final : public QEvent {
public:
    explicit PostedTask(std::function<void()> task) : QEvent(postedTaskType), task_(std::move(task)) {
        // In the constructor's body, so the base and the stored task are already written when the
        // release is declared.
        declareHandOver(this);
    }
    // Also when it is dropped unrun, on whichever thread drops it.
    ~PostedTask() override { declareTakeOver(this); }

    void run() { task_(); }

private:
    std::function<void()> task_;
};

}  // namespace

void postTask(QObject* receiver, std::function<void()> task) {
    // postEvent takes ownership, so the event must come from the heap.
    QCoreApplication::postEvent(receiver, new PostedTask(std::move(task)));
}

bool runPostedTask(QEvent* event) {
    // Before anything of the event is read, also its type.
    declareTakeOver(event);
    if (event->type() != postedTaskType) {
        return false;
    }
    static_cast<PostedTask*>(event)->run();
    return true;
}

}  // namespace quorbel
