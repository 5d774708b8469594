#pragma once

#include "foundation/async/broadcast_stream.h"
#include "foundation/async/future.h"
#include "product/interfaces/audio_permissions.h"
#include "product/interfaces/microphone.h"
#include "product/models/application_enums.h"
#include "product/models/microphone_reading.h"
#include "product/models/speech_recognition_values.h"
#include "product/services/speech_input/bounded_speech_recognition.h"
#include "product/services/speech_input/speech_recognition_failure_diagnostics.h"
#include "product/state/application_state_store.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quorbel {

// Where the onboarding audio checks stand. Compared by identity only; nothing relies on the order.
enum class SpeechInputSetupStatus {
    idle,
    startingMicrophone,
    microphonePermissionDenied,
    microphoneActive,
    stopping,
    savingMicrophoneConfirmation,
    microphoneConfirmed,
    microphoneTooQuiet,
    noMicrophoneInput,
    startingSpeechRecognition,
    speechRecognitionPermissionDenied,
    speechRecognitionActive,
    savingSpeechRecognitionConfirmation,
    completed,
    speechRecognitionMismatch,
    speechRecognitionEmpty,
    failed,
    disposed,
};

// The member's name ("microphoneTooQuiet"), for logs and test names.
QString speechInputSetupStatusName(SpeechInputSetupStatus status);

// One published state of the setup session. A state carries only what its status needs; the
// other fields are empty.
struct SpeechInputSetupSessionState {
    SpeechInputSetupStatus status = SpeechInputSetupStatus::idle;
    std::optional<MicrophoneReading> reading;
    std::optional<SpeechRecognitionSnapshot> snapshot;
    std::optional<SpeechRecognitionResult> result;
    std::exception_ptr failure;
    // "start" or "stop" for a failure of a start or of the recognition's stop; none otherwise.
    std::optional<QString> failedStage;
};

// The onboarding's audio checks: once, that the microphone hears something loud enough; per
// dialect, that speech recognition understands the learner reading the test sentence. Each check
// that succeeds is saved into the configuration's speech-input setup. One check runs at a time;
// the states are published on `states` and the latest is `state()`.
//
// Created per visit of the onboarding screen (SpeechInputService::startSetup) and disposed by it.
// A start, cancel or dispose moves the generation on, so results of an operation overtaken by
// them publish nothing. Loop thread only.
class SpeechInputSetupSession final : public std::enable_shared_from_this<SpeechInputSetupSession> {
public:
    // The reading peak from which the microphone counts as confirmed.
    static constexpr double confirmingPeak = 0.15;

    // `dialect` none: the configuration's current dialect, read at each use.
    static std::shared_ptr<SpeechInputSetupSession> create(
        std::shared_ptr<AudioPermissions> permissions, std::shared_ptr<Microphone> microphone,
        std::shared_ptr<BoundedSpeechRecognition> recognition, std::shared_ptr<ApplicationStateStore> stateStore,
        std::optional<EnglishDialect> dialect, std::shared_ptr<SpeechRecognitionFailureDiagnosticStore> failures);

    BroadcastStream<SpeechInputSetupSessionState>& states() { return states_; }
    const SpeechInputSetupSessionState& state() const { return state_; }
    bool isDisposed() const { return disposed_; }

    // The checks. Each fails with a StateError when the session is disposed, when another check
    // runs or (for the starts) when the application data or the configuration is missing; a
    // failure of the platform or of saving propagates after the `failed` state is published.
    Future<void> startMicrophoneTest();
    Future<void> finishMicrophoneTest();
    // Also refused until the microphone is saved as confirmed.
    Future<void> startSpeechRecognitionTest();
    Future<void> finishSpeechRecognitionTest();

    // After a start that found speech recognition not set up (status failed with a configuration
    // failure: its model missing or damaged), looks again without listening: when it is set up
    // now, publishes `idle` (the check can start again); when it still is not, the failure stays
    // (the newest one, if it differs). In any other status it cancels, as the return to the
    // check's start did. A StateError when disposed or while another check runs.
    Future<void> recheckSpeechRecognition();

    // The settings of the permission that the last start found refused; a StateError in any other
    // status.
    Future<void> openDeniedPermissionSettings();
    Future<void> openSoundInputSettings() { return permissions_->openSoundInputSettings(); }
    Future<void> openDictationSettings() { return permissions_->openDictationSettings(); }

    // Abandons the running check: releases the audio, waits for the check to end and publishes
    // `idle`, or `failed` with the first failure met (which is then rethrown).
    Future<void> cancel();
    // Cancels, publishes `disposed` and closes `states`; a failure of the cancel is rethrown after.
    Future<void> dispose();

private:
    enum class ActiveAudio { microphone, speechRecognition };
    using Operation = std::function<Future<void>(std::uint64_t token)>;

    SpeechInputSetupSession() = default;

    Future<void> run(Operation operation);
    bool isCurrent(std::uint64_t token) const { return !disposed_ && generation_ == token; }
    void publish(SpeechInputSetupSessionState state);
    void throwIfDisposed() const;
    void requireIdle() const;
    void requireActive(ActiveAudio audio) const;
    UserConfiguration requireConfiguration() const;
    EnglishDialect testedDialect() const;

    Future<void> microphoneStart(std::uint64_t token);
    Future<void> microphoneFinish(std::uint64_t token);
    Future<void> recognitionStart(std::uint64_t token);
    Future<void> recognitionFinish(std::uint64_t token);
    // `before`: the failure that found recognition not set up, with the code `code`.
    Future<void> recognitionRecheck(std::uint64_t token, std::exception_ptr before, std::int64_t code);
    Future<void> saveMicrophoneConfirmation();
    Future<void> saveSpeechRecognitionConfirmation(EnglishDialect dialect);
    // Keeps a capability failure in the recognition failure journal; never fails.
    Future<void> recordFailure(std::exception_ptr failure, QString stage);
    Future<void> saveDiagnostic(SpeechRecognitionFailureDiagnostic diagnostic);

    std::shared_ptr<AudioPermissions> permissions_;
    std::shared_ptr<Microphone> microphone_;
    std::shared_ptr<BoundedSpeechRecognition> recognition_;
    std::shared_ptr<ApplicationStateStore> stateStore_;
    std::optional<EnglishDialect> dialect_;
    std::shared_ptr<SpeechRecognitionFailureDiagnosticStore> failures_;
    BroadcastStream<SpeechInputSetupSessionState> states_;
    SpeechInputSetupSessionState state_;
    StreamSubscription readingsSubscription_;
    StreamSubscription snapshotsSubscription_;
    std::optional<Future<void>> running_;
    std::optional<ActiveAudio> activeAudio_;
    std::uint64_t generation_ = 0;
    bool disposed_ = false;
};

}  // namespace quorbel
