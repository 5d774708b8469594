#include "host/bridges/speech_conflict_recovery_diagnostics.h"

#include "foundation/files/application_data_directory.h"
#include "foundation/files/diagnostic_writes.h"
#include "foundation/files/file_operations.h"

#include <QDir>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <mutex>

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

// The newest document not yet taken by the write queued on the diagnostic thread, if one is queued.
struct SpeechConflictRecoveryDiagnostics::PendingWrite {
    std::mutex lock;
    std::optional<QByteArray> document;
};

SpeechConflictRecoveryDiagnostics::SpeechConflictRecoveryDiagnostics(std::optional<QString> productionPath,
                                                                     std::optional<QString> observerPath)
    : productionPath_(std::move(productionPath)),
      observerPath_(std::move(observerPath)),
      pending_(std::make_shared<PendingWrite>()) {}

void SpeechConflictRecoveryDiagnostics::retain(std::vector<Record>& records, Record record) {
    records.push_back(std::move(record));
    if (records.size() > retainedRecords) {
        records.erase(records.begin(), records.end() - static_cast<std::ptrdiff_t>(retainedRecords));
    }
}

namespace {

void writeTo(const QString& path, const QByteArray& bytes) {
    try {
        createDirectories(QFileInfo(path).absolutePath());
        replaceDiagnosticFile(path, bytes);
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
    if (!productionPath_ && !observerPath_) {
        return;
    }
    {
        std::lock_guard guard(pending_->lock);
        const bool queued = pending_->document.has_value();
        pending_->document = QByteArray::fromStdString(document.dump());
        if (queued) {
            return;  // the write waiting on the diagnostic thread takes this newer document
        }
    }
    DiagnosticWriteQueue::shared()
        .run<void>([pending = pending_, production = productionPath_, observer = observerPath_]() {
            QByteArray bytes;
            {
                std::lock_guard guard(pending->lock);
                bytes = std::move(*pending->document);
                pending->document.reset();
            }
            if (production) {
                writeTo(*production, bytes);
            }
            if (observer) {
                writeTo(*observer, bytes);
            }
        })
        .ignore();
}

}  // namespace quorbel
