#pragma once

#include "foundation/files/diagnostic_writes.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace quorbel {

// The diagnostic file speech-conflict-recovery.json: every start failure of speech recognition
// that reached the recognizer or the audio input in this run, and every automatic restart after
// a start refused because recognition was in use elsewhere. One compact JSON document
// {"kind": "speech_conflict_recovery", "attempts": [...]}, rewritten whole (replaceDiagnosticFile)
// at every new record; each record is {"apple_code", "stage": "start", "kind": "automatic" or
// "manual", "outcomes": [...], "events": ["cancel", "wait_1s", "start"]}. Also written to an
// observer path when one is given (the scripted launch modes read it there). Every failure is
// ignored.
//
// The list is bounded (the newest `retainedRecords`; the owner keeps no more) and written on the
// diagnostic thread (LatestDiagnosticFile), never on the loop: writes asked for while one waits
// there are folded into it, so a burst of failures costs one write of the newest document.
class SpeechConflictRecoveryDiagnostics {
public:
    static const QString fileName;
    static const QString conflictCode;
    static constexpr std::size_t retainedRecords = 50;

    struct Record {
        QString kind;
        QStringList outcomes;
    };

    // The file in the application's data folder; none when there is no such folder.
    static std::optional<QString> productionPath();

    SpeechConflictRecoveryDiagnostics(std::optional<QString> productionPath, std::optional<QString> observerPath);

    // Adds `record` to `records`, dropping the oldest past `retainedRecords`.
    static void retain(std::vector<Record>& records, Record record);

    // Writes the whole list to each path, on the diagnostic thread (see above).
    void write(const std::vector<Record>& records) const;

    const std::optional<QString>& observerPath() const { return observerPath_; }

private:
    std::optional<QString> observerPath_;
    std::optional<LatestDiagnosticFile> production_;
    std::optional<LatestDiagnosticFile> observer_;
};

}  // namespace quorbel
