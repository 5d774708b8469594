#pragma once

#include "product/language_model/llm_operation_state.h"

#include <QString>

#include <exception>
#include <optional>

namespace quorbel {

// Decides whether a failed language-model attempt is worth another attempt.
class LlmFailureClassifier {
public:
    // A failure of another type than LanguageModelException is retryable; a daily-limit failure is
    // a policy answer; HTTP statuses below 500 are not retried, 500 and above are; the codes of
    // failures that another attempt cannot fix are not retried unless they carry a repair
    // instruction; everything else is retried.
    static LlmFailureKind classify(const std::exception_ptr& error);
    // True for a LanguageModelException whose content was received and rejected (or that carries a
    // repair instruction); transport failures and time-outs are no parser rejections.
    static bool isParserRejection(const std::exception_ptr& error);
};

// The status of a code made of "http_" and exactly three digits ("http_503" → 503); else none.
std::optional<int> httpStatusOfCode(const QString& code);

}  // namespace quorbel
