#pragma once

#include "foundation/async/future.h"
#include "foundation/async/virtual_scheduler.h"

#include <exception>
#include <stdexcept>
#include <vector>

namespace quorbel::test {

// Runs the virtual scheduler until `future` completes (or nothing more can run) and returns its
// value, rethrowing its error. Fails with a StateError when the future never completes.
template <class T>
T settle(VirtualScheduler& scheduler, const Future<T>& future) {
    // The caller is the one who handles this future's failure.
    future.ignore();
    scheduler.runUntilIdle();
    if (!future.isCompleted()) {
        throw StateError(QStringLiteral("The future did not complete."));
    }
    if (auto error = future.error()) {
        std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<T>) {
        return future.value();
    }
}

// Settles `future` as settle() does and returns the exception of type E it fails with; throws a
// std::runtime_error when it succeeds or fails otherwise.
template <class E, class T>
E failureOf(VirtualScheduler& scheduler, const Future<T>& future) {
    try {
        settle(scheduler, future);
    } catch (const E& failure) {
        return failure;
    } catch (...) {
        throw std::runtime_error("the future failed with another error");
    }
    throw std::runtime_error("the future did not fail");
}

// Collects every error that reaches the uncaught-asynchronous-error hook while it lives.
class UncaughtErrorCollector {
public:
    UncaughtErrorCollector();
    ~UncaughtErrorCollector();
    const std::vector<std::exception_ptr>& errors() const { return *errors_; }
    std::vector<QString> texts() const;

private:
    std::shared_ptr<std::vector<std::exception_ptr>> errors_;
};

}  // namespace quorbel::test
