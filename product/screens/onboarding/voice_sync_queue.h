#pragma once

#include "foundation/async/future.h"

#include <exception>
#include <functional>

namespace quorbel {

// A chain of tasks that run strictly one after another, in the order they were enqueued, each
// after the previous one's future has completed. A failed link never stops the chain: the next
// link reports it to its error handler and still runs its task.
class VoiceSyncQueue {
public:
    using Task = std::function<Future<void>()>;
    using ErrorHandler = std::function<void(std::exception_ptr)>;

    // Appends `task`; the returned future is the new link's, completing with the task's.
    Future<void> enqueue(Task task, ErrorHandler onError);

private:
    static Future<void> link(Future<void> previous, Task task, ErrorHandler onError);

    Future<void> last_ = makeReadyFuture();
};

}  // namespace quorbel
