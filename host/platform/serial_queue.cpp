/*
 * One worker thread takes tasks from a deque that lock_ guards, and a single condition variable
 * wakes both that worker and waitUntilIdle().
 */
#include "host/platform/serial_queue.h"

namespace quorbel {

SerialQueue::SerialQueue() : thread_([this] { run(); }) {}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void SerialQueue::post(std::function<void()> task) {
    {
        std::lock_guard lock(lock_);
        tasks_.push_back(std::move(task));
    }
    changed_.notify_all();
}

void SerialQueue::waitUntilIdle() {
    std::unique_lock lock(lock_);
    // The deque is already empty while the last task runs, hence running_; called from a task,
    // this would wait forever.
    changed_.wait(lock, [this] { return tasks_.empty() && !running_; });
}

void SerialQueue::run() {
    std::unique_lock lock(lock_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        // Stopping counts only once the deque is empty, so queued tasks still run.
        if (tasks_.empty()) {
            return;
        }
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        running_ = true;
        // Unlocked, so a task may itself call post().
        lock.unlock();
        task();
        lock.lock();
        running_ = false;
        changed_.notify_all();
    }
}

}  // namespace quorbel
