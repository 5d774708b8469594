#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace quorbel {

// Ends the program on SIGTERM (the desktop's log-out, `kill`), SIGINT (Ctrl-C in a terminal) and
// SIGHUP (a closed terminal) the way closing the window does: the first such signal asks the loop
// to quit, and the host then stops speech and writes every acknowledged change before it ends. A
// second one ends the program at once, by the signal's own default action, whatever the drain is
// doing: a learner who presses Ctrl-C twice means it.
//
// The handler only writes a byte to a pipe (close-on-exec, so no started program inherits it); the
// loop reads it and calls `quit`. One instance at a time; while it lives, the three signals are
// handled, and when it goes their default actions come back.
class QuitSignals final {
public:
    // Installs the handlers. `quit` runs on the loop when the first signal comes while the loop
    // runs; needs the Qt application.
    explicit QuitSignals(std::function<void()> quit);
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // The loop has ended and the drain runs: a first signal from now on asks nothing (the drain
    // goes on), a second still ends the program at once.
    void loopEnded();

private:
    void readPipe();

    int pipe_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> quit_;
};

}  // namespace quorbel
