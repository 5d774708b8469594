/*
 * Turns the attempts it is handed into one JSON document and gives the same bytes to up to two
 * files, the production one and an observer's. It keeps no records: the caller owns the list, adds
 * to it through retain and passes it whole to write.
 */
#include "host/bridges/speech_conflict_recovery_diagnostics.h"

#include "foundation/files/application_data_directory.h"
#include "foundation/files/diagnostic_writes.h"

#include <QDir>

#include <nlohmann/json.hpp>

namespace quorbel {

const QString SpeechConflictRecoveryDiagnostics::fileName = QStringLiteral("speech-conflict-recovery.json");
// The bridge compares failure codes with this exact text to decide on an automatic restart.
const QString SpeechConflictRecoveryDiagnostics::conflictCode =
    QStringLiteral("speech_native_error.kAFAssistantErrorDomain.1100");

std::optional<QString> SpeechConflictRecoveryDiagnostics::productionPath() {
    try {
        return QDir(applicationDataDirectory()).filePath(fileName);
    } catch (...) {
        return std::nullopt;
    }
}

SpeechConflictRecoveryDiagnostics::SpeechConflictRecoveryDiagnostics(std::optional<QString> productionPath,
                                                                     std::optional<QString> observerPath)
    : observerPath_(std::move(observerPath)) {
    if (productionPath) {
        production_.emplace(std::move(*productionPath));
    }
    if (observerPath_) {
        // Copied, not moved, because observerPath() still returns the member.
        observer_.emplace(*observerPath_);
    }
}

void SpeechConflictRecoveryDiagnostics::retain(std::vector<Record>& records, Record record) {
    records.push_back(std::move(record));
    // At 51 records the erase runs from begin to end - 50 and removes just the oldest.
    if (records.size() > retainedRecords) {
        records.erase(records.begin(), records.end() - static_cast<std::ptrdiff_t>(retainedRecords));
    }
}

void SpeechConflictRecoveryDiagnostics::write(const std::vector<Record>& records) const {
    if (!production_ && !observer_) {
        return;
    }
    nlohmann::json attempts = nlohmann::json::array();
    for (const Record& record : records) {
        nlohmann::json outcomes = nlohmann::json::array();
        for (const QString& outcome : record.outcomes) {
            outcomes.push_back(outcome.toStdString());
        }
        // Each inner pair starts with a string, so the library builds an object; the three events
        // are no such pairs and become an array.
        attempts.push_back({{"apple_code", conflictCode.toStdString()},
                            {"stage", "start"},
                            {"kind", record.kind.toStdString()},
                            {"outcomes", std::move(outcomes)},
                            {"events", {"cancel", "wait_1s", "start"}}});
    }
    const nlohmann::json document{{"kind", "speech_conflict_recovery"}, {"attempts", std::move(attempts)}};
    const QByteArray bytes = QByteArray::fromStdString(document.dump());
    if (production_) {
        production_->write(bytes);
    }
    if (observer_) {
        observer_->write(bytes);
    }
}

}  // namespace quorbel
