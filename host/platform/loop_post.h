#pragma once

#include <functional>

namespace quorbel {

// Runs `task` later on the loop's thread (the thread of the Qt application object), from any
// thread. Without an application object nothing runs.
void postToLoop(std::function<void()> task);

}  // namespace quorbel
