/*
 * Supplies the non-template parts of the retry loop, whose body, runAttempts, stands in the
 * header. For each failure the loop takes a verdict from kindOf and builds a failureRecord from
 * the same error. A policy answer ends the run before the recorder is asked; after other failures
 * the recorder must keep the record before the verdict and the attempt count decide on a repeat. A
 * successful attempt also gets a record, but it goes only into the returned state.
 */
#include "product/language_model/llm_operation_boundary.h"

#include "foundation/async/async_helpers.h"
#include "product/language_model/language_model_exception.h"
#include "product/language_model/llm_failure_classifier.h"
#include "product/language_model/local_clock.h"

namespace quorbel {

// The clock is built anew at each reading, so it follows the scheduler that is current then, not
// the one at construction.
LlmOperationBoundary::LlmOperationBoundary()
    : LlmOperationBoundary([](std::chrono::milliseconds duration) { return quorbel::delay(duration); },
                           []() { return LocalClock().now(); }) {}

LlmOperationBoundary::LlmOperationBoundary(Delay delay, Clock clock)
    : delay_(std::move(delay)), clock_(std::move(clock)) {}

QString LlmOperationBoundary::newOperationId() {
    return QStringLiteral("llm-op-") + QString::number(uniqueEpochMicros());
}

LlmFailureKind LlmOperationBoundary::kindOf(const std::exception_ptr& error,
                                            const std::function<bool()>& policyBlocked) {
    // The callback is optional, and calling an empty std::function would throw. When it returns
    // true, the error itself is not examined.
    if (policyBlocked && policyBlocked()) {
        return LlmFailureKind::policyAnswer;
    }
    return LlmFailureClassifier::classify(error);
}

namespace {
// What every attempt record holds, whatever its outcome.
LlmAttemptRecord::Fields attemptFields(const QString& operationId, const QString& operation, int attempt,
                                       int maxAttempts, const QDateTime& runStart, const QDateTime& startedAt,
                                       const QDateTime& endedAt) {
    LlmAttemptRecord::Fields fields;
    fields.operationId = operationId;
    fields.operation = operation;
    fields.stage = operation;
    fields.attempt = attempt;
    fields.maxAttempts = maxAttempts;
    fields.startedAt = startedAt;
    // Elapsed includes earlier attempts and waits: an attempt that begins 2500 ms into the run and
    // ends at 3000 ms has elapsed 3000 and duration 500.
    fields.elapsed = std::chrono::milliseconds(runStart.msecsTo(endedAt));
    fields.duration = std::chrono::milliseconds(startedAt.msecsTo(endedAt));
    return fields;
}
}  // namespace

LlmAttemptRecord LlmOperationBoundary::successRecord(const QString& operationId, const QString& operation,
                                                     int attempt, int maxAttempts, const QDateTime& runStart,
                                                     const QDateTime& startedAt, const QDateTime& endedAt) {
    auto fields = attemptFields(operationId, operation, attempt, maxAttempts, runStart, startedAt, endedAt);
    fields.parseResult = QStringLiteral("accepted");
    return LlmAttemptRecord(std::move(fields));
}

LlmAttemptRecord LlmOperationBoundary::failureRecord(const QString& operationId, const QString& operation,
                                                     int attempt, int maxAttempts, const QDateTime& runStart,
                                                     const QDateTime& startedAt, const QDateTime& endedAt,
                                                     const std::exception_ptr& error) {
    auto fields = attemptFields(operationId, operation, attempt, maxAttempts, runStart, startedAt, endedAt);
    fields.error = error;
    if (const auto failure = asLanguageModelException(error)) {
        if (failure->stage()) {
            fields.stage = *failure->stage();
        }
        fields.errorCode = failure->causeCode().value_or(failure->code());
        fields.requestId = failure->requestId();
        fields.rawProviderResponse = failure->rawProviderResponse();
        // A status held by the failure wins; otherwise the code may supply it, as http_503 gives
        // 503.
        fields.gatewayStatus = failure->httpStatus() ? failure->httpStatus() : httpStatusOfCode(failure->code());
    } else {
        fields.errorCode = QStringLiteral("unknown_failure");
    }
    // Must follow the branches above, which both set errorCode, because it is dereferenced here.
    // The code invalid_json without a cause gives "rejected:invalid_json".
    fields.parseResult = LlmFailureClassifier::isParserRejection(error)
                             ? QStringLiteral("rejected:") + *fields.errorCode
                             : QStringLiteral("not_reached");
    return LlmAttemptRecord(std::move(fields));
}

}  // namespace quorbel
