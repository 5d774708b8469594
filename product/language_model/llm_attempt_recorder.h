#pragma once

#include "foundation/async/future.h"
#include "product/language_model/llm_attempt_record.h"

namespace quorbel {

// Keeps the records of failed language-model attempts. Completes with true when the record was
// kept; false (or a failure) makes the retry boundary stop the operation, because an attempt that
// cannot be recorded is not repeated.
class LlmAttemptRecorder {
public:
    virtual ~LlmAttemptRecorder() = default;
    virtual Future<bool> record(const LlmAttemptRecord& record) = 0;
};

}  // namespace quorbel
