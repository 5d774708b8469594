/*
 * Keeps accepted extractions in memory, looked up by field and exact input text, and writes
 * failures as one JSON object that replaces the previous one. The two sides do not feed each
 * other: saving never consults the accepted entries, so a caller who wants that evidence in the
 * file reads it through the getters and passes it to the save. Both kinds of save build their
 * object through the same helper, which keeps the shared keys identical. The writer decides when
 * the file is replaced, and its future is handed back unchanged.
 */
#include "product/services/diagnostics/file_profile_extraction_failure_diagnostic_store.h"

#include "product/services/diagnostics/diagnostic_json.h"

namespace quorbel {

namespace {

// Several neighbouring parameters share the type std::optional<QString>, and their order differs
// from that of save(), so swapped arguments would compile and put text under the wrong key. Absent
// values still get their key, holding null.
Json diagnosticObject(ProfileExtractionField field, const QString& input,
                      const std::optional<QString>& rawModelResponse, const std::optional<QString>& reason,
                      const std::optional<QString>& rawProviderResponse,
                      const std::optional<int>& gatewayResponseStatus, const std::optional<QString>& llmStage,
                      const std::optional<QString>& requestId) {
    Json object = Json::object();
    object["field"] = toJsonText(profileExtractionFieldName(field));
    object["input"] = toJsonText(input);
    object["rawModelResponse"] = jsonTextOrNull(rawModelResponse);
    object["reason"] = jsonTextOrNull(reason);
    object["rawProviderResponse"] = jsonTextOrNull(rawProviderResponse);
    object["gatewayResponseStatus"] = jsonIntOrNull(gatewayResponseStatus);
    object["llmStage"] = jsonTextOrNull(llmStage);
    object["requestId"] = jsonTextOrNull(requestId);
    return object;
}

}  // namespace

FileProfileExtractionFailureDiagnosticStore::FileProfileExtractionFailureDiagnosticStore(
    QString path, SingleObjectFileWriter::ReplaceStep replaceStep)
    : writer_(std::move(path), std::move(replaceStep)) {}

void FileProfileExtractionFailureDiagnosticStore::recordAccepted(ProfileExtractionField field,
                                                                 std::optional<int> gatewayResponseStatus,
                                                                 const QString& input, std::optional<QString> llmStage,
                                                                 QString rawModelResponse,
                                                                 std::optional<QString> rawProviderResponse,
                                                                 std::optional<QString> requestId) {
    // The first acceptance for a field creates its inner table. Accepting the same input again
    // replaces the whole earlier entry, including values that are now absent, so evidence from two
    // extractions is never mixed.
    accepted_[field].insert(input, Evidence{std::move(rawModelResponse), std::move(rawProviderResponse),
                                            gatewayResponseStatus, std::move(llmStage), std::move(requestId)});
}

const FileProfileExtractionFailureDiagnosticStore::Evidence* FileProfileExtractionFailureDiagnosticStore::evidenceFor(
    ProfileExtractionField field, const QString& input) const {
    // Uses find because operator[] would add an empty table for an unknown field and is not
    // available on a const map.
    const auto fieldEntries = accepted_.find(field);
    if (fieldEntries == accepted_.end()) {
        return nullptr;
    }
    const auto found = fieldEntries->second.constFind(input);
    return found == fieldEntries->second.constEnd() ? nullptr : &*found;
}

std::optional<QString> FileProfileExtractionFailureDiagnosticStore::rawModelResponseFor(ProfileExtractionField field,
                                                                                       const QString& input) const {
    const Evidence* evidence = evidenceFor(field, input);
    // The raw model response is mandatory in an entry, so nullopt here means that nothing was
    // accepted for this input.
    return evidence ? std::optional<QString>(evidence->rawModelResponse) : std::nullopt;
}

std::optional<QString> FileProfileExtractionFailureDiagnosticStore::rawProviderResponseFor(
    ProfileExtractionField field, const QString& input) const {
    const Evidence* evidence = evidenceFor(field, input);
    // Nullopt has two meanings here: no accepted entry, or an entry accepted without a provider
    // response. The status and stage getters below share this ambiguity.
    return evidence ? evidence->rawProviderResponse : std::nullopt;
}

std::optional<int> FileProfileExtractionFailureDiagnosticStore::gatewayResponseStatusFor(ProfileExtractionField field,
                                                                                        const QString& input) const {
    const Evidence* evidence = evidenceFor(field, input);
    return evidence ? evidence->gatewayResponseStatus : std::nullopt;
}

std::optional<QString> FileProfileExtractionFailureDiagnosticStore::llmStageFor(ProfileExtractionField field,
                                                                               const QString& input) const {
    const Evidence* evidence = evidenceFor(field, input);
    return evidence ? evidence->llmStage : std::nullopt;
}

Future<void> FileProfileExtractionFailureDiagnosticStore::save(ProfileExtractionField field,
                                                               std::optional<int> gatewayResponseStatus,
                                                               const QString& input, std::optional<QString> llmStage,
                                                               std::optional<QString> rawModelResponse,
                                                               std::optional<QString> rawProviderResponse,
                                                               const QString& reason,
                                                               std::optional<QString> requestId) {
    return writer_.writeJson(diagnosticObject(field, input, rawModelResponse, reason, rawProviderResponse,
                                              gatewayResponseStatus, llmStage, requestId));
}

Future<void> FileProfileExtractionFailureDiagnosticStore::saveAttempt(ProfileExtractionField field,
                                                                      const QString& input,
                                                                      const LlmAttemptRecord& record) {
    // The attempt's error code takes the place of the reason, and the raw model response is always
    // null. Because this goes through the same writer as save(), an attempt overwrites a saved
    // failure and the other way round.
    Json object = diagnosticObject(field, input, std::nullopt, record.errorCode(), record.rawProviderResponse(),
                                   record.gatewayStatus(), record.stage(), record.requestId());
    object["operationId"] = toJsonText(record.operationId());
    object["attempt"] = record.attempt();
    object["maxAttempts"] = record.maxAttempts();
    return writer_.writeJson(object);
}

}  // namespace quorbel
