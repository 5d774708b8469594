#pragma once

#include "foundation/async/scheduler.h"
#include "foundation/channels/channel_registry.h"
#include "host/bridges/audio_input_lease.h"
#include "host/bridges/microphone_level_signal.h"
#include "host/bridges/speech_conflict_recovery_diagnostics.h"
#include "host/bridges/speech_recognition_retry.h"
#include "host/platform/audio_input.h"
#include "host/platform/permission_authority.h"
#include "host/platform/speech_recognizer.h"

#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorbel {

// The channels quorbel/speech_recognition ("prepare", "check", "start", "stop", "cancel") and
// quorbel/speech_recognition/updates: turns the learner's speech from the default audio input into
// text with the recognizer of the dialect's locale. While it listens it sends the partial
// transcript with the elapsed time and the input level every 0.5 s; "stop" is answered with the
// final transcript once the recognizer has given it. Every sample captured before the stop is
// heard: a recognizer that is still working through them (or loading its models, or working out
// the final transcript) is waited for, and the latest partial transcript answers only when the
// recognizer has stood still for 2.0 s without a final result (the App bounds the whole stop). It
// holds the process-wide audio input lease while it captures, so the microphone bridge cannot run
// meanwhile.
//
// "prepare" ({dialect}) is answered at once with nothing: the dialect's recognizer gets ready
// (loads its models off the loop) for a recognition that may start soon, as a screen that may
// listen is about to show; never before the window's first frame. "start" works without it.
//
// "check" ({dialect}) looks again at the recognizer's models without starting a recognition (the
// learner says they installed or repaired them): a recognizer whose set-up failed sets up anew,
// and the call is answered once it has, with nothing when a start would find the models usable,
// else with the start's error for missing models.
//
// Two kinds of failure are recovered on the host's side:
// - a recognition that ends with a transient recognizer error: the audio of the recording is kept
//   (16 kHz, at most five minutes) and recognized again, up to attempt 4, 2.0 s apart;
// - a start refused because recognition is in use elsewhere: the bridge cleans up, waits 1.0 s and
//   starts once more by itself; every start failure that reached the recognizer or the input, and
//   every such restart, is written to speech-conflict-recovery.json.
//
// Every call is answered exactly once: a stop while another stop waits is refused as not active,
// and a start whose automatic restart is overtaken (by "cancel" or by a newer start) is answered
// "speech_recognition_cancelled" at that moment.
//
// Everything runs on the loop's thread but the tap, which runs on the capture thread and touches
// only the resampler, the recognition task, the recorded audio and the level signal.
class SpeechRecognitionBridge final : public StreamHandler,
                                      public std::enable_shared_from_this<SpeechRecognitionBridge> {
public:
    static const QString methodChannelName;
    static const QString updatesChannelName;

    static const QString alreadyActiveCode;
    static const QString invalidDialectCode;
    static const QString permissionRequiredCode;
    static const QString microphonePermissionRequiredCode;
    static const QString deviceUnavailableCode;
    static const QString invalidAudioFormatCode;
    static const QString notActiveCode;
    static const QString cancelledCode;

    static constexpr int tapBufferFrames = 1024;
    static constexpr Milliseconds updateInterval{500};
    // How long a stop waits for a final result once the recognizer has stopped moving.
    static constexpr Milliseconds stopFallback{2000};
    // How often a waiting stop looks at the recognizer's progress.
    static constexpr Milliseconds decodingCheckInterval{100};
    static constexpr Milliseconds conflictRestartDelay{1000};

    // `starting`: the tap is installed and the audio input opens its device; the start is answered
    // once it has (recording) or could not (idle).
    enum class State { idle, recording, stopping, completed, starting };

    // What the scripted launch modes put in place of parts of the system's behaviour.
    struct Hooks {
        // Asked at every start instead of the whole system path: a code fails the start with it;
        // none starts a recognition without audio.
        std::function<std::optional<QString>()> controlledStartErrorCode;
        // A second place for the conflict-recovery file.
        std::optional<QString> controlledReceiptPath;
        // Replaces the recognizer's result at stop and the recognizer in the retries.
        std::function<std::shared_ptr<SpeechRecognitionAttemptRunning>()> controlledAttemptRunner;
        // The first stop of each recording that ends without an error is treated as ended by the
        // transient error 1107.
        bool forcedFirstAttemptFailure = false;
    };

    struct Dependencies {
        std::shared_ptr<AudioInput> audioInput;
        SpeechRecognizerFactory recognizers;
        std::shared_ptr<PermissionAuthority> permissions;
        std::shared_ptr<AudioInputLease> lease;
        // Where the conflict-recovery file goes; none: nowhere (the observer path still counts).
        std::optional<QString> conflictRecoveryPath;
        std::int64_t recordedAudioCapacitySamples = RecordedAudioBuffer::defaultCapacitySamples;
        // Runs the given work once the window has shown its first frame (at once when it has);
        // empty: at once.
        std::function<void(std::function<void()>)> afterFirstFrame;
        Hooks hooks;
    };

    explicit SpeechRecognitionBridge(Dependencies dependencies);
    ~SpeechRecognitionBridge() override;

    // Creates one bridge and installs it as the handler of both channels.
    static std::shared_ptr<SpeechRecognitionBridge> registerOn(ChannelRegistry& registry, Dependencies dependencies);

    void handleMethodCall(const MethodCall& call, MethodResult result);

    // For the application's quit, before the loop ends: answers a pending stop, a start waiting
    // for the audio input and a pending automatic restart "speech_recognition_cancelled", abandons the recognition (the recognizer's
    // thread stops decoding it), stops and releases the audio input, and refuses every later call
    // as not active. Nothing of the bridge waits on the loop afterwards. Loop thread only; a second
    // call does nothing.
    void shutDown();
    bool isShutDown() const { return shutDown_; }

    std::optional<ChannelError> onListen(const ChannelValue& arguments, EventSink sink) override;
    void onCancel(const ChannelValue& arguments) override;

    State state() const { return state_; }
    std::uint64_t generation() const { return generation_; }
    bool isRetrying() const { return retrying_; }
    bool isTapInstalled() const { return inputTapInstalled_; }
    const QUuid& leaseId() const { return leaseId_; }
    const RecordedAudioBuffer& recordedAudio() const { return *recordedAudio_; }
    const std::vector<SpeechConflictRecoveryDiagnostics::Record>& conflictRecoveryRecords() const {
        return conflictRecoveryAttempts_;
    }

private:
    struct PendingRestart {
        TimerHandle timer;
        MethodResult result;
    };
    // A start whose audio input has not answered yet.
    struct PendingStart {
        MethodResult result;
        ChannelValue arguments;
        bool allowingConflictRecovery = true;
    };

    // The recognizer of the arguments' dialect; none for an unknown dialect.
    std::shared_ptr<SpeechRecognizer> recognizerFor(const ChannelValue& arguments) const;
    void prepare(const ChannelValue& arguments, MethodResult result);
    void check(const ChannelValue& arguments, MethodResult result);
    void start(const ChannelValue& arguments, MethodResult result, bool allowingConflictRecovery);
    void stop(MethodResult result);
    void cancel(MethodResult result);
    void started(std::uint64_t token, const std::optional<AudioInputError>& error);
    void handleReport(std::uint64_t token, const SpeechRecognitionReport& report);
    void sendUpdate(std::uint64_t token);
    void checkDecoding(std::uint64_t token);
    void finishStop(std::uint64_t token);
    std::shared_ptr<SpeechRecognitionAttemptRunning> retryRunner();
    void beginRetries(std::uint64_t token, const SpeechRecognizerError& error,
                      std::shared_ptr<SpeechRecognitionAttemptRunning> runner);
    void retryCompleted(std::uint64_t token, const SpeechRecognitionRetryResult& result);
    ChannelMap resultMap(const QString& transcript) const;
    std::int64_t elapsedMilliseconds() const;
    void stopCapture();
    void cleanUp();

    // Conflict recovery.
    void handleStartFailure(const QString& code, const ChannelValue& arguments, MethodResult result,
                            bool allowingConflictRecovery);
    void reportStartSuccess(bool allowingConflictRecovery);
    void restartAfterConflict(std::uint64_t notedGeneration, const ChannelValue& arguments);
    // Answers a start still waiting for its audio input or for its automatic restart
    // "speech_recognition_cancelled".
    void answerOvertakenStarts();
    void recordConflictRecovery(const QString& kind, QStringList outcomes);

    Dependencies dependencies_;
    QUuid leaseId_;
    // The tap holds the signal and the recorded audio, never the bridge.
    std::shared_ptr<MicrophoneLevelSignal> signal_;
    std::shared_ptr<RecordedAudioBuffer> recordedAudio_;
    std::optional<EventSink> eventSink_;
    std::optional<TimerHandle> sampleTimer_;
    std::optional<TimerHandle> stopFallbackTimer_;
    // What a waiting stop last saw of the recognizer's progress, and since when it has not moved.
    SpeechRecognitionProgress lastProgress_;
    std::int64_t quietSinceMs_ = 0;
    std::shared_ptr<SpeechRecognitionTask> task_;
    QString transcript_;
    std::optional<SpeechRecognizerError> recognitionError_;
    std::optional<std::int64_t> startedAtMs_;
    std::optional<std::int64_t> endedAtMs_;
    bool inputTapInstalled_ = false;
    State state_ = State::idle;
    std::uint64_t generation_ = 0;
    std::optional<MethodResult> pendingStop_;
    std::shared_ptr<SpeechRecognizer> activeRecognizer_;
    std::shared_ptr<SpeechRecognitionRetryCoordinator> retryCoordinator_;
    bool retrying_ = false;
    std::shared_ptr<SpeechRecognitionAttemptRunning> controlledFirstRunner_;
    bool retryForced_ = false;

    SpeechConflictRecoveryDiagnostics conflictRecoveryDiagnostics_;
    std::vector<SpeechConflictRecoveryDiagnostics::Record> conflictRecoveryAttempts_;
    std::optional<QString> conflictRecoveryFirstCode_;
    std::optional<PendingRestart> pendingRestart_;
    std::optional<PendingStart> pendingStart_;
    bool shutDown_ = false;
    // The checks not answered yet, answered as cancelled by a shut-down.
    std::vector<MethodResult> pendingChecks_;
};

}  // namespace quorbel
