/*
 * Records failed language-model attempts and answers with a future bool that says whether
 * recording worked. The routing recorder picks a store by operation name, the name recorder always
 * uses the profile store, and the function recorder delegates to a callable. For the first two, a
 * failure to store becomes false whether it is thrown at once or arrives through the future.
 */
#include "product/services/diagnostics/llm_attempt_recorders.h"

#include "foundation/errors/require_non_null.h"
#include "product/services/diagnostics/llm_diagnostic_scope.h"

#include <chrono>

namespace quorbel {

namespace {

// Awaits a save and answers whether it completed.
Future<bool> savedWithoutFailure(Future<void> save) {
    try {
        co_await save;
        co_return true;
    } catch (...) {
        co_return false;
    }
}

Future<bool> failedToStart() {
    return makeReadyFuture(false);
}

}  // namespace

TutorReplyFailureClass routedFailureClass(const std::optional<QString>& errorCode) {
    // A routed attempt is a translation or a dialect detection: no code of theirs names missing
    // reply fields, and the routing table files anything it does not name as productValidation.
    const TutorReplyFailureClass failureClass =
        errorCode ? tutorReplyFailureClassOfCode(*errorCode) : TutorReplyFailureClass::productValidation;
    return failureClass == TutorReplyFailureClass::missingRequiredFields ? TutorReplyFailureClass::productValidation
                                                                         : failureClass;
}

RoutingLlmAttemptRecorder::RoutingLlmAttemptRecorder(
    std::shared_ptr<TutorReplyFailureDiagnosticStore> tutorReplyFailureStore,
    std::shared_ptr<TranscriptRepairDiagnosticStore> transcriptRepairStore)
    : tutorReplyFailureStore_(requireNonNull(std::move(tutorReplyFailureStore), "tutorReplyFailureStore")),
      transcriptRepairStore_(requireNonNull(std::move(transcriptRepairStore), "transcriptRepairStore")) {}

// Describes a single attempt, not the whole operation: for a third attempt, attempt and attempts
// are both 3 while gatewayCalls stays 1.
TutorReplyFailureDiagnostic RoutingLlmAttemptRecorder::attemptDiagnostic(const LlmAttemptRecord& record) {
    TutorReplyFailureDiagnostic diagnostic;
    diagnostic.event = TutorReplyFailureEvent::attemptFailed;
    // Read while record() is still running in the caller's scope, before any wait.
    diagnostic.conversationId = LlmDiagnosticScope::conversationId();
    diagnostic.requestId = record.requestId().value_or(record.operationId());
    diagnostic.failureClass = routedFailureClass(record.errorCode());
    diagnostic.attempt = record.attempt();
    diagnostic.attempts = record.attempt();
    diagnostic.duration = std::chrono::duration_cast<std::chrono::microseconds>(record.elapsed());
    diagnostic.gatewayResponseStatus = record.gatewayStatus();
    diagnostic.failureStage = TutorReplyFailureStage::initial;
    diagnostic.failureCode = record.errorCode().value_or(QStringLiteral("unknown_failure"));
    diagnostic.gatewayCalls = 1;
    diagnostic.rawProviderResponse = record.rawProviderResponse();
    diagnostic.llmStage = record.stage();
    return diagnostic;
}

Future<bool> RoutingLlmAttemptRecorder::record(const LlmAttemptRecord& record) {
    const QString& operation = record.operation();
    // Covers exceptions thrown while the diagnostic is built or the save is started; failures
    // after that are handled inside savedWithoutFailure.
    try {
        if (operation == QLatin1String("tutor_translation") || operation == QLatin1String("dialect_detection")) {
            return savedWithoutFailure(tutorReplyFailureStore_->save(attemptDiagnostic(record)));
        }
        if (operation == QLatin1String("transcript_repair") || operation == QLatin1String("paragraph_split")) {
            return savedWithoutFailure(transcriptRepairStore_->saveAttempt(record));
        }
    } catch (...) {
        return failedToStart();
    }
    // An operation with no store here counts as recorded, since false would stop its retries.
    return makeReadyFuture(true);
}

ProfileNameAttemptRecorder::ProfileNameAttemptRecorder(std::shared_ptr<ProfileExtractionFailureDiagnosticStore> store,
                                                       QString sentence)
    : store_(requireNonNull(std::move(store), "store")), sentence_(std::move(sentence)) {}

Future<bool> ProfileNameAttemptRecorder::record(const LlmAttemptRecord& record) {
    try {
        return savedWithoutFailure(store_->saveAttempt(ProfileExtractionField::name, sentence_, record));
    } catch (...) {
        return failedToStart();
    }
}

FunctionAttemptRecorder::FunctionAttemptRecorder(Function function) : function_(std::move(function)) {
    // Rejects an empty function at construction; otherwise the first failed attempt would throw
    // std::bad_function_call, far from the mistake.
    if (!function_) {
        throw ArgumentError(QStringLiteral("function"), QStringLiteral("must not be empty"));
    }
}

Future<bool> FunctionAttemptRecorder::record(const LlmAttemptRecord& record) {
    // Nothing is caught here, unlike in the other recorders: an exception or a failed future from
    // the function reaches the caller as it is.
    return function_(record);
}

}  // namespace quorbel
