#pragma once

#include "foundation/async/future.h"
#include "foundation/async/scheduler.h"
#include "foundation/async/unique_function.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

namespace quorbel {

// A thread of its own that runs jobs one at a time, in the order they were queued. Destroying it
// finishes what is queued, then stops the thread; but it waits at most `stopWait` for that: a job
// held in the kernel (a file on a server that no longer answers) never holds up the quit, and
// the thread is left to end by itself, with what is left of its queue, when the process does.
class BackgroundQueue {
public:
    static constexpr std::chrono::milliseconds defaultStopWait{5'000};

    // `threadName` (at most 15 characters) names the thread in debuggers and `top`.
    explicit BackgroundQueue(const char* threadName, std::chrono::milliseconds stopWait = defaultStopWait);
    ~BackgroundQueue();
    BackgroundQueue(const BackgroundQueue&) = delete;
    BackgroundQueue& operator=(const BackgroundQueue&) = delete;

    void queue(UniqueFunction<void()> job);

    // Its end waits for what is queued until `deadline` at the latest instead (a quit that has
    // promised to end by then). Called by the thread that ends it, before the end.
    void stopBy(std::chrono::steady_clock::time_point deadline) { stopDeadline_ = deadline; }

    // The queue of file work: every read and write of the product's files, so that they reach the
    // disk in the order they were started.
    static BackgroundQueue& files();

private:
    // Shared with the thread, which may outlive the queue.
    struct State {
        std::mutex mutex;
        std::condition_variable condition;
        std::deque<UniqueFunction<void()>> jobs;
        bool stopping = false;
        bool finished = false;
    };
    static void run(const std::shared_ptr<State>& state, const char* threadName);

    std::shared_ptr<State> state_;
    std::chrono::milliseconds stopWait_;
    std::optional<std::chrono::steady_clock::time_point> stopDeadline_;
    std::thread thread_;
};

// The work queues whose jobs use the Qt application's own classes (images, painting, the system's
// network settings) must end before the application object does: a job that ran while Qt takes
// down what those classes use could crash the end of the run. Such a queue is asked for by its
// name and belongs to the holder in place, which finishes what its queues hold and ends their
// threads when it goes. The host keeps one for its run and lets it go before the application
// object. Without a holder (tools, benchmarks), a queue lives to the end of the process.
class ApplicationWorkQueues {
public:
    // Takes over as the holder in place; one at a time.
    ApplicationWorkQueues();
    ~ApplicationWorkQueues();
    ApplicationWorkQueues(const ApplicationWorkQueues&) = delete;
    ApplicationWorkQueues& operator=(const ApplicationWorkQueues&) = delete;

    // The queue named `threadName` (at most 15 characters) of the holder in place, made when first
    // asked for. Ask each time rather than keep it: a later holder has queues of its own.
    static BackgroundQueue& queue(const char* threadName);

private:
    std::map<std::string, std::unique_ptr<BackgroundQueue>> queues_;
};

// Runs blocking work off the loop: `work` runs on `queue`'s thread, after the work queued before it,
// and its result or exception completes the returned future on the loop, from the microtask queue.
//
// `work` owns what it reads, or reads only immutable values (an application state, implicitly
// shared Qt values it holds its own copies of); it touches no loop object and completes no future.
// The future's promise never leaves the loop. Destroying the current scheduler waits for the work
// it started, so none outlives its loop.
template <class T>
Future<T> runInBackground(BackgroundQueue& queue, UniqueFunction<T()> work) {
    struct Outcome {
        std::optional<detail::Stored<T>> value;
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    auto promise = std::make_shared<Promise<T>>();
    Future<T> future = promise->future();
    Scheduler::BackgroundArrival arrival = Scheduler::current().expectFromBackground([outcome, promise]() {
        if (outcome->error) {
            promise->completeError(outcome->error);
        } else if constexpr (std::is_void_v<T>) {
            promise->complete();
        } else {
            promise->complete(std::move(*outcome->value));
        }
    });
    queue.queue([work = std::move(work), outcome, arrival = std::move(arrival)]() mutable {
        try {
            if constexpr (std::is_void_v<T>) {
                work();
                outcome->value.emplace();
            } else {
                outcome->value.emplace(work());
            }
        } catch (...) {
            outcome->error = std::current_exception();
        }
        // What the work owned, and this thread's hold on the outcome, are released before the loop
        // hears of it: the result and its error are then destroyed on the loop, never here.
        work = nullptr;
        outcome.reset();
        arrival.arrive();
    });
    return future;
}

// The same on the queue of file work.
template <class T>
Future<T> runInBackground(UniqueFunction<T()> work) {
    return runInBackground<T>(BackgroundQueue::files(), std::move(work));
}

}  // namespace quorbel
