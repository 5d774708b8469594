#pragma once

#include "foundation/async/future.h"
#include "product/language_model/transcript_repair.h"

namespace quorbel {

// Repairs the recognizer's final transcript of a spoken turn: sound-alike mistakes fixed, the
// learner's grammar kept.
class TranscriptRepairProcessor {
public:
    virtual ~TranscriptRepairProcessor() = default;

    // Fails only with the LanguageModelException "invalid_input" for a blank raw transcript; when
    // the model cannot be used, completes with the raw transcript and the failure's code.
    virtual Future<TranscriptRepairResult> repair(TranscriptRepairRequest request) = 0;
};

}  // namespace quorbel
