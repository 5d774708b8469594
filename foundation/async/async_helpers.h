#pragma once

#include "foundation/async/future.h"

#include <memory>
#include <optional>
#include <vector>

namespace quorbel {

// A bounded wait ran out of time.
class TimeoutError : public Failure {
public:
    explicit TimeoutError(QString message = QStringLiteral("Future not completed"))
        : Failure(std::move(message)) {}
    QString typeName() const override { return QStringLiteral("TimeoutException"); }
    QString text() const override { return QStringLiteral("TimeoutException: ") + message(); }
};

// Completes after `duration` on the current scheduler.
Future<void> delay(Milliseconds duration);

namespace detail {
template <class T>
struct BoundedWaitState {
    Promise<T> promise;
    TimerHandle timer;
};
}  // namespace detail

// Waits at most `limit` for `future`: completes with its value (or error), or with nullopt when the
// time runs out first. The inner operation is not cancelled; its late result is dropped (and a late
// failure is treated as handled).
template <class T>
Future<std::optional<T>> boundedWait(Future<T> future, Milliseconds limit) {
    auto shared = std::make_shared<detail::BoundedWaitState<std::optional<T>>>();
    auto result = shared->promise.future();
    shared->timer = Scheduler::current().startTimer(limit, [shared]() {
        if (!shared->promise.isCompleted()) {
            shared->promise.complete(std::nullopt);
        }
    });
    future.onComplete([shared](std::exception_ptr error, const T* value) {
        if (shared->promise.isCompleted()) {
            return;
        }
        shared->timer.cancel();
        if (error) {
            shared->promise.completeError(error);
        } else {
            shared->promise.complete(std::optional<T>(*value));
        }
    });
    return result;
}

// The void form: true when the future completed in time.
Future<bool> boundedWait(Future<void> future, Milliseconds limit);

// Like boundedWait, but running out of time fails with TimeoutError.
template <class T>
Future<T> withTimeout(Future<T> future, Milliseconds limit) {
    std::optional<T> value = co_await boundedWait(std::move(future), limit);
    if (!value) {
        throw TimeoutError();
    }
    co_return std::move(*value);
}
Future<void> withTimeout(Future<void> future, Milliseconds limit);

// Waits for every future; the values in order. Fails with the error of the first failed future in
// list order, after all have completed; the other failures count as handled.
template <class T>
Future<std::vector<T>> waitAll(std::vector<Future<T>> futures) {
    for (const auto& future : futures) {
        future.ignore();
    }
    std::vector<T> values;
    values.reserve(futures.size());
    std::exception_ptr firstError;
    for (auto& future : futures) {
        try {
            if (firstError) {
                co_await future;
            } else {
                values.push_back(co_await future);
            }
        } catch (...) {
            if (!firstError) {
                firstError = std::current_exception();
            }
        }
    }
    if (firstError) {
        std::rethrow_exception(firstError);
    }
    co_return values;
}
Future<void> waitAll(std::vector<Future<void>> futures);

}  // namespace quorbel
