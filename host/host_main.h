#pragma once

#include "foundation/async/future.h"

#include <chrono>
#include <functional>

namespace quorbel {

class MainWindow;

// How long quitting waits for the last writes (state, diagnostics) and for speech to stop.
inline constexpr std::chrono::milliseconds shutDownBound{5'000};

// What a quit waited for, and what came in time.
struct QuitDrain {
    bool stateWritten = false;
    bool diagnosticsWritten = false;
};

// The writes a quit waits for, `bound` at most from now: first `stateWritten` (the composition's
// shut-down: speech stopped and the learner's state on disk), then the diagnostic files
// (DiagnosticWriteQueue) for what is left of the bound. A diagnostic write still running then is
// left to its thread, which the end of the process stops: the file it replaces keeps its previous
// content, since the replacement is renamed into place only once whole. Never fails.
Future<QuitDrain> drainWritesForQuit(Future<void> stateWritten, std::chrono::milliseconds bound);

// The host program: resolves and locks the data folder (a second program on the same folder says
// so and ends with status 1, as does a run without a resolvable data folder), creates the Qt
// application and the loop's scheduler, the window with the App inside it, installs the channels,
// and runs the loop until the last window closes or SIGTERM, SIGINT or SIGHUP asks it to end (see
// QuitSignals: only a second SIGINT ends the program at once). Then it stops speech and
// recognition, waits for the queued writes to reach the disk (drainWritesForQuit), and takes the
// views and bridges down while the application still exists; the whole end takes `shutDownBound` at
// most, however slow the disk. Returns the loop's exit status. The window is built only
// once the start-up assets are in (prepareHostStartup); when one is missing or malformed, the
// start-up failure is written to standard error and the status is 1. `afterLaunch`, when given, runs
// once the window is shown (measurements, probes).
int runHost(int argc, char** argv, const std::function<void(MainWindow& window)>& afterLaunch = {});

}  // namespace quorbel
