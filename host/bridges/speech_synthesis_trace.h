#pragma once

#include "host/bridges/rolling_event_file.h"

#include <QString>

#include <memory>
#include <optional>

namespace quorbel {

// The last steps of speech output, for diagnosing slow or lost speech: the diagnostic file
// speech-synthesis-trace.json in the application's data folder, one JSON object
// {"events": [...], "schema": "speech-synthesis-trace-v1"} holding the newest 80 events, oldest
// first, written compactly with sorted keys. Each event has "event", "monotonic_ms" (milliseconds
// since the machine started), "timestamp" (UTC, "2025-03-14T09:26:53Z") and, when given,
// "operation_id" and "part_index". The file survives runs: the first event of a run is added to what
// it holds.
//
// Recording returns at once. The file is read once and then replaced on the diagnostic thread (see
// RollingEventFile): while a replacement runs, the events recorded meanwhile wait for the next one,
// which writes them all. Every failure is silent: an unreadable or malformed file is replaced by one
// that starts again, and a file that cannot be written is left as it is.
class SpeechSynthesisTrace {
public:
    static constexpr int capacity = 80;
    static const QString fileName;
    static const QString schema;

    // The trace in the application's data folder; one without a file when there is no such folder.
    static std::shared_ptr<SpeechSynthesisTrace> production();

    explicit SpeechSynthesisTrace(std::optional<QString> outputPath);
    ~SpeechSynthesisTrace();

    // Without a file, nothing happens. The times are those of this call (the scheduler's clock
    // for the timestamp).
    void record(const QString& event, const std::optional<QString>& operationId = std::nullopt,
                std::optional<int> partIndex = std::nullopt);
    // Waits until every event recorded so far is in the file (blocks: for tests and tools).
    void flush();

    const std::optional<QString>& outputPath() const { return outputPath_; }

private:
    std::optional<QString> outputPath_;
    std::optional<RollingEventFile> file_;
};

}  // namespace quorbel
