#pragma once

#include <QEvent>

#include <functional>

class QObject;

namespace quorbel {

// Qt hands work from one thread to another through its queue of posted events, under a lock that
// ThreadSanitizer cannot see (Qt is not built with it). Without help, the sanitizer takes what one
// thread made before posting and what the other does with it after receiving for a race. These
// declare the order the queue gives: `declareHandOver(key)` on the posting thread once everything
// handed over is written, `declareTakeOver(key)` on the receiving thread before any of it is read
// or destroyed. Both do nothing in other builds.
void declareHandOver(const void* key);
void declareTakeOver(const void* key);

// Runs `task` on the thread of `receiver`, later, with the hand-over declared: the task travels in
// an event made whole before it is posted. The receiver's event() passes every event to
// runPostedTask first. A task whose receiver goes before it runs is dropped unrun.
void postTask(QObject* receiver, std::function<void()> task);
// For an event() override: takes `event` over and, when it carries a posted task, runs it. Whether
// it did (the event is then handled).
bool runPostedTask(QEvent* event);

}  // namespace quorbel
