#pragma once

#include "product/language_model/llm_attempt_record.h"

#include <QString>

#include <exception>
#include <utility>
#include <variant>
#include <vector>

namespace quorbel {

// How the boundary judged a failure.
enum class LlmFailureKind {
    retryable,
    notRetryable,
    policyAnswer,
};

// Why a run ended without a value.
enum class LlmFailureReason {
    policyAnswer,
    recorderFailed,
    notRetryable,
    exhausted,
    cancelled,
};

// "policyAnswer", "recorderFailed", "notRetryable", "exhausted" or "cancelled".
QString llmFailureReasonName(LlmFailureReason reason);
// "retryable", "notRetryable" or "policyAnswer".
QString llmFailureKindName(LlmFailureKind kind);

// Points at the diagnostics of a failed run: how many attempt records it produced.
struct LlmDiagnosticReference {
    int attemptRecords = 0;
    bool operator==(const LlmDiagnosticReference&) const = default;
};

// The errors of the earlier attempts of a run, oldest first; empty for the first attempt.
class LlmAttemptContext {
public:
    explicit LlmAttemptContext(std::vector<std::exception_ptr> previousErrors = {})
        : previousErrors_(std::move(previousErrors)) {}
    const std::vector<std::exception_ptr>& previousErrors() const { return previousErrors_; }

private:
    std::vector<std::exception_ptr> previousErrors_;
};

// The run produced a value; `records` holds every attempt, the successful one last.
template <class T>
struct LlmSuccess {
    T value;
    std::vector<LlmAttemptRecord> records;
};

// The run ended without a value: the error of its last attempt and why no further attempt was made.
struct LlmFailed {
    LlmDiagnosticReference reference;
    std::exception_ptr error;
    LlmFailureReason reason = LlmFailureReason::exhausted;
};

// An unfinished run; the boundary never ends in it, callers that meet it treat it as a fault.
struct LlmInProgress {};

// The outcome of one run of an operation whose value is a T.
template <class T>
using LlmOperationState = std::variant<LlmSuccess<T>, LlmFailed, LlmInProgress>;

}  // namespace quorbel
