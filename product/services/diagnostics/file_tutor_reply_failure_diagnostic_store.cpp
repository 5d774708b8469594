/*
 * Converts a tutor-reply failure into a fixed set of JSON keys and writes it as the only object in
 * its file. A second store wraps any such store and adds a quality event once the save has
 * succeeded. Callers of the wrapper therefore get one future that covers the save, while the event
 * depends on both the save's outcome and the diagnostic's kind.
 */
#include "product/services/diagnostics/file_tutor_reply_failure_diagnostic_store.h"

#include "foundation/errors/require_non_null.h"
#include "product/services/diagnostics/diagnostic_json.h"

#include <cstdint>

namespace quorbel {

FileTutorReplyFailureDiagnosticStore::FileTutorReplyFailureDiagnosticStore(QString path,
                                                                           SingleObjectFileWriter::ReplaceStep replaceStep)
    : writer_(std::move(path), std::move(replaceStep)) {}

Json FileTutorReplyFailureDiagnosticStore::toJson(const TutorReplyFailureDiagnostic& diagnostic) {
    Json object = Json::object();
    object["event"] = toJsonText(tutorReplyFailureEventName(diagnostic.event));
    object["conversationId"] = toJsonText(diagnostic.conversationId);
    object["failureClass"] = toJsonText(tutorReplyFailureClassName(diagnostic.failureClass));
    object["failureStage"] = toJsonText(tutorReplyFailureStageName(diagnostic.failureStage));
    object["failureCode"] = toJsonText(diagnostic.failureCode);
    object["attemptsPerformed"] = diagnostic.attempts;
    object["gatewayCalls"] = diagnostic.gatewayCalls;
    // The count is in microseconds, and integer division drops the rest: 1,999 becomes 1 ms and
    // 999 becomes 0.
    object["durationMs"] = static_cast<std::int64_t>(diagnostic.duration.count() / 1000);
    object["gatewayResponseStatus"] = jsonIntOrNull(diagnostic.gatewayResponseStatus);
    object["rawInitialResponse"] = jsonTextOrNull(diagnostic.rawInitialResponse);
    object["repairInstructionSent"] = jsonTextOrNull(diagnostic.repairInstructionSent);
    object["rawRepairResponse"] = jsonTextOrNull(diagnostic.rawRepairResponse);
    object["rawProviderResponse"] = jsonTextOrNull(diagnostic.rawProviderResponse);
    object["providerResponseStatus"] = jsonIntOrNull(diagnostic.gatewayResponseStatus);
    object["llmStage"] = jsonTextOrNull(diagnostic.llmStage);
    object["languageModel"] = jsonTextOrNull(diagnostic.languageModel);
    object["requestId"] = toJsonText(diagnostic.requestId);
    return object;
}

Future<void> FileTutorReplyFailureDiagnosticStore::save(const TutorReplyFailureDiagnostic& diagnostic) {
    return writer_.writeJson(toJson(diagnostic));
}

ReportingTutorReplyFailureDiagnosticStore::ReportingTutorReplyFailureDiagnosticStore(
    std::shared_ptr<TutorReplyFailureDiagnosticStore> fileStore, std::shared_ptr<QualityEventSink> qualityEvents)
    : fileStore_(requireNonNull(std::move(fileStore), "fileStore")),
      qualityEvents_(requireNonNull(std::move(qualityEvents), "qualityEvents")) {}

// Calls a static coroutine that takes its arguments by value. The coroutine frame then owns both
// stores and the diagnostic, so the work can finish even if this object or the caller's diagnostic
// is gone by then.
Future<void> ReportingTutorReplyFailureDiagnosticStore::save(const TutorReplyFailureDiagnostic& diagnostic) {
    return saveThenReport(fileStore_, qualityEvents_, diagnostic);
}

Future<void> ReportingTutorReplyFailureDiagnosticStore::saveThenReport(
    std::shared_ptr<TutorReplyFailureDiagnosticStore> fileStore, std::shared_ptr<QualityEventSink> qualityEvents,
    TutorReplyFailureDiagnostic diagnostic) {
    // A failed save rethrows here, which skips the report and fails the returned future.
    co_await fileStore->save(diagnostic);
    // Other events, such as attemptFailed, are saved but not reported, so an operation that
    // retries does not raise an event for each failed attempt.
    if (diagnostic.event == TutorReplyFailureEvent::retriesExhausted) {
        qualityEvents->report(
            QualityEvent(QualityEventKind::tutorReplyFailure, tutorReplyFailureClassName(diagnostic.failureClass)));
    }
}

}  // namespace quorbel
