#include "host/quit_signals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace quorbel {
namespace {

constexpr std::array<int, 3> quitSignals{SIGTERM, SIGINT, SIGHUP};

// What the handler touches: only these, and only async-signal-safe calls.
volatile std::sig_atomic_t signalsReceived = 0;
volatile std::sig_atomic_t wakeWriteEnd = -1;

std::array<struct sigaction, quitSignals.size()> previousActions{};

void onQuitSignal(int signal) {
    if (signalsReceived > 0) {
        // The second ending: at once, as the signal would have ended the program without us. The
        // signal is blocked while its handler runs, so the raised one arrives as the handler returns.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(signal, &fallback, nullptr);
        raise(signal);
        return;
    }
    signalsReceived = 1;
    const int savedErrno = errno;
    const char byte = static_cast<char>(signal);
    // A full pipe already holds a wake-up; nothing to do about a failed write here.
    [[maybe_unused]] const ssize_t written = write(wakeWriteEnd, &byte, 1);
    errno = savedErrno;
}

}  // namespace

QuitSignals::QuitSignals(std::function<void()> quit) : quit_(std::move(quit)) {
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipe_[0] = pipe_[1] = -1;
        return;  // the signals keep their default actions: they end the program at once
    }
    signalsReceived = 0;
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
    wakeWriteEnd = -1;
    signalsReceived = 0;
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
