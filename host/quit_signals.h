#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace quorbel {

// Ends the program on SIGTERM (the desktop's log-out, `kill`), SIGINT (Ctrl-C in a terminal) and
// SIGHUP (a closed terminal) the way closing the window does: the first such signal asks the loop
// to quit, and the host then stops speech and writes every acknowledged change before it ends.
// Only a second SIGINT ends the program at once, by the signal's own default action, whatever the
// drain is doing: a learner who presses Ctrl-C twice means it. Further SIGTERMs and SIGHUPs are
// absorbed: a log-out sends SIGTERM and SIGHUP straight after each other, a closing terminal may send
// SIGHUP twice, and neither sender means "drop the last turn"; the drain is bounded (shutDownBound)
// and the desktop kills what outlives its own stop time.
//
// The handler only writes a byte to a pipe (close-on-exec, so no started program inherits it); the
// loop reads it and calls `quit`. One instance at a time; while it lives, the three signals are
// handled, and when it goes their default actions come back, and the pipe is closed only once no
// handler (on any thread) can still write to it.
class QuitSignals final {
public:
    // Installs the handlers. `quit` runs on the loop when the first signal comes while the loop
    // runs; needs the Qt application.
    explicit QuitSignals(std::function<void()> quit);
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // The loop has ended and the drain runs: a signal from now on asks nothing (the drain goes on),
    // except a second SIGINT, which still ends the program at once.
    void loopEnded();

private:
    void readPipe();

    int pipe_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> quit_;
};

}  // namespace quorbel
