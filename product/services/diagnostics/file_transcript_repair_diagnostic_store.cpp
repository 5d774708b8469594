/*
 * Sends both finished-turn diagnostics and failed attempts through one journal, so their lines
 * share a single file and rotation limit, and a failed append reaches the caller through the
 * returned future.
 */
#include "product/services/diagnostics/file_transcript_repair_diagnostic_store.h"

namespace quorbel {

FileTranscriptRepairDiagnosticStore::FileTranscriptRepairDiagnosticStore(QString path) : journal_(std::move(path)) {}

Future<void> FileTranscriptRepairDiagnosticStore::save(const TranscriptRepairDiagnostic& diagnostic) {
    return journal_.append(diagnostic.toJson());
}

Future<void> FileTranscriptRepairDiagnosticStore::saveAttempt(const LlmAttemptRecord& record) {
    return journal_.append(llmAttemptJournalLine(record));
}

}  // namespace quorbel
