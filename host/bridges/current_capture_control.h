#pragma once

#include "foundation/async/scheduler.h"
#include "foundation/channels/channel_registry.h"
#include "host/control_directory.h"
#include "host/launch_arguments.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace quorbel {

// The file exchange by which an outside harness asks the running App for a capture of its current
// screen, active only with --capture-current-control=<folder>. In that folder the harness writes
// "request.json" ({"request_id": integer, "action": "capture_current", "capture_scenario_id": text});
// the host polls it every 0.05 s, passes a new request to the App ("captureCurrent" on
// quorbel/diagnostics) once the App has confirmed its capture handler, writes the App's receipt to
// "ready.json" (through "ready.json.tmp") and records each step as a line of "events.jsonl".
// The host never creates the folder and never changes or removes "request.json".
// A capture the App could not take (its answer is an error, as while one screen replaces another)
// is recorded as "native_current_capture_failed" and dispatched again at the next poll, at most
// maxCaptureAttempts times in all for one request, so that the harness is not left waiting for a
// receipt that will never come.
//
// Runs on the loop of the current scheduler (the virtual one in tests). File-system failures of a
// poll and of the journal are silent: the next tick tries again.
class CurrentCaptureControl : public std::enable_shared_from_this<CurrentCaptureControl> {
public:
    static constexpr Milliseconds pollInterval{50};
    // A request file larger than this is not read.
    static constexpr qint64 maxRequestBytes = 64 * 1024;
    // How often one request is dispatched while the App's capture fails.
    static constexpr int maxCaptureAttempts = 20;

    static inline const QString requestFileName = QStringLiteral("request.json");
    static inline const QString readyFileName = QStringLiteral("ready.json");
    static inline const QString readyTemporaryFileName = QStringLiteral("ready.json.tmp");
    static inline const QString eventsFileName = QStringLiteral("events.jsonl");
    static inline const QString captureCurrentAction = QStringLiteral("capture_current");

    // The control of this run: none without --capture-current-control= (the first such argument
    // counts); a refusal (and no control) when its folder is not an absolute path to an existing
    // folder.
    struct FromArguments {
        std::shared_ptr<CurrentCaptureControl> control;
        std::optional<QString> refusal;
    };
    static FromArguments fromArguments(const LaunchArguments& arguments);
    static std::shared_ptr<CurrentCaptureControl> create(ControlDirectory directory);

    ~CurrentCaptureControl();

    // Keeps the registry whose "quorbel/diagnostics" App handler gets the captures, records
    // "native_control_installed", starts the poll timer and polls once at once. Only the first call
    // does anything.
    void install(ChannelRegistry& registry);

    // One look at the request file: dispatches a new valid request once the App is ready.
    void poll();
    // The App has installed its capture handler: records "app_capture_handler_ready" and queues one
    // poll, so that a waiting request goes out without waiting for the next tick.
    void confirmAppCaptureHandlerReady();
    // The App's receipt ("captureCurrentReady"): accepted only for the last dispatched request id;
    // then written to "ready.json". Whether it was accepted and written.
    bool acknowledge(const ChannelValue& arguments);

    const ControlDirectory& directory() const { return directory_; }
    bool appCaptureHandlerReady() const { return appCaptureHandlerReady_; }
    std::optional<std::int64_t> lastRequestId() const { return lastRequestId_; }

private:
    explicit CurrentCaptureControl(ControlDirectory directory);
    void record(const QString& event, const std::optional<QString>& state = std::nullopt,
                std::optional<std::int64_t> requestId = std::nullopt);
    void captureFailed(std::int64_t requestId);

    ControlDirectory directory_;
    std::optional<std::int64_t> lastRequestId_;
    std::optional<QString> lastRequestKind_;
    TimerHandle timer_;
    ChannelRegistry* diagnostics_ = nullptr;
    bool appCaptureHandlerReady_ = false;
    // The dispatches of the last request so far.
    int attempts_ = 0;
    // The last request failed and is to be dispatched again.
    bool retryPending_ = false;
};

}  // namespace quorbel
