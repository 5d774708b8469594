#pragma once

#include "product/language_model/transcript_repair_filter.h"

#include <QString>

#include <optional>
#include <vector>

namespace quorbel {

// One finished speech input to repair. It has a constructor on purpose (see
// scripts/check_co_await_operands.py): a request is typically made right where the repair is awaited.
struct TranscriptRepairRequest {
    TranscriptRepairRequest(QString rawTranscript, QString finalizationId,
                            std::optional<QString> previousTutorContext = std::nullopt)
        : rawTranscript(std::move(rawTranscript)),
          finalizationId(std::move(finalizationId)),
          previousTutorContext(std::move(previousTutorContext)) {}

    // The recognizer's final transcript.
    QString rawTranscript;
    // The caller's id of this speech input ("stt-" and a counter); only carried to diagnostics.
    QString finalizationId;
    // The tutor's last message, which helps the model read the utterance.
    std::optional<QString> previousTutorContext;
};

enum class TranscriptRepairStatus {
    applied,
    fallbackRaw,
};

// How the displayed text differs from the raw one.
enum class TranscriptRepairDifferenceClass {
    none,
    formattingOnly,
    wordSequenceChanged,
    processingFailed,
};

// "applied" or "fallbackRaw".
QString transcriptRepairStatusName(TranscriptRepairStatus status);
// "none", "formattingOnly", "wordSequenceChanged" or "processingFailed".
QString transcriptRepairDifferenceClassName(TranscriptRepairDifferenceClass differenceClass);

// Where a transcript step's answer came from; the paragraph split uses the same record.
struct TranscriptRepairProviderTrace {
    QString stage;
    std::optional<QString> requestId;
    std::optional<int> gatewayStatus;
    std::optional<QString> rawProviderResponse;

    bool operator==(const TranscriptRepairProviderTrace&) const = default;
};

struct TranscriptRepairResult {
    // The text to show and send.
    QString displayTranscript;
    TranscriptRepairDifferenceClass differenceClass = TranscriptRepairDifferenceClass::none;
    TranscriptRepairStatus status = TranscriptRepairStatus::applied;
    std::optional<QString> errorCode;
    std::optional<TranscriptRepairProviderTrace> providerTrace;
    // The model's edits that the filter took back.
    std::vector<TranscriptRepairReversion> reversions;
};

// Whether two texts hold the same words in the same order, ignoring case, punctuation and white
// space: words are runs of letters and digits with at most one inner apostrophe part ("don't").
bool sameTranscriptWords(const QString& a, const QString& b);

}  // namespace quorbel
