#pragma once

#include "foundation/async/future.h"
#include "foundation/errors/errors.h"
#include "product/interfaces/language_model_api.h"
#include "product/interfaces/tutor_reply_failure_diagnostic_store.h"
#include "product/language_model/llm_attempt_record.h"

#include <QString>

#include <chrono>
#include <exception>
#include <optional>

namespace quorbel {

// The error of a failed turn as the conversation shows it: the class its wording is chosen by.
class TutorReplyFailure : public Failure {
public:
    explicit TutorReplyFailure(TutorReplyFailureClass failureClass)
        : Failure(tutorReplyFailureClassName(failureClass)), failureClass_(failureClass) {}

    TutorReplyFailureClass failureClass() const { return failureClass_; }
    QString typeName() const override { return QStringLiteral("TutorReplyFailure"); }

private:
    TutorReplyFailureClass failureClass_;
};

// What a diagnostic says of an error.
//
// The class: a TutorReplyFailure's own; for a LanguageModelException by its code ("worker_transport"
// transport, "worker_timeout" timeout, "http_..." http, "invalid_json" and "invalid_model_response"
// decoding, "missing_tutor_reply_fields" missingRequiredFields, any other productValidation); none
// for any other error. The conversation screen words its error by the same class.
std::optional<TutorReplyFailureClass> tutorReplyFailureClassFor(const std::exception_ptr& error);
// A LanguageModelException's cause code, else its code; "unknown_failure" for any other error.
QString tutorReplyFailureCodeFor(const std::exception_ptr& error);
// repair for the failure code "tutor_reply_repair_failed" (a repair that failed without a cause),
// else initial.
TutorReplyFailureStage tutorReplyFailureStageFor(const QString& failureCode);
// A LanguageModelException's HTTP status, else the one its code names ("http_" and exactly three
// digits); none for any other error.
std::optional<int> tutorReplyGatewayStatusFor(const std::exception_ptr& error);

// The diagnostics of the events of a tutor turn and of a dialect detection, filled from what each
// knows. `requestId` is the send's (or the detection's) own id, used where the error or the
// evidence names none; `duration` runs from the start of the send or detection.
class TutorReplyFailureDiagnostics {
public:
    // A failed attempt of a tutor reply, from the boundary's record of it.
    static TutorReplyFailureDiagnostic attempt(const LlmAttemptRecord& record, const QString& conversationId,
                                               const QString& requestId);
    // A tutor reply that failed for good. After the boundary's recorder failure, the error is the
    // StateError of the persistence failure and the class is dataPersistence.
    static TutorReplyFailureDiagnostic finalFailure(const std::exception_ptr& error, bool recorderFailed,
                                                    const QString& conversationId, const QString& requestId,
                                                    int attempts, std::chrono::microseconds duration);
    // An accepted reply whose turn could not be committed; the evidence of the reply, when known.
    static TutorReplyFailureDiagnostic commitFailure(const TutorReplyProviderEvidence* evidence,
                                                     const QString& conversationId, const QString& requestId,
                                                     int attempts, std::chrono::microseconds duration);
    // A dialect detection that failed for good.
    static TutorReplyFailureDiagnostic detectionFailure(const std::exception_ptr& error, const QString& conversationId,
                                                        const QString& requestId, int attempts,
                                                        std::chrono::microseconds duration);
    // A detection whose result could not be saved.
    static TutorReplyFailureDiagnostic detectionSaveFailure(const std::exception_ptr& error,
                                                            const QString& conversationId, const QString& requestId,
                                                            std::chrono::microseconds duration);
};

// The developer log line of a diagnostic: "event=... conversation=... request=... class=...
// attempt=... attempts=... duration_ms=... gateway_status=... stage=... code=... gateway_calls=...
// final_class=...", an absent value written "none".
QString tutorReplyFailureLogLine(const TutorReplyFailureDiagnostic& diagnostic);

// Writes the log line under "quorbel.tutor_reply_failure", then saves the diagnostic. Answers
// whether the save completed; never fails itself.
Future<bool> recordTutorReplyFailure(std::shared_ptr<TutorReplyFailureDiagnosticStore> store,
                                     TutorReplyFailureDiagnostic diagnostic);

}  // namespace quorbel
