/*
 * Records the steps of speech output as JSON objects in a bounded event file. production() picks
 * the path and record() builds one entry a call; the file object does the keeping and writing.
 * Without a diagnostic folder file_ stays empty and record() returns at once, so callers need no
 * check of their own.
 */
#include "host/bridges/speech_synthesis_trace.h"

#include "foundation/async/scheduler.h"
#include "foundation/files/diagnostic_writes.h"
#include "host/bridges/diagnostic_data_folder.h"

#include <QDir>

#include <nlohmann/json.hpp>

#include <chrono>

namespace quorbel {

const QString SpeechSynthesisTrace::fileName = QStringLiteral("speech-synthesis-trace.json");
const QString SpeechSynthesisTrace::schema = QStringLiteral("speech-synthesis-trace-v1");

std::shared_ptr<SpeechSynthesisTrace> SpeechSynthesisTrace::production() {
    const auto folder = diagnosticDataFolder();
    if (!folder) {
        return std::make_shared<SpeechSynthesisTrace>(std::nullopt);
    }
    return std::make_shared<SpeechSynthesisTrace>(QDir(*folder).filePath(fileName));
}

SpeechSynthesisTrace::SpeechSynthesisTrace(std::optional<QString> outputPath) : outputPath_(std::move(outputPath)) {
    if (outputPath_) {
        file_.emplace(*outputPath_, schema, capacity);
    }
}

SpeechSynthesisTrace::~SpeechSynthesisTrace() = default;

void SpeechSynthesisTrace::record(const QString& event, const std::optional<QString>& operationId,
                                  std::optional<int> partIndex) {
    if (!file_) {
        return;
    }
    // std::map keys: every object comes out with its keys sorted.
    nlohmann::json entry = nlohmann::json::object();
    entry["event"] = event.toStdString();
    // The monotonic clock counts from the machine's start.
    entry["monotonic_ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
    // Wall-clock time can jump when the clock is set; gaps between events are to be measured with
    // monotonic_ms.
    entry["timestamp"] = Scheduler::current().now().toUTC().toString(Qt::ISODate).toStdString();
    // An id that was not given leaves its key out; no null is written.
    if (operationId) {
        entry["operation_id"] = operationId->toStdString();
    }
    if (partIndex) {
        entry["part_index"] = *partIndex;
    }
    file_->add(std::move(entry));
}

void SpeechSynthesisTrace::flush() {
    // Waits on the shared queue, not on this file alone.
    DiagnosticWriteQueue::shared().waitUntilWritten();
}

}  // namespace quorbel
