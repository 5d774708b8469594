#pragma once

#include "foundation/async/background_work.h"
#include "foundation/async/future.h"
#include "foundation/async/unique_function.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace quorbel {

// The thread that writes the diagnostic files (traces, journals of what went wrong, the last
// failure of a kind), apart from the learner's own files: a diagnostic write held up by a slow or
// stuck disk never holds up a save of the learner's state, and a quit can wait for the learner's
// state first and give the diagnostics only the time that is left. Jobs run one at a time, in the
// order they were queued.
class DiagnosticWriteQueue {
public:
    static DiagnosticWriteQueue& shared();

    DiagnosticWriteQueue(const DiagnosticWriteQueue&) = delete;
    DiagnosticWriteQueue& operator=(const DiagnosticWriteQueue&) = delete;

    // Runs `job` on the thread, with nothing coming back to the loop. It must not throw, and it may
    // run after whoever queued it has gone (or at the end of the process), so it owns what it uses.
    void queue(UniqueFunction<void()> job);
    // Runs `work` on the thread; its result or exception completes the future on the loop (see
    // runInBackground).
    template <class T>
    Future<T> run(UniqueFunction<T()> work);

    // Completes on the loop with true once every job queued before this call has ended, or with
    // false when `bound` has passed first. It looks again every `pollInterval` on the scheduler's
    // clock rather than being woken by the thread: a job held in the kernel costs the loop nothing,
    // and nothing of the wait is left behind once it ends.
    Future<bool> writtenWithin(Milliseconds bound, Milliseconds pollInterval = Milliseconds(10));
    // Blocks the calling thread until every job queued before this call has ended.
    void waitUntilWritten();

    // The end of the process waits for what is queued until `deadline` at the latest; a job still
    // running then is left to the thread, which the end of the process stops. Called by the thread
    // that ends the process, before its end.
    void stopBy(std::chrono::steady_clock::time_point deadline) { queue_.stopBy(deadline); }

private:
    DiagnosticWriteQueue();
    // queue, answering the job's number: once `ended` reaches it, the job and every job before it
    // have ended.
    std::uint64_t enqueue(UniqueFunction<void()> job);

    struct Counts {
        std::atomic<std::uint64_t> queued{0};
        std::atomic<std::uint64_t> ended{0};
    };
    // Travels with a job and counts it as ended when the job lets go of it, however it ended.
    class EndOfJob {
    public:
        explicit EndOfJob(std::shared_ptr<Counts> counts) : counts_(std::move(counts)) {}
        EndOfJob(EndOfJob&&) noexcept = default;
        EndOfJob& operator=(EndOfJob&&) = delete;
        ~EndOfJob() {
            if (counts_) {
                counts_->ended.fetch_add(1);
            }
        }

    private:
        std::shared_ptr<Counts> counts_;
    };

    // Shared with the jobs, which may outlive the queue.
    std::shared_ptr<Counts> counts_;
    // Held while a job is counted and queued, so that jobs are counted in the order they run.
    std::mutex queueing_;
    BackgroundQueue queue_;
};

template <class T>
Future<T> DiagnosticWriteQueue::run(UniqueFunction<T()> work) {
    std::lock_guard guard(queueing_);
    counts_->queued.fetch_add(1);
    return runInBackground<T>(queue_, [work = std::move(work), ended = EndOfJob(counts_)]() mutable -> T {
        return work();
    });
}

// A diagnostic write asked for more often than a slow disk may keep up with, where only the newest
// content matters: asking while an earlier write still waits on the diagnostic thread adds nothing,
// and asking while one runs queues exactly one more, which takes all that was asked for meanwhile.
class CoalescingDiagnosticWrite {
public:
    // `write` runs on the diagnostic thread, one call at a time, and takes what its owner gathered
    // since its last call (when nothing new came, it writes nothing). It must not throw; it may run
    // after its owner has gone, so it holds only what it shares with it.
    explicit CoalescingDiagnosticWrite(std::function<void()> write);

    // Any thread: a call of `write` starts after this.
    void request() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// A diagnostic file that holds one document, the newest: write() returns at once, and the file is
// replaced (replaceDiagnosticFile; its folder made when missing) on the diagnostic thread, once for
// all the documents handed over while an earlier replacement ran. Every failure is silent: a
// diagnostic never stands in the way of what it observes.
class LatestDiagnosticFile {
public:
    explicit LatestDiagnosticFile(QString path);

    const QString& path() const { return path_; }
    void write(QByteArray content) const;

private:
    struct Pending;
    QString path_;
    std::shared_ptr<Pending> pending_;
    CoalescingDiagnosticWrite write_;
};

}  // namespace quorbel
