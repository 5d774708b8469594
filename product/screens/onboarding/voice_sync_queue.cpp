/*
 * Chains tasks through coroutines whose by-value parameters keep the previous future, the task and
 * the handler alive after enqueue has returned, while the link waits its turn.
 */
#include "product/screens/onboarding/voice_sync_queue.h"

namespace quorbel {

Future<void> VoiceSyncQueue::enqueue(Task task, ErrorHandler onError) {
    last_ = link(last_, std::move(task), std::move(onError));
    return last_;
}

Future<void> VoiceSyncQueue::link(Future<void> previous, Task task, ErrorHandler onError) {
    std::exception_ptr failure;
    try {
        co_await previous;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && onError) {
        onError(failure);
    }
    co_await task();
}

}  // namespace quorbel
