#pragma once

#include "foundation/json/json.h"
#include "product/language_model/language_model_exception.h"

#include <variant>
#include <vector>

namespace quorbel {

// The detection ran: the "pairs" of the model's reply, each as the model sent it. The pairs are
// judged later, by the dialect card rules, when the detection is saved.
class DialectDetectionSucceeded {
public:
    explicit DialectDetectionSucceeded(std::vector<Json> pairs);

    const std::vector<Json>& pairs() const { return pairs_; }

private:
    std::vector<Json> pairs_;
};

// The detection failed after `attempts` attempts (the attempt records of its run); nothing is
// shown to the learner, the failure is only recorded.
class DialectDetectionFailed {
public:
    DialectDetectionFailed(LanguageModelException error, int attempts);
    // The failure of a detection that ended with `error`: a LanguageModelException as it is. Any
    // other error is a fault of the program, not of the model: the detection fails as
    // "unexpected_dialect_detection_failure", and the error itself goes where unhandled errors go
    // (the error journal), so that it is not lost behind that code.
    static DialectDetectionFailed of(std::exception_ptr error, int attempts);

    const LanguageModelException& error() const { return error_; }
    int attempts() const { return attempts_; }

private:
    LanguageModelException error_;
    int attempts_;
};

// The outcome of one background dialect detection: exactly one of the two.
using DialectDetectionResult = std::variant<DialectDetectionSucceeded, DialectDetectionFailed>;

}  // namespace quorbel
