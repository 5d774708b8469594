#pragma once

#include "foundation/async/future.h"
#include "foundation/channels/channel_value.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace quorbel {

// The host's request for a capture of what the App shows now.
struct CurrentCaptureRequest {
    std::int64_t requestId = 0;
    // The checking tool's scenario id, passed through unchanged.
    std::optional<QString> captureScenarioId;

    friend bool operator==(const CurrentCaptureRequest&, const CurrentCaptureRequest&) = default;
};

// What the App answers a capture request with: a PNG of the whole application root and the
// geometry report of every identified element on screen (keyed_element_geometry.h).
struct CurrentCaptureReceipt {
    static inline const QString activeSessionState = QStringLiteral("active-session");

    QString state = activeSessionState;
    std::int64_t requestId = 0;
    double devicePixelRatio = 1.0;
    // Element key -> element entry, in order of first recording.
    ChannelMap elements;
    std::optional<QString> captureScenarioId;
    QString pngBase64;
    // The element key of the control with the keyboard focus (keyed_element_geometry.h); none
    // without focus in the window.
    std::optional<QString> focusedElement;
};

// The App's side of the visual capture exchange with the host.
class VisualCaptureDiagnostics {
public:
    using CaptureHandler = std::function<Future<void>(const CurrentCaptureRequest& request)>;

    virtual ~VisualCaptureDiagnostics() = default;

    // Installs the handler that the host's capture requests reach.
    virtual void setCurrentCaptureHandler(CaptureHandler handler) = 0;
    // Tells the host that a handler is installed; completes when the host has answered.
    virtual Future<void> confirmCurrentCaptureHandlerReady() = 0;
    // Hands the receipt to the host; completes with whether the host accepted it.
    virtual Future<bool> reportCurrentCapture(const CurrentCaptureReceipt& receipt) = 0;
};

}  // namespace quorbel
