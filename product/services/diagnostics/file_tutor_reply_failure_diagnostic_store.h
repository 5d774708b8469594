#pragma once

#include "product/interfaces/quality_event_sink.h"
#include "product/interfaces/tutor_reply_failure_diagnostic_store.h"
#include "product/services/diagnostics/single_object_file_writer.h"

#include <memory>

namespace quorbel {

// The file "tutor-reply-failure-diagnostic.json": always one JSON object, the latest diagnostic,
// with the keys "event", "conversationId", "failureClass", "failureStage", "failureCode",
// "attemptsPerformed", "gatewayCalls", "durationMs", "gatewayResponseStatus", "rawInitialResponse",
// "repairInstructionSent", "rawRepairResponse", "rawProviderResponse", "providerResponseStatus"
// (the gateway status again), "llmStage", "languageModel", "requestId", in this order; absent
// values are null. Saves that overlap (a dialect detection beside a tutor reply) are written one
// after the other, the last one asked for ending in the file. Nothing reads the file back.
class FileTutorReplyFailureDiagnosticStore final : public TutorReplyFailureDiagnosticStore {
public:
    static inline const QString kFileName = QStringLiteral("tutor-reply-failure-diagnostic.json");

    explicit FileTutorReplyFailureDiagnosticStore(
        QString path, SingleObjectFileWriter::ReplaceStep replaceStep = SingleObjectFileWriter::atomicReplaceStep());

    const QString& path() const { return writer_.path(); }

    // Fails with the folder's, the write's or the rename's failure.
    Future<void> save(const TutorReplyFailureDiagnostic& diagnostic) override;

    // The object the file holds for a diagnostic.
    static Json toJson(const TutorReplyFailureDiagnostic& diagnostic);

private:
    SingleObjectFileWriter writer_;
};

// The store the conversation writes through: saves to the file, then reports every final
// failure (retriesExhausted) as a quality event named after its class, without waiting for it.
// A failed save fails the call and reports nothing.
class ReportingTutorReplyFailureDiagnosticStore final : public TutorReplyFailureDiagnosticStore {
public:
    ReportingTutorReplyFailureDiagnosticStore(std::shared_ptr<TutorReplyFailureDiagnosticStore> fileStore,
                                              std::shared_ptr<QualityEventSink> qualityEvents);

    Future<void> save(const TutorReplyFailureDiagnostic& diagnostic) override;

private:
    static Future<void> saveThenReport(std::shared_ptr<TutorReplyFailureDiagnosticStore> fileStore,
                                       std::shared_ptr<QualityEventSink> qualityEvents,
                                       TutorReplyFailureDiagnostic diagnostic);

    std::shared_ptr<TutorReplyFailureDiagnosticStore> fileStore_;
    std::shared_ptr<QualityEventSink> qualityEvents_;
};

}  // namespace quorbel
