#pragma once

#include "foundation/channels/channel_registry.h"
#include "host/first_frame_watch.h"
#include "host/platform/host_platform.h"

#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorbel {

class MainWindow;
class SetupE2EBoundaryAdapter;

// The product's channel registrations, one slot per bridge, in the order in which the host
// installs them. An empty slot is a bridge that this build does not have: its channels stay
// without a handler, and the App's calls on them fail as calls without a handler.
struct ProductBridgeRegistrations {
    using Registration = std::function<void(ChannelRegistry& registry)>;

    Registration audioPermissions;    // quorbel/audio_permissions
    Registration microphone;          // quorbel/microphone, quorbel/microphone/levels
    Registration speechRecognition;   // quorbel/speech_recognition, quorbel/speech_recognition/updates
    Registration speechSynthesis;     // quorbel/speech_synthesis
    Registration deviceIdentifier;    // quorbel/device_identifier
    Registration appVersion;          // quorbel/app_version
    Registration systemVoiceCatalog;  // quorbel/system_voice_catalog, quorbel/system_voice_catalog/changes
    // Installed after the product bridges, by the diagnostics step.
    Registration diagnostics;      // quorbel/diagnostics
    Registration captureControl;   // the file-based capture control, when its launch argument is given

    // What the diagnostics step reads when it runs, filled in by the parts of the launch that decide
    // it before the channels are installed.
    struct DiagnosticsSetup {
        // Whether the controlled set-up boundary of this run asks for the accessibility bridge;
        // empty when the run has none.
        std::function<bool()> inheritsAccessibilityBridge;
        // Where a refused launch argument of the diagnostics is said (standard error when empty).
        std::function<void(const QString& line)> report;
    };
    std::shared_ptr<DiagnosticsSetup> diagnosticsSetup = std::make_shared<DiagnosticsSetup>();

    // What the quit calls before the loop ends: each speech bridge that was installed adds its own
    // shut-down here (recognition first, then synthesis), so no engine thread posts to a loop
    // that is going away.
    // What must wait for the window's first frame (the recognizer's models); the launch hands it
    // the window.
    std::shared_ptr<FirstFrameWatch> firstFrame = std::make_shared<FirstFrameWatch>();

    std::shared_ptr<std::vector<std::function<void()>>> speechShutDowns =
        std::make_shared<std::vector<std::function<void()>>>();

    // The controlled setup boundary of a scripted run; none in normal mode. Kept for the whole run.
    std::shared_ptr<SetupE2EBoundaryAdapter> controlledSetupBoundary;

    // The bridges of this build over the given platform services. The capturing bridges share the
    // process-wide audio input lease. With a controlled setup boundary, its scripted doubles answer
    // the audio permissions and microphone channels, and speech recognition as its profile says.
    static ProductBridgeRegistrations standard(HostPlatform platform, std::optional<QVariantMap> buildInformation,
                                               std::shared_ptr<SetupE2EBoundaryAdapter> controlledSetup = nullptr);
};

// The host application's start-up logic: the one-time installation of every channel, and the
// window's final style once the application has launched. Lives, like the channels it installs,
// until the process ends; used on the main thread only.
class AppDelegate {
public:
    explicit AppDelegate(ProductBridgeRegistrations bridges);

    // Installs the product bridges, then the diagnostics channel and the capture control. Only the
    // first call does anything (the window and the launch both call it).
    void installDiagnosticsHandler(ChannelRegistry& messenger);
    // Installs the product bridges in their fixed order; only the first call does anything.
    void installProductBridges(ChannelRegistry& messenger);

    // Fixes the window's style (title bar with close, minimise and maximise; never full screen or
    // frameless), its minimum and content size (1440 x 1004) and centres it; makes sure the
    // channels are installed; then shows the window. A null window skips the window steps.
    void applicationDidFinishLaunching(MainWindow* window);

    // The process ends when its last window closes.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }

    // Stops recognition and speech in the installed bridges, answering every call still waiting;
    // for the quit, on the loop, before the writes are drained. A second call does nothing.
    void shutDownSpeech();

    bool productBridgesInstalled() const { return productBridgesInstalled_; }
    bool diagnosticsHandlerInstalled() const { return diagnosticsHandlerInstalled_; }

private:
    ProductBridgeRegistrations bridges_;
    bool diagnosticsHandlerInstalled_ = false;
    bool productBridgesInstalled_ = false;
};

}  // namespace quorbel
