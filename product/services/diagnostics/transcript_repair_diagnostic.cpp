/*
 * Builds the JSON objects that record a finished spoken turn and a failed language-model attempt.
 * For a turn, fromResult reduces the split's result to a small record, the turn's constructor
 * takes it along with the repair, and toJson nests the split's object inside the turn's. Both
 * objects get the same trace keys from addTrace, one set per level, so the repair's trace and the
 * split's never overwrite each other. Attempts need none of these types: llmAttemptJournalLine
 * reads the attempt record directly. Nothing here writes to disk or keeps state between calls.
 */
#include "product/services/diagnostics/transcript_repair_diagnostic.h"

#include "product/services/diagnostics/diagnostic_json.h"

#include <QDateTime>

namespace quorbel {

namespace {

// "stage", "requestId", "gatewayStatus", "rawProviderResponse" of a trace, each null without one.
void addTrace(Json& object, const std::optional<TranscriptRepairProviderTrace>& trace) {
    // Each line tests the trace before reading through it, and gives the missing case as Json() so
    // that both arms of the conditional have one type.
    object["stage"] = trace ? Json(toJsonText(trace->stage)) : Json();
    object["requestId"] = trace ? jsonTextOrNull(trace->requestId) : Json();
    object["gatewayStatus"] = trace ? jsonIntOrNull(trace->gatewayStatus) : Json();
    object["rawProviderResponse"] = trace ? jsonTextOrNull(trace->rawProviderResponse) : Json();
}

}  // namespace

ParagraphSplitDiagnostic::ParagraphSplitDiagnostic(QString status, std::optional<QString> errorCode,
                                                   std::optional<TranscriptRepairProviderTrace> providerTrace,
                                                   int paragraphBreaks, int sentenceEndsInserted)
    : status(std::move(status)),
      errorCode(std::move(errorCode)),
      providerTrace(std::move(providerTrace)),
      paragraphBreaks(paragraphBreaks),
      sentenceEndsInserted(sentenceEndsInserted) {}

ParagraphSplitDiagnostic ParagraphSplitDiagnostic::fromResult(const ParagraphSplitResult& result) {
    // The split's reasonCode is stored as errorCode whatever the status is, so a reason does not
    // by itself mean that the split failed.
    return ParagraphSplitDiagnostic(paragraphSplitStatusName(result.status), result.reasonCode, result.providerTrace,
                                    result.paragraphBreaks, result.sentenceEndsInserted);
}

Json ParagraphSplitDiagnostic::toJson() const {
    Json object = Json::object();
    object["status"] = toJsonText(status);
    object["errorCode"] = jsonTextOrNull(errorCode);
    addTrace(object, providerTrace);
    object["paragraphBreaks"] = paragraphBreaks;
    object["sentenceEndsInserted"] = sentenceEndsInserted;
    return object;
}

TranscriptRepairDiagnostic::TranscriptRepairDiagnostic(QString finalizationId, QString rawTranscript,
                                                       std::optional<QString> previousTutorContext,
                                                       TranscriptRepairResult repair,
                                                       std::optional<ParagraphSplitDiagnostic> paragraphSplit)
    : finalizationId(std::move(finalizationId)),
      rawTranscript(std::move(rawTranscript)),
      previousTutorContext(std::move(previousTutorContext)),
      repair(std::move(repair)),
      paragraphSplit(std::move(paragraphSplit)) {}

Json TranscriptRepairDiagnostic::toJson() const {
    Json object = Json::object();
    object["finalizationId"] = toJsonText(finalizationId);
    object["rawTranscript"] = toJsonText(rawTranscript);
    object["previousTutorContext"] = jsonTextOrNull(previousTutorContext);
    object["displayTranscript"] = toJsonText(repair.displayTranscript);
    object["promptVersion"] = toJsonText(kPromptVersion);
    object["status"] = toJsonText(transcriptRepairStatusName(repair.status));
    object["differenceClass"] = toJsonText(transcriptRepairDifferenceClassName(repair.differenceClass));
    object["errorCode"] = jsonTextOrNull(repair.errorCode);
    addTrace(object, repair.providerTrace);
    // Starting from an explicit array makes a turn without reversions write [] and not null. The
    // order of the reversions is kept.
    Json reverts = Json::array();
    for (const TranscriptRepairReversion& reversion : repair.reversions) {
        reverts.push_back(reversion.toJson());
    }
    object["filterReverts"] = std::move(reverts);
    // A turn without a split has no such key at all, unlike the null fields above, so a reader
    // must test for its presence.
    if (paragraphSplit) {
        object["paragraphSplit"] = paragraphSplit->toJson();
    }
    return object;
}

QString localIsoDateTime(const QDateTime& dateTime) {
    // The quotes mark T as a literal letter in Qt's format and do not appear in the text. zzz pads
    // to three digits, so 7 ms is written .007. No time zone conversion takes place, so texts from
    // different zones do not sort by moment.
    return dateTime.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
}

Json llmAttemptJournalLine(const LlmAttemptRecord& record) {
    Json object = Json::object();
    // Marks the line as an attempt; TranscriptRepairDiagnostic::toJson sets no "kind".
    object["kind"] = "llm_attempt";
    object["operationId"] = toJsonText(record.operationId());
    object["operation"] = toJsonText(record.operation());
    object["attempt"] = record.attempt();
    object["maxAttempts"] = record.maxAttempts();
    object["stage"] = toJsonText(record.stage());
    object["requestId"] = jsonTextOrNull(record.requestId());
    object["errorCode"] = jsonTextOrNull(record.errorCode());
    object["gatewayStatus"] = jsonIntOrNull(record.gatewayStatus());
    object["parseResult"] = toJsonText(record.parseResult());
    object["rawProviderResponse"] = jsonTextOrNull(record.rawProviderResponse());
    object["startedAt"] = toJsonText(localIsoDateTime(record.startedAt()));
    object["durationMs"] = record.durationMs();
    return object;
}

}  // namespace quorbel
