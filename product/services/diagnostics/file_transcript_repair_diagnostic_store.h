#pragma once

#include "product/services/diagnostics/diagnostic_journal.h"
#include "product/services/diagnostics/transcript_repair_diagnostic_store.h"

namespace quorbel {

// The journal "transcript-repair-diagnostic.jsonl": one line per finished spoken turn and one per
// failed attempt of transcript repair or paragraph split, interleaved as they come. Write-only.
class FileTranscriptRepairDiagnosticStore final : public TranscriptRepairDiagnosticStore {
public:
    static inline const QString kFileName = QStringLiteral("transcript-repair-diagnostic.jsonl");

    explicit FileTranscriptRepairDiagnosticStore(QString path);

    const QString& path() const { return journal_.path(); }

    Future<void> save(const TranscriptRepairDiagnostic& diagnostic) override;
    Future<void> saveAttempt(const LlmAttemptRecord& record) override;

private:
    DiagnosticJournal journal_;
};

}  // namespace quorbel
