#pragma once

#include "foundation/async/change_notifier.h"
#include "foundation/async/future.h"
#include "product/interfaces/speech_synthesis.h"
#include "product/models/system_voice.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quorbel {

enum class VoicePreviewAttemptOutcome { requested, started, failed };

// One recorded step of a preview, for the diagnostics of the voice steps.
struct VoicePreviewAttempt {
    QString voiceId;
    int attempt = 1;
    VoicePreviewAttemptOutcome outcome = VoicePreviewAttemptOutcome::requested;
    std::exception_ptr error;
};

// The state behind the voice picker's listen buttons: one preview at a time, which voice is
// sounding, the latest attempt, and the error of a failed preview until the next preview or stop.
// Every preview or stop supersedes the attempt in flight, whose later results change nothing.
//
// Owned by the screen that asked the speech output service for it; listeners are notified after
// every change. After dispose() nobody is notified and a new preview is refused.
class VoicePreviewSession : public ChangeNotifier, public std::enable_shared_from_this<VoicePreviewSession> {
public:
    using StartPreview = std::function<Future<VoicePreviewPlayback>(QString text, QString voiceId)>;
    using StopPreview = std::function<Future<void>()>;

    static std::shared_ptr<VoicePreviewSession> create(StartPreview start, StopPreview stop);

    // Plays the shared English preview sample in the voice. Completes normally also when the
    // preview fails; the failure is published in the state. A StateError after dispose().
    Future<void> preview(SystemVoice voice);
    // Stops the preview in flight, if any, and clears the state.
    Future<void> stopAndClear();

    const std::optional<QString>& previewingVoiceId() const { return previewingVoiceId_; }
    const std::optional<VoicePreviewAttempt>& lastAttempt() const { return lastAttempt_; }
    // The error of the latest failed attempt; null when none.
    const std::exception_ptr& failure() const { return failure_; }
    // The latest failure said that the voice cannot be used at all.
    bool voiceUnavailable() const { return voiceUnavailable_; }

private:
    VoicePreviewSession(StartPreview start, StopPreview stop);

    bool isCurrent(std::uint64_t generation, const QString& voiceId) const;
    void record(const QString& voiceId, VoicePreviewAttemptOutcome outcome, std::exception_ptr error = nullptr);
    void clearState();

    StartPreview start_;
    StopPreview stop_;
    std::optional<QString> previewingVoiceId_;
    std::optional<QString> requestedVoiceId_;
    std::uint64_t generation_ = 0;
    std::optional<VoicePreviewAttempt> lastAttempt_;
    std::exception_ptr failure_;
    bool voiceUnavailable_ = false;
};

// The voice is not installed or cannot be used ("speech_synthesis_voice_unavailable").
bool isVoicePermanentlyUnavailable(const std::exception_ptr& error);
// The host could not confirm that the preview started ("speech_synthesis_did_not_start").
bool isVoicePreviewStartConfirmationFailure(const std::exception_ptr& error);

}  // namespace quorbel
