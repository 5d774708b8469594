#include "host/quit_signals.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace quorbel {
namespace {

constexpr std::array<int, 3> quitSignals{SIGTERM, SIGINT, SIGHUP};

// What the handler touches: only these, and only async-signal-safe calls (lock-free atomics are).
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
std::atomic<bool> wakeSent{false};
std::atomic<bool> interrupted{false};
std::atomic<int> wakeWriteEnd{-1};
// Handlers between their first and last use of `wakeWriteEnd`: the pipe is closed only at zero.
std::atomic<int> handlersRunning{0};

std::array<struct sigaction, quitSignals.size()> previousActions{};

void endAtOnce(int signal) {
    // As the signal would have ended the program without us. The signal is blocked while its
    // handler runs, so the raised one arrives as the handler returns.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

void onQuitSignal(int signal) {
    if (signal == SIGINT && interrupted.exchange(true)) {
        endAtOnce(signal);
        return;
    }
    if (wakeSent.exchange(true)) {
        return;  // the loop has been asked already, or the drain runs: it goes on
    }
    const int savedErrno = errno;
    handlersRunning.fetch_add(1);
    // Read after the count went up: the destructor sets -1 before it waits for the count to fall,
    // so a handler either sees -1 or holds the destructor back until its write is done.
    const int writeEnd = wakeWriteEnd.load();
    if (writeEnd >= 0) {
        const char byte = static_cast<char>(signal);
        // A full pipe already holds a wake-up; nothing to do about a failed write here.
        [[maybe_unused]] const ssize_t written = write(writeEnd, &byte, 1);
    }
    handlersRunning.fetch_sub(1);
    errno = savedErrno;
}

}  // namespace

QuitSignals::QuitSignals(std::function<void()> quit) : quit_(std::move(quit)) {
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipe_[0] = pipe_[1] = -1;
        return;  // the signals keep their default actions: they end the program at once
    }
    wakeSent = false;
    interrupted = false;
    wakeWriteEnd = pipe_[1];
    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this]() { readPipe(); });
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // The other threads' blocking calls go on as if nothing had happened.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < quitSignals.size(); ++i) {
        sigaction(quitSignals[i], &action, &previousActions[i]);
    }
}

QuitSignals::~QuitSignals() {
    if (pipe_[1] < 0) {
        return;
    }
    for (std::size_t i = 0; i < quitSignals.size(); ++i) {
        sigaction(quitSignals[i], &previousActions[i], nullptr);
    }
    notifier_.reset();
    // A handler that started before the old actions came back may still run on another thread:
    // the descriptors are closed (and may be reused) only once none can write to them.
    wakeWriteEnd = -1;
    while (handlersRunning.load() != 0) {
        sched_yield();
    }
    close(pipe_[0]);
    close(pipe_[1]);
}

void QuitSignals::loopEnded() {
    if (notifier_) {
        notifier_->setEnabled(false);
    }
}

void QuitSignals::readPipe() {
    char bytes[16];
    while (read(pipe_[0], bytes, sizeof bytes) > 0) {
    }
    if (quit_) {
        quit_();
    }
}

}  // namespace quorbel
