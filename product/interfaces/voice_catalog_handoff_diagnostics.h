#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace quorbel {

// Diagnostics of the hand-off from the speech step to the voice steps of onboarding, and of the
// voice choices made there. Never fails its caller.
class VoiceCatalogHandoffDiagnostics {
public:
    virtual ~VoiceCatalogHandoffDiagnostics() = default;

    // Asks once whether hand-off diagnostics are wanted in this run.
    virtual void initialize() = 0;
    // Opens the hand-off window and records "speech_continue".
    virtual void begin() = 0;
    // A hand-off event; only inside the window.
    virtual void record(const QString& event) = 0;
    // Closes the window.
    virtual void complete() = 0;

    struct VoiceSelectionEvent {
        QString event;
        std::optional<QString> voiceId{};
        std::optional<int> attempt{};
        std::optional<int> catalogCount{};
        std::optional<QString> outcome{};
        std::optional<QString> errorCode{};
    };
    // A voice-selection event; recorded whether or not the window is open.
    virtual void recordVoiceSelection(const VoiceSelectionEvent& event) = 0;
};

}  // namespace quorbel
