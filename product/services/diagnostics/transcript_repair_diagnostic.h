#pragma once

#include "foundation/json/json.h"
#include "product/language_model/llm_attempt_record.h"
#include "product/language_model/paragraph_split.h"
#include "product/language_model/transcript_repair.h"

#include <QString>

#include <optional>

namespace quorbel {

// How the paragraph split of a finished spoken turn went, as the transcript journal records it.
// (Records here have constructors rather than being aggregates: see
// scripts/check_co_await_operands.py.)
struct ParagraphSplitDiagnostic {
    ParagraphSplitDiagnostic(QString status, std::optional<QString> errorCode,
                             std::optional<TranscriptRepairProviderTrace> providerTrace, int paragraphBreaks,
                             int sentenceEndsInserted);

    // The result's status name, reason code, trace and counts.
    static ParagraphSplitDiagnostic fromResult(const ParagraphSplitResult& result);

    // "status", "errorCode", "stage", "requestId", "gatewayStatus", "rawProviderResponse" (the last
    // four null without a trace), "paragraphBreaks", "sentenceEndsInserted".
    Json toJson() const;

    // "applied", "unchanged" or "failed".
    QString status;
    std::optional<QString> errorCode;
    std::optional<TranscriptRepairProviderTrace> providerTrace;
    int paragraphBreaks = 0;
    int sentenceEndsInserted = 0;
};

// One finished spoken turn: what the recognizer heard, what the repair made of it and how the
// paragraph split went.
struct TranscriptRepairDiagnostic {
    // The version of the repair prompt and filter that produced the turn.
    static inline const QString kPromptVersion = QStringLiteral("transcript_repair_r2_f2");

    TranscriptRepairDiagnostic(QString finalizationId, QString rawTranscript,
                               std::optional<QString> previousTutorContext, TranscriptRepairResult repair,
                               std::optional<ParagraphSplitDiagnostic> paragraphSplit);

    // "finalizationId", "rawTranscript", "previousTutorContext", "displayTranscript",
    // "promptVersion", "status", "differenceClass", "errorCode", "stage", "requestId",
    // "gatewayStatus", "rawProviderResponse", "filterReverts", and "paragraphSplit" only when a
    // split ran.
    Json toJson() const;

    QString finalizationId;
    // The raw transcript as cut to the learner message limit.
    QString rawTranscript;
    std::optional<QString> previousTutorContext;
    TranscriptRepairResult repair;
    // None when the turn was too short to split.
    std::optional<ParagraphSplitDiagnostic> paragraphSplit;
};

// The journal line of a failed language-model attempt: "kind" ("llm_attempt"), "operationId",
// "operation", "attempt", "maxAttempts", "stage", "requestId", "errorCode", "gatewayStatus",
// "parseResult", "rawProviderResponse", "startedAt" (local date and time, ISO 8601, without an
// offset), "durationMs".
Json llmAttemptJournalLine(const LlmAttemptRecord& record);

// The attempt's start as the diagnostics write it: "yyyy-MM-ddTHH:mm:ss.zzz" in its own time zone.
QString localIsoDateTime(const QDateTime& dateTime);

}  // namespace quorbel
