/*
 * Runs voice previews through the two injected callbacks and publishes their progress to
 * listeners. A preview first stops the one before it, then waits for its start and for its end,
 * and a generation number checked after each wait decides whether it may still touch the state.
 * The requested voice is set from the request until the end, the previewing voice only while
 * playback is confirmed.
 */
#include "product/services/speech/voice_preview_session.h"

#include "product/l10n/shared_english_texts.h"
#include "product/models/external_capability_failure.h"

#include <utility>

namespace quorbel {

namespace {

// Rethrowing is how the type behind an exception_ptr is reached. A null error or an exception of
// another type counts as not having the code.
bool hasCapabilityCode(const std::exception_ptr& error, const QString& code) {
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const ExternalCapabilityFailure& failure) {
        return failure.hasCode(code);
    } catch (...) {
        return false;
    }
}

}  // namespace

bool isVoicePermanentlyUnavailable(const std::exception_ptr& error) {
    return hasCapabilityCode(error, QStringLiteral("speech_synthesis_voice_unavailable"));
}

bool isVoicePreviewStartConfirmationFailure(const std::exception_ptr& error) {
    return hasCapabilityCode(error, QStringLiteral("speech_synthesis_did_not_start"));
}

std::shared_ptr<VoicePreviewSession> VoicePreviewSession::create(StartPreview start, StopPreview stop) {
    return std::shared_ptr<VoicePreviewSession>(new VoicePreviewSession(std::move(start), std::move(stop)));
}

VoicePreviewSession::VoicePreviewSession(StartPreview start, StopPreview stop)
    : start_(std::move(start)), stop_(std::move(stop)) {}

Future<void> VoicePreviewSession::preview(SystemVoice voice) {
    if (isDisposed()) {
        throw StateError(QStringLiteral("The voice preview session has been disposed."));
    }
    auto self = shared_from_this();
    const QString voiceId = voice.id();
    // Taking a new number outdates every earlier call: if preview 1 is still waiting when preview
    // 2 arrives, 1 no longer equals generation_ and the first returns without changing anything.
    const std::uint64_t generation = ++generation_;
    if (requestedVoiceId_) {
        // Cleared before the wait, so that another preview arriving meanwhile does not request a
        // second stop.
        requestedVoiceId_.reset();
        clearState();
        try {
            Future<void> stopped = stop_();
            co_await stopped;
        } catch (...) {
            // The speech service has let go of the stopped preview whatever the host said.
        }
        // A newer preview or stop came while this one waited: it owns the state now.
        if (generation != generation_) {
            co_return;
        }
    }
    clearState();
    requestedVoiceId_ = voiceId;
    record(voiceId, VoicePreviewAttemptOutcome::requested);
    try {
        Future<VoicePreviewPlayback> starting = start_(sharedText(SharedText::voicePreviewSample), voiceId);
        VoicePreviewPlayback playback = co_await starting;
        if (!isCurrent(generation, voiceId)) {
            co_return;
        }
        previewingVoiceId_ = voiceId;
        failure_ = nullptr;
        voiceUnavailable_ = false;
        notifyListeners();
        record(voiceId, VoicePreviewAttemptOutcome::started);
        Future<void> finished = playback.finished;
        // A failure during playback also lands in the catch below, so one preview can record
        // started and then failed.
        co_await finished;
        if (!isCurrent(generation, voiceId)) {
            co_return;
        }
        previewingVoiceId_.reset();
        requestedVoiceId_.reset();
        notifyListeners();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // The error of a superseded preview is dropped here, so it cannot overwrite the state of
        // its successor.
        if (!isCurrent(generation, voiceId)) {
            co_return;
        }
        record(voiceId, VoicePreviewAttemptOutcome::failed, error);
        failure_ = error;
        voiceUnavailable_ = isVoicePermanentlyUnavailable(error);
        previewingVoiceId_.reset();
        requestedVoiceId_.reset();
        notifyListeners();
    }
}

Future<void> VoicePreviewSession::stopAndClear() {
    auto self = shared_from_this();
    // Raised even when no voice is requested, because a preview may be waiting for its
    // predecessor's stop with the requested voice already cleared; this keeps it from starting
    // afterwards.
    ++generation_;
    const std::optional<QString> requested = std::exchange(requestedVoiceId_, std::nullopt);
    clearState();
    if (requested) {
        // Unlike in preview(), a failed stop reaches the caller, with the state already cleared.
        Future<void> stopped = stop_();
        co_await stopped;
    }
}

bool VoicePreviewSession::isCurrent(std::uint64_t generation, const QString& voiceId) const {
    return generation == generation_ && requestedVoiceId_ == voiceId;
}

void VoicePreviewSession::record(const QString& voiceId, VoicePreviewAttemptOutcome outcome, std::exception_ptr error) {
    lastAttempt_ = VoicePreviewAttempt{voiceId, 1, outcome, std::move(error)};
    notifyListeners();
}

void VoicePreviewSession::clearState() {
    previewingVoiceId_.reset();
    failure_ = nullptr;
    voiceUnavailable_ = false;
    notifyListeners();
}

}  // namespace quorbel
