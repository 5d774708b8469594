#pragma once

#include "foundation/async/future.h"
#include "foundation/errors/errors.h"
#include "product/language_model/llm_attempt_record.h"
#include "product/language_model/llm_attempt_recorder.h"
#include "product/language_model/llm_operation_state.h"
#include "product/language_model/llm_retry_policy.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quorbel {

// How one run of the boundary goes besides its operation.
struct LlmOperationOptions {
    // Default: "llm-op-" and the time in microseconds since the epoch.
    std::optional<QString> operationId;
    LlmRetryPolicy policy = LlmRetryPolicy::standard();
    // Asked after each failure; true makes the failure a policy answer whatever it is.
    std::function<bool()> policyBlocked;
    // Asked between attempts, before and after the delay; false cancels the run.
    std::function<bool()> shouldContinue;
};

// Runs one language-model operation as a series of attempts under a retry policy: classifies each
// failure, hands the record of every failed attempt to a recorder, waits between attempts, and
// ends with exactly one outcome. It never rethrows the operation's failure.
class LlmOperationBoundary {
public:
    using Delay = std::function<Future<void>(std::chrono::milliseconds)>;
    using Clock = std::function<QDateTime()>;

    using Options = LlmOperationOptions;

    // The real delay (a timer of the current scheduler) and the local clock.
    LlmOperationBoundary();
    LlmOperationBoundary(Delay delay, Clock clock);

    template <class T>
    using Operation = std::function<Future<T>(const LlmAttemptContext&)>;

    // Runs `operation` once per attempt. Fails only when the policy allows no attempt at all.
    template <class T>
    Future<LlmOperationState<T>> run(Operation<T> operation, QString operationName,
                                     std::shared_ptr<LlmAttemptRecorder> recorder, Options options = {}) const {
        return runAttempts<T>(delay_, clock_, std::move(operation), std::move(operationName), std::move(recorder),
                              std::move(options));
    }

    // The record of a successful attempt.
    static LlmAttemptRecord successRecord(const QString& operationId, const QString& operation, int attempt,
                                          int maxAttempts, const QDateTime& runStart, const QDateTime& startedAt,
                                          const QDateTime& endedAt);
    // The record of a failed attempt, filled from its error.
    static LlmAttemptRecord failureRecord(const QString& operationId, const QString& operation, int attempt,
                                          int maxAttempts, const QDateTime& runStart, const QDateTime& startedAt,
                                          const QDateTime& endedAt, const std::exception_ptr& error);
    static QString newOperationId();

private:
    template <class T>
    static Future<LlmOperationState<T>> runAttempts(Delay delay, Clock clock, Operation<T> operation,
                                                    QString operationName,
                                                    std::shared_ptr<LlmAttemptRecorder> recorder, Options options);
    static LlmFailureKind kindOf(const std::exception_ptr& error, const std::function<bool()>& policyBlocked);

    Delay delay_;
    Clock clock_;
};

template <class T>
Future<LlmOperationState<T>> LlmOperationBoundary::runAttempts(Delay delay, Clock clock, Operation<T> operation,
                                                               QString operationName,
                                                               std::shared_ptr<LlmAttemptRecorder> recorder,
                                                               Options options) {
    if (!recorder) {
        throw ArgumentError(QStringLiteral("recorder"), QStringLiteral("must not be null"));
    }
    const QString operationId = options.operationId.value_or(newOperationId());
    const LlmRetryPolicy& policy = options.policy;
    const QDateTime runStart = clock();
    std::vector<LlmAttemptRecord> records;
    std::vector<std::exception_ptr> errors;
    const auto failed = [&records](std::exception_ptr error, LlmFailureReason reason) {
        return LlmOperationState<T>(
            LlmFailed{LlmDiagnosticReference{static_cast<int>(records.size())}, std::move(error), reason});
    };

    for (int attempt = 1; attempt <= policy.maxAttempts; ++attempt) {
        const QDateTime startedAt = clock();
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value.emplace(co_await operation(LlmAttemptContext(errors)));
        } catch (...) {
            error = std::current_exception();
        }
        if (!error) {
            records.push_back(
                successRecord(operationId, operationName, attempt, policy.maxAttempts, runStart, startedAt, clock()));
            co_return LlmOperationState<T>(LlmSuccess<T>{std::move(*value), std::move(records)});
        }

        errors.push_back(error);
        const LlmFailureKind kind = kindOf(error, options.policyBlocked);
        records.push_back(failureRecord(operationId, operationName, attempt, policy.maxAttempts, runStart,
                                        startedAt, clock(), error));
        if (kind == LlmFailureKind::policyAnswer) {
            co_return failed(error, LlmFailureReason::policyAnswer);
        }
        bool kept = false;
        try {
            kept = co_await recorder->record(records.back());
        } catch (...) {
            kept = false;
        }
        if (!kept) {
            co_return failed(error, LlmFailureReason::recorderFailed);
        }
        if (kind == LlmFailureKind::notRetryable) {
            co_return failed(error, LlmFailureReason::notRetryable);
        }
        if (attempt >= policy.maxAttempts) {
            co_return failed(error, LlmFailureReason::exhausted);
        }
        if (options.shouldContinue && !options.shouldContinue()) {
            co_return failed(error, LlmFailureReason::cancelled);
        }
        co_await delay(policy.delay);
        if (options.shouldContinue && !options.shouldContinue()) {
            co_return failed(error, LlmFailureReason::cancelled);
        }
    }
    throw StateError(QStringLiteral("The retry loop ended without an outcome."));
}

}  // namespace quorbel
