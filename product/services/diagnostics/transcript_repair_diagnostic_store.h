#pragma once

#include "foundation/async/future.h"
#include "product/language_model/llm_attempt_record.h"
#include "product/services/diagnostics/transcript_repair_diagnostic.h"

namespace quorbel {

// The transcript-repair journal: finished spoken turns and failed attempts of transcript repair
// and paragraph split. Saves pass their failures to the caller.
class TranscriptRepairDiagnosticStore {
public:
    virtual ~TranscriptRepairDiagnosticStore() = default;
    virtual Future<void> save(const TranscriptRepairDiagnostic& diagnostic) = 0;
    virtual Future<void> saveAttempt(const LlmAttemptRecord& record) = 0;
};

}  // namespace quorbel
