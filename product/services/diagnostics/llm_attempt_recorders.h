#pragma once

#include "product/interfaces/profile_extraction_failure_diagnostic_store.h"
#include "product/interfaces/tutor_reply_failure_diagnostic_store.h"
#include "product/language_model/llm_attempt_recorder.h"
#include "product/services/diagnostics/transcript_repair_diagnostic_store.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quorbel {

// The class under which a failed attempt of a translation or a dialect detection is filed, by
// its error code: "worker_timeout" timeout, "http_..." http, "invalid_json" and
// "invalid_model_response" decoding, "worker_transport" transport, anything else (and no code)
// productValidation.
TutorReplyFailureClass routedFailureClass(const std::optional<QString>& errorCode);

// The recorder the worker client uses by default: sends the failed attempts of each operation to
// its diagnostic file. Translations and dialect detections go to the tutor-reply failure store,
// transcript repair and paragraph split to the transcript-repair journal, anything else (tutor
// replies and name extraction have recorders of their own) nowhere. Answers true, or false when
// storing failed, which makes the retry boundary stop the operation.
class RoutingLlmAttemptRecorder final : public LlmAttemptRecorder {
public:
    RoutingLlmAttemptRecorder(std::shared_ptr<TutorReplyFailureDiagnosticStore> tutorReplyFailureStore,
                              std::shared_ptr<TranscriptRepairDiagnosticStore> transcriptRepairStore);

    Future<bool> record(const LlmAttemptRecord& record) override;

    // The tutor-reply failure diagnostic of a routed attempt: attemptFailed, the diagnostic
    // scope's conversation id, failure stage initial, one gateway call, the record's attempt,
    // time, status, stage and raw response, its request id or else its operation id.
    static TutorReplyFailureDiagnostic attemptDiagnostic(const LlmAttemptRecord& record);

private:
    std::shared_ptr<TutorReplyFailureDiagnosticStore> tutorReplyFailureStore_;
    std::shared_ptr<TranscriptRepairDiagnosticStore> transcriptRepairStore_;
};

// The recorder of one name extraction: its failed attempts go to the profile-extraction
// diagnostic with the sentence being read. Answers false when that save fails.
class ProfileNameAttemptRecorder final : public LlmAttemptRecorder {
public:
    ProfileNameAttemptRecorder(std::shared_ptr<ProfileExtractionFailureDiagnosticStore> store, QString sentence);

    Future<bool> record(const LlmAttemptRecord& record) override;

private:
    std::shared_ptr<ProfileExtractionFailureDiagnosticStore> store_;
    QString sentence_;
};

// A recorder that answers what its function answers (the conversation session records its tutor
// reply attempts through one).
class FunctionAttemptRecorder final : public LlmAttemptRecorder {
public:
    using Function = std::function<Future<bool>(const LlmAttemptRecord&)>;

    explicit FunctionAttemptRecorder(Function function);

    Future<bool> record(const LlmAttemptRecord& record) override;

private:
    Function function_;
};

}  // namespace quorbel
