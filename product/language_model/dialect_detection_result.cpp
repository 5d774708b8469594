/*
 * Turns the outcome of a detection into a result value, so a failure reaches the caller as data
 * with a code and an attempt count.
 */
#include "product/language_model/dialect_detection_result.h"

#include "foundation/async/scheduler.h"

namespace quorbel {

DialectDetectionSucceeded::DialectDetectionSucceeded(std::vector<Json> pairs) : pairs_(std::move(pairs)) {}

DialectDetectionFailed::DialectDetectionFailed(LanguageModelException error, int attempts)
    : error_(std::move(error)), attempts_(attempts) {}

DialectDetectionFailed DialectDetectionFailed::of(std::exception_ptr error, int attempts) {
    if (std::optional<LanguageModelException> modelFailure = asLanguageModelException(error)) {
        return DialectDetectionFailed(std::move(*modelFailure), attempts);
    }
    // Reported before the fixed code takes its place, since the returned result carries nothing of
    // the original error.
    Scheduler::reportUncaughtError(std::move(error));
    return DialectDetectionFailed(LanguageModelException(QStringLiteral("unexpected_dialect_detection_failure")),
                                  attempts);
}

}  // namespace quorbel
