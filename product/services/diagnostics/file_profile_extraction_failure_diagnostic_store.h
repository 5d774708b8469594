#pragma once

#include "product/interfaces/profile_extraction_failure_diagnostic_store.h"
#include "product/services/diagnostics/single_object_file_writer.h"

#include <QHash>
#include <QString>

#include <map>

namespace quorbel {

// The evidence of every accepted profile extraction, kept in memory for the run, and the single
// diagnostic file "profile-extraction-failure-diagnostic.json" that holds the last rejected or
// failed extraction, the last failed attempt, or a profile save that failed after an accepted
// extraction. Nothing reads the file back.
//
// The file is one JSON object with every key present: "field", "input", "rawModelResponse",
// "reason", "rawProviderResponse", "gatewayResponseStatus", "llmStage", "requestId"; the attempt
// form adds "operationId", "attempt" and "maxAttempts" and has a null "rawModelResponse".
class FileProfileExtractionFailureDiagnosticStore final : public ProfileExtractionFailureDiagnosticStore {
public:
    static inline const QString kFileName = QStringLiteral("profile-extraction-failure-diagnostic.json");

    explicit FileProfileExtractionFailureDiagnosticStore(
        QString path, SingleObjectFileWriter::ReplaceStep replaceStep = SingleObjectFileWriter::atomicReplaceStep());

    const QString& path() const { return writer_.path(); }

    void recordAccepted(ProfileExtractionField field, std::optional<int> gatewayResponseStatus, const QString& input,
                        std::optional<QString> llmStage, QString rawModelResponse,
                        std::optional<QString> rawProviderResponse, std::optional<QString> requestId) override;

    std::optional<QString> rawModelResponseFor(ProfileExtractionField field, const QString& input) const override;
    std::optional<QString> rawProviderResponseFor(ProfileExtractionField field, const QString& input) const override;
    std::optional<int> gatewayResponseStatusFor(ProfileExtractionField field, const QString& input) const override;
    std::optional<QString> llmStageFor(ProfileExtractionField field, const QString& input) const override;

    Future<void> save(ProfileExtractionField field, std::optional<int> gatewayResponseStatus, const QString& input,
                      std::optional<QString> llmStage, std::optional<QString> rawModelResponse,
                      std::optional<QString> rawProviderResponse, const QString& reason,
                      std::optional<QString> requestId = std::nullopt) override;
    Future<void> saveAttempt(ProfileExtractionField field, const QString& input,
                             const LlmAttemptRecord& record) override;

private:
    // What an accepted extraction rested on.
    struct Evidence {
        QString rawModelResponse;
        std::optional<QString> rawProviderResponse;
        std::optional<int> gatewayResponseStatus;
        std::optional<QString> llmStage;
        std::optional<QString> requestId;
    };

    const Evidence* evidenceFor(ProfileExtractionField field, const QString& input) const;

    SingleObjectFileWriter writer_;
    // One entry per distinct accepted input text, for the whole run.
    std::map<ProfileExtractionField, QHash<QString, Evidence>> accepted_;
};

}  // namespace quorbel
