/*
 * Turns a recognition failure into a line of JSON, appends it to a journal and reports its kind as
 * a quality event. The two stores share one interface and are chained: the reporting store passes
 * the diagnostic to the store it wraps, waits for it, and only then sends the event.
 */
#include "product/services/speech_input/speech_recognition_failure_diagnostics.h"

#include "foundation/files/application_data_directory.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/file_write_queue.h"
#include "foundation/json/json.h"
#include "product/models/speech_recognition_values.h"

#include <QDir>
#include <QFileInfo>

namespace quorbel {

const QString FileSpeechRecognitionFailureDiagnosticStore::fileName =
    QStringLiteral("speech-recognition-failure-diagnostic.jsonl");

SpeechRecognitionFailureDiagnostic SpeechRecognitionFailureDiagnostic::fromCapabilityFailure(
    const ExternalCapabilityFailure& failure, const QString& stage) {
    SpeechRecognitionFailureDiagnostic diagnostic;
    diagnostic.failure = SpeechRecognitionFailure::fromNativeCode(failure.code(), stage);
    // Only the derived failure carries an attempt number. For any other capability failure the
    // cast gives null, attempt stays unset and toJsonLine() leaves the key out.
    if (const auto* attemptFailure = dynamic_cast<const SpeechRecognitionAttemptFailure*>(&failure)) {
        diagnostic.attempt = attemptFailure->attempt();
    }
    return diagnostic;
}

QByteArray SpeechRecognitionFailureDiagnostic::toJsonLine() const {
    Json line = Json::object();
    line["domain"] = toJsonText(failure.domain);
    line["code"] = failure.code;
    line["stage"] = toJsonText(failure.stage);
    line["variant"] = toJsonText(speechRecognitionFailureKindName(failure.kind));
    // An unset value leaves its key out instead of writing null, while a set value of 0 is still
    // written.
    if (failure.reason) {
        line["reason"] = toJsonText(*failure.reason);
    }
    if (waited) {
        line["waited_ms"] = static_cast<std::int64_t>(waited->count());
    }
    if (attempt) {
        line["attempt"] = *attempt;
    }
    return writeJsonBytes(line);
}

std::shared_ptr<FileSpeechRecognitionFailureDiagnosticStore> FileSpeechRecognitionFailureDiagnosticStore::production() {
    return std::make_shared<FileSpeechRecognitionFailureDiagnosticStore>(
        QDir(applicationDataDirectory()).filePath(fileName));
}

Future<void> FileSpeechRecognitionFailureDiagnosticStore::save(SpeechRecognitionFailureDiagnostic diagnostic) {
    return appendLineAsync(path_, diagnostic.toJsonLine(), JournalAppend{.createFolder = true});
}

Future<void> ReportingSpeechRecognitionFailureDiagnosticStore::save(SpeechRecognitionFailureDiagnostic diagnostic) {
    // Taken out before the diagnostic is moved into the wrapped store, as its contents must not be
    // relied on after that.
    const QString kind = speechRecognitionFailureKindName(diagnostic.failure.kind);
    Future<void> saving = file_->save(std::move(diagnostic));
    // A failed save is rethrown by this co_await, which is what keeps the event below from being
    // sent.
    co_await saving;
    qualityEvents_->report(QualityEvent(QualityEventKind::speechRecognitionFailure, kind));
}

}  // namespace quorbel
