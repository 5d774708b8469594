/*
 * Jobs enter a deque under the state's mutex, and one worker thread per queue takes them out from
 * the front and runs them with the mutex released. The destructor raises `stopping` and waits on
 * the same condition for `finished`, which the worker sets once the deque is empty. Named queues
 * sit in a map, either the holder's or a process-wide one, guarded by a separate mutex.
 */
#include "foundation/async/background_work.h"

#include "foundation/errors/errors.h"

#include <pthread.h>

namespace quorbel {

// The thread holds its own reference to the state and never `this`, so it can run on after a
// detach. `threadName` is not copied: it must stay valid until the thread has read it.
BackgroundQueue::BackgroundQueue(const char* threadName, std::chrono::milliseconds stopWait)
    : state_(std::make_shared<State>()),
      stopWait_(stopWait),
      thread_([state = state_, threadName]() { run(state, threadName); }) {}

BackgroundQueue::~BackgroundQueue() {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->condition.notify_all();
    // A deadline from stopBy replaces `stopWait_`, even when it is later.
    const auto deadline = stopDeadline_.value_or(std::chrono::steady_clock::now() + stopWait_);
    if (state_->condition.wait_until(lock, deadline, [this]() { return state_->finished; })) {
        lock.unlock();
        thread_.join();
    } else {
        lock.unlock();
        thread_.detach();
    }
}

void BackgroundQueue::queue(UniqueFunction<void()> job) {
    {
        std::lock_guard lock(state_->mutex);
        state_->jobs.push_back(std::move(job));
    }
    state_->condition.notify_all();
}

BackgroundQueue& BackgroundQueue::files() {
    // Lives to the end of the process, which waits (within the bound) for the writes still queued.
    static BackgroundQueue queue("quorbel-files");
    return queue;
}

namespace {

std::mutex holderMutex;
ApplicationWorkQueues* holderInPlace = nullptr;

}  // namespace

ApplicationWorkQueues::ApplicationWorkQueues() {
    std::lock_guard lock(holderMutex);
    if (holderInPlace != nullptr) {
        throw StateError(QStringLiteral("Another holder of the application's work queues is in place."));
    }
    holderInPlace = this;
}

ApplicationWorkQueues::~ApplicationWorkQueues() {
    // Swapped out under the lock but destroyed after it: a job still draining may call queue(),
    // which needs `holderMutex` and by then gets a process-wide queue.
    std::map<std::string, std::unique_ptr<BackgroundQueue>> ending;
    {
        std::lock_guard lock(holderMutex);
        holderInPlace = nullptr;
        ending.swap(queues_);
    }
    // Each finishes what it holds, then its thread ends.
    ending.clear();
}

BackgroundQueue& ApplicationWorkQueues::queue(const char* threadName) {
    // Without a holder: for the whole process.
    static std::map<std::string, std::unique_ptr<BackgroundQueue>> processQueues;
    std::lock_guard lock(holderMutex);
    auto& queues = holderInPlace != nullptr ? holderInPlace->queues_ : processQueues;
    std::unique_ptr<BackgroundQueue>& queue = queues[threadName];
    if (!queue) {
        queue = std::make_unique<BackgroundQueue>(threadName);
    }
    return *queue;
}

void BackgroundQueue::run(const std::shared_ptr<State>& state, const char* threadName) {
    pthread_setname_np(pthread_self(), threadName);
    while (true) {
        UniqueFunction<void()> job;
        {
            std::unique_lock lock(state->mutex);
            state->condition.wait(lock, [&state]() { return state->stopping || !state->jobs.empty(); });
            // Stopping alone does not end the loop: with three jobs left, all three run before
            // this holds.
            if (state->jobs.empty()) {
                state->finished = true;
                state->condition.notify_all();
                return;
            }
            job = std::move(state->jobs.front());
            state->jobs.pop_front();
        }
        // Unlocked, so a job can queue another. An exception leaving it would terminate the
        // process.
        job();
    }
}

}  // namespace quorbel
