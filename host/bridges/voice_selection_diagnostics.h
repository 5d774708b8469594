#pragma once

#include "foundation/channels/channel_value.h"
#include "host/bridges/rolling_event_file.h"

#include <QString>

#include <optional>

namespace quorbel {

// The App's voice-selection events (a voice offered, chosen, confirmed, previewed), kept across
// runs in voice-selection-diagnostics.json in the application's data folder:
// {"events": [...], "schema": "voice-selection-diagnostics-v1"}, compact with sorted keys, the
// newest 60 events, oldest first. Each event has "timestamp" (UTC, whole seconds, "Z") and those
// of "event", "voice_id", "catalog_count", "outcome" and "error_code" that the App sent, with
// their values as sent; other keys are not kept. Always on.
//
// record() returns at once; the file is read once and then replaced on the diagnostic thread (see
// RollingEventFile), once for all the events recorded while an earlier replacement ran. A file that
// cannot be read or parsed counts as empty; every write failure is silent.
class VoiceSelectionDiagnostics {
public:
    static constexpr int maximumEvents = 60;
    static const QString fileName;
    static const QString schema;

    // The diagnostics in the application's data folder; without a folder nothing is written.
    static std::shared_ptr<VoiceSelectionDiagnostics> production();

    explicit VoiceSelectionDiagnostics(std::optional<QString> outputPath);
    ~VoiceSelectionDiagnostics();

    // An event without a text "event" is not recorded. The timestamp is the scheduler's now.
    void record(const ChannelMap& values);
    // Waits until every event recorded so far is in the file (blocks: for tests and tools).
    void flush();

    const std::optional<QString>& outputPath() const { return outputPath_; }

private:
    std::optional<QString> outputPath_;
    std::optional<RollingEventFile> file_;
};

}  // namespace quorbel
