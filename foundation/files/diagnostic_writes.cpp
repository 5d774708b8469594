#include "foundation/files/diagnostic_writes.h"

#include "foundation/async/async_helpers.h"
#include "foundation/async/monotonic_clock.h"
#include "foundation/files/file_operations.h"

#include <QFileInfo>

#include <algorithm>
#include <future>
#include <optional>
#include <thread>

namespace quorbel {

DiagnosticWriteQueue::DiagnosticWriteQueue() : counts_(std::make_shared<Counts>()), queue_("quorbel-diag") {}

DiagnosticWriteQueue& DiagnosticWriteQueue::shared() {
    // Lives to the end of the process, which waits for what it holds (see stopBy).
    static DiagnosticWriteQueue queue;
    return queue;
}

void DiagnosticWriteQueue::queue(UniqueFunction<void()> job) { enqueue(std::move(job)); }

std::uint64_t DiagnosticWriteQueue::enqueue(UniqueFunction<void()> job) {
    std::lock_guard guard(queueing_);
    const std::uint64_t number = counts_->queued.fetch_add(1) + 1;
    queue_.queue([job = std::move(job), ended = EndOfJob(counts_)]() mutable { job(); });
    return number;
}

Future<bool> DiagnosticWriteQueue::writtenWithin(Milliseconds bound, Milliseconds pollInterval) {
    const std::shared_ptr<Counts> counts = counts_;
    const std::uint64_t target = counts->queued.load();
    const std::int64_t start = monotonicMs();
    while (counts->ended.load() < target) {
        const std::int64_t left = bound.count() - (monotonicMs() - start);
        if (left <= 0) {
            co_return false;
        }
        co_await delay(Milliseconds(std::min<std::int64_t>(left, std::max<std::int64_t>(1, pollInterval.count()))));
    }
    co_return true;
}

void DiagnosticWriteQueue::waitUntilWritten() {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> written = done->get_future();
    const std::uint64_t marker = enqueue([done]() { done->set_value(); });
    written.wait();
    // The marker counts as ended only once the thread has let go of it, a moment after it ran;
    // writtenWithin, which reads the count, must find it ended when this returns.
    while (counts_->ended.load() < marker) {
        std::this_thread::yield();
    }
}

struct CoalescingDiagnosticWrite::State {
    std::mutex lock;
    bool queued = false;
    std::function<void()> write;
};

CoalescingDiagnosticWrite::CoalescingDiagnosticWrite(std::function<void()> write)
    : state_(std::make_shared<State>()) {
    state_->write = std::move(write);
}

void CoalescingDiagnosticWrite::request() const {
    {
        std::lock_guard guard(state_->lock);
        if (state_->queued) {
            return;  // the write waiting on the thread has not started: it takes what was just asked for
        }
        state_->queued = true;
    }
    DiagnosticWriteQueue::shared().queue([state = state_]() {
        {
            // From here on a new request queues another write: this one may have taken its content
            // already.
            std::lock_guard guard(state->lock);
            state->queued = false;
        }
        state->write();
    });
}

struct LatestDiagnosticFile::Pending {
    std::mutex lock;
    std::optional<QByteArray> content;
};

LatestDiagnosticFile::LatestDiagnosticFile(QString path)
    : path_(std::move(path)),
      pending_(std::make_shared<Pending>()),
      write_([path = path_, pending = pending_]() {
          std::optional<QByteArray> content;
          {
              std::lock_guard guard(pending->lock);
              content.swap(pending->content);
          }
          if (!content) {
              return;
          }
          try {
              createDirectories(QFileInfo(path).absolutePath());
              replaceDiagnosticFile(path, *content);
          } catch (...) {
              // The file keeps what it held.
          }
      }) {}

void LatestDiagnosticFile::write(QByteArray content) const {
    {
        std::lock_guard guard(pending_->lock);
        pending_->content = std::move(content);
    }
    write_.request();
}

}  // namespace quorbel
