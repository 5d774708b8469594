#include "host/bridges/speech_conflict_recovery_diagnostics.h"

#include "foundation/files/application_data_directory.h"
#include "foundation/files/file_operations.h"

#include <QDir>
#include <QFileInfo>

#include <nlohmann/json.hpp>

namespace quorbel {

const QString SpeechConflictRecoveryDiagnostics::fileName = QStringLiteral("speech-conflict-recovery.json");
const QString SpeechConflictRecoveryDiagnostics::conflictCode =
    QStringLiteral("speech_native_error.kAFAssistantErrorDomain.1100");

std::optional<QString> SpeechConflictRecoveryDiagnostics::productionPath() {
    try {
        return QDir(applicationDataDirectory()).filePath(fileName);
    } catch (...) {
        return std::nullopt;
    }
}

namespace {

void writeTo(const QString& path, const QByteArray& bytes) {
    try {
        createDirectories(QFileInfo(path).absolutePath());
        replaceFileAtomically(path, bytes);
    } catch (...) {
        // A diagnostic file never stands in the way of recognition.
    }
}

}  // namespace

void SpeechConflictRecoveryDiagnostics::write(const std::vector<Record>& records) const {
    nlohmann::json attempts = nlohmann::json::array();
    for (const Record& record : records) {
        nlohmann::json outcomes = nlohmann::json::array();
        for (const QString& outcome : record.outcomes) {
            outcomes.push_back(outcome.toStdString());
        }
        attempts.push_back({{"apple_code", conflictCode.toStdString()},
                            {"stage", "start"},
                            {"kind", record.kind.toStdString()},
                            {"outcomes", std::move(outcomes)},
                            {"events", {"cancel", "wait_1s", "start"}}});
    }
    const nlohmann::json document{{"kind", "speech_conflict_recovery"}, {"attempts", std::move(attempts)}};
    const QByteArray bytes = QByteArray::fromStdString(document.dump());
    if (productionPath_) {
        writeTo(*productionPath_, bytes);
    }
    if (observerPath_) {
        writeTo(*observerPath_, bytes);
    }
}

}  // namespace quorbel
