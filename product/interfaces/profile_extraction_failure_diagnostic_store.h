#pragma once

#include "foundation/async/future.h"
#include "product/language_model/llm_attempt_record.h"

#include <QString>

#include <optional>

namespace quorbel {

// The profile fields that the language model reads out of a learner's answer.
enum class ProfileExtractionField {
    name,
};

// "name".
inline QString profileExtractionFieldName(ProfileExtractionField) {
    return QStringLiteral("name");
}

// The evidence of accepted profile extractions (kept in memory for the run) and the diagnostic of
// the last rejected or failed one. Saves pass their failures to the caller.
class ProfileExtractionFailureDiagnosticStore {
public:
    virtual ~ProfileExtractionFailureDiagnosticStore() = default;

    // Keeps the evidence of an accepted extraction under its input text, replacing earlier evidence.
    virtual void recordAccepted(ProfileExtractionField field, std::optional<int> gatewayResponseStatus,
                                const QString& input, std::optional<QString> llmStage, QString rawModelResponse,
                                std::optional<QString> rawProviderResponse, std::optional<QString> requestId) = 0;

    virtual std::optional<QString> rawModelResponseFor(ProfileExtractionField field, const QString& input) const = 0;
    virtual std::optional<QString> rawProviderResponseFor(ProfileExtractionField field,
                                                          const QString& input) const = 0;
    virtual std::optional<int> gatewayResponseStatusFor(ProfileExtractionField field, const QString& input) const = 0;
    virtual std::optional<QString> llmStageFor(ProfileExtractionField field, const QString& input) const = 0;

    // Writes the diagnostic of a rejected or failed extraction (or of a failed profile save).
    virtual Future<void> save(ProfileExtractionField field, std::optional<int> gatewayResponseStatus,
                              const QString& input, std::optional<QString> llmStage,
                              std::optional<QString> rawModelResponse, std::optional<QString> rawProviderResponse,
                              const QString& reason, std::optional<QString> requestId = std::nullopt) = 0;
    // Writes the diagnostic of one failed extraction attempt.
    virtual Future<void> saveAttempt(ProfileExtractionField field, const QString& input,
                                     const LlmAttemptRecord& record) = 0;
};

}  // namespace quorbel
