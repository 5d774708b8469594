#pragma once

#include <functional>

namespace quorbel {

class MainWindow;

// The host program: creates the Qt application and the loop's scheduler, the window with the App
// inside it, installs the channels, and runs the loop until the last window closes. Returns the
// loop's exit status. The window is built only once the start-up assets are in (prepareHostStartup);
// when one is missing or malformed, the start-up failure is written to standard error and the
// status is 1. `afterLaunch`, when given, runs once the window is shown (measurements).
int runHost(int argc, char** argv, const std::function<void(MainWindow& window)>& afterLaunch = {});

}  // namespace quorbel
