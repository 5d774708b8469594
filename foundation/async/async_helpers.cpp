/*
 * Deadlines and joins for futures. In boundedWait a timer and the awaited future race to complete
 * one shared promise, and withTimeout turns a lost race into a TimeoutError. Nothing here cancels
 * the awaited work when its limit passes.
 */
#include "foundation/async/async_helpers.h"

namespace quorbel {

Future<void> delay(Milliseconds duration) {
    auto promise = std::make_shared<Promise<void>>();
    auto future = promise->future();
    Scheduler::current().startTimer(duration, [promise]() { promise->complete(); });
    return future;
}

Future<bool> boundedWait(Future<void> future, Milliseconds limit) {
    auto shared = std::make_shared<detail::BoundedWaitState<bool>>();
    auto result = shared->promise.future();
    shared->timer = Scheduler::current().startTimer(limit, [shared]() {
        if (!shared->promise.isCompleted()) {
            shared->promise.complete(false);
        }
    });
    future.onComplete([shared](std::exception_ptr error, const detail::Unit*) {
        // The limit came first and the caller already has false, so a late result or error is
        // dropped.
        if (shared->promise.isCompleted()) {
            return;
        }
        shared->timer.cancel();
        if (error) {
            shared->promise.completeError(error);
        } else {
            shared->promise.complete(true);
        }
    });
    return result;
}

Future<void> withTimeout(Future<void> future, Milliseconds limit) {
    const bool completed = co_await boundedWait(std::move(future), limit);
    if (!completed) {
        // Thrown only on expiry; the future's own error leaves through the co_await above.
        throw TimeoutError();
    }
}

Future<void> waitAll(std::vector<Future<void>> futures) {
    // Done for all before the first co_await, as a later future may fail while an earlier one is
    // still awaited.
    for (const auto& future : futures) {
        future.ignore();
    }
    std::exception_ptr firstError;
    for (auto& future : futures) {
        try {
            co_await future;
        } catch (...) {
            // First in vector order, not in time: if the second and third fail, the second's error
            // is rethrown once all have ended.
            if (!firstError) {
                firstError = std::current_exception();
            }
        }
    }
    if (firstError) {
        std::rethrow_exception(firstError);
    }
}

}  // namespace quorbel
