#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quorbel {

// The diagnostic file speech-conflict-recovery.json: every start failure of speech recognition
// that reached the recognizer or the audio input in this run, and every automatic restart after
// a start refused because recognition was in use elsewhere. One compact JSON document
// {"kind": "speech_conflict_recovery", "attempts": [...]}, rewritten whole and atomically at every
// new record; each record is {"apple_code", "stage": "start", "kind": "automatic" or "manual",
// "outcomes": [...], "events": ["cancel", "wait_1s", "start"]}. Also written to an observer path
// when one is given (the scripted launch modes read it there). Every failure is ignored.
class SpeechConflictRecoveryDiagnostics {
public:
    static const QString fileName;
    static const QString conflictCode;

    struct Record {
        QString kind;
        QStringList outcomes;
    };

    // The file in the application's data folder; none when there is no such folder.
    static std::optional<QString> productionPath();

    SpeechConflictRecoveryDiagnostics(std::optional<QString> productionPath, std::optional<QString> observerPath)
        : productionPath_(std::move(productionPath)), observerPath_(std::move(observerPath)) {}

    // Writes the whole list, synchronously, to each path.
    void write(const std::vector<Record>& records) const;

    const std::optional<QString>& observerPath() const { return observerPath_; }

private:
    std::optional<QString> productionPath_;
    std::optional<QString> observerPath_;
};

}  // namespace quorbel
