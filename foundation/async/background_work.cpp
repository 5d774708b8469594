#include "foundation/async/background_work.h"

#include "foundation/errors/errors.h"

#include <pthread.h>

namespace quorbel {

BackgroundQueue::BackgroundQueue(const char* threadName) : thread_([this, threadName]() { run(threadName); }) {}

BackgroundQueue::~BackgroundQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    condition_.notify_one();
    thread_.join();
}

void BackgroundQueue::queue(UniqueFunction<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    condition_.notify_one();
}

BackgroundQueue& BackgroundQueue::files() {
    // Lives to the end of the process, which waits for the writes still queued.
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

void BackgroundQueue::run(const char* threadName) {
    pthread_setname_np(pthread_self(), threadName);
    while (true) {
        UniqueFunction<void()> job;
        {
            std::unique_lock lock(mutex_);
            condition_.wait(lock, [this]() { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

}  // namespace quorbel
