#pragma once

#include "foundation/async/scheduler.h"
#include "foundation/channels/channel_registry.h"
#include "host/bridges/speech_recognition_bridge.h"
#include "host/bridges/speech_recognition_retry.h"
#include "host/bridges/system_voice_catalog_bridge.h"
#include "host/control_directory.h"
#include "host/launch_arguments.h"
#include "host/platform/application_relauncher.h"
#include "host/platform/file_event_watch.h"
#include "host/platform/settings_panes.h"

#include <QString>

#include <memory>
#include <optional>

namespace quorbel {

// The stream handler of an event channel answered by a scripted double: keeps the App's sink
// while it listens; an event sent without a listener is lost.
class ControlledEventStream final : public StreamHandler {
public:
    std::optional<ChannelError> onListen(const ChannelValue& arguments, EventSink sink) override;
    void onCancel(const ChannelValue& arguments) override;
    void send(const ChannelValue& event) const;
    bool isListening() const { return sink_.has_value(); }

private:
    std::optional<EventSink> sink_;
};

// One recognition attempt of a scripted run: attempts up to `failures` end with the transient error
// kAFAssistantErrorDomain 1107, later ones with the scripted transcript. The recorded audio is not
// read; the completion comes from the loop, after the call.
class ControlledSpeechAttemptRunner final : public SpeechRecognitionAttemptRunning,
                                            public std::enable_shared_from_this<ControlledSpeechAttemptRunner> {
public:
    static std::shared_ptr<ControlledSpeechAttemptRunner> create(int failures, QString transcript);

    void run(int attempt, std::vector<RecordedAudioBuffer::Block> blocks, Completion completion) override;
    void cancel() override;

private:
    ControlledSpeechAttemptRunner(int failures, QString transcript)
        : failures_(failures), transcript_(std::move(transcript)) {}

    int failures_;
    QString transcript_;
    std::uint64_t token_ = 0;
};

// The controlled setup boundary of scripted end-to-end runs. Launched with
// --e2e-setup-boundary=<profile> (and optionally --e2e-stt-gate=<file>), the host answers the audio
// permissions and microphone channels, and speech recognition either with a scripted channel or
// with the real bridge fed scripted start errors, after the profile's scenario; a gate file steers
// the held stop of one profile and adds voices to the catalogue for two others. A scripted
// relaunch keeps the profile for the next process in a small state file of the data folder.
//
// Everything runs on the loop's thread, except the voice extras' reads (see
// GateFileVoiceCatalogExtras).
class SetupE2EBoundaryAdapter final : public std::enable_shared_from_this<SetupE2EBoundaryAdapter> {
public:
    enum class Profile {
        microphonePermissionDenied,
        microphonePermissionRevokedAfterStartup,
        microphoneDeviceUnavailable,
        microphoneDeviceUnavailableOnce,
        microphoneInputBusy,
        microphoneInputBusyOnce,
        microphoneNativeError,
        microphoneSignal,
        microphoneNoSignal,
        microphoneTooQuiet,
        speechMicrophonePermissionDenied,
        speechPermissionDenied,
        speechRecognizerUnavailable,
        speechNativeError,
        speechConfigurationAssets,
        speechConfigurationDictation,
        speechNoSpeech,
        speechTransientConflict,
        speechTransientConflictTwice,
        speechTransientInvalidated,
        speechTransientInterrupted,
        speechTransientFailure,
        speechEmpty,
        speechWhitespace,
        speechConversationTranscript,
        speechConversationTranscriptDeferred,
        speechTranscriptRepair,
        speechTranscriptRepairLong,
        speechTranscriptParagraphs,
        speechTranscriptParagraphsDotless,
        speechStopNativeError,
        speechStopTransientOnce,
        speechStopTransientFour,
        speechStopTransientLiveOnce,
        speechMismatch,
        voiceCatalogExtras,
        voiceCatalogControlled,
    };
    static constexpr int profileCount = 37;

    // How speech recognition is answered under a profile.
    enum class SpeechRoute {
        // The scripted speech channel; no recognition bridge exists.
        scripted,
        // The real bridge with the scripted start errors and the receipt path.
        hooks,
        // As hooks, plus scripted attempts at the stop and in the retries.
        hooksWithAttemptRunner,
        // The real bridge whose first finished live recognition counts as a transient failure.
        forcedFirstAttemptFailure,
    };

    static QString rawValue(Profile profile);
    static std::optional<Profile> profileNamed(const QString& rawValue);
    static SpeechRoute speechRoute(Profile profile);
    // The transcript the scripted recognition gives under `profile`.
    static QString speechTranscript(Profile profile);

    // Keys of the state file.
    static const QString recoveryProfileKey;
    static const QString recoveryAccessibilityBridgeKey;
    static const QString debugStateFileName;
    // Codes of the scripted speech channel.
    static const QString gateOpenFailedCode;
    static const QString gateReleaseText;
    static const QString deferredSnapshotTranscript;
    static constexpr int postStopSnapshotCount = 6;
    static constexpr Milliseconds postStopSnapshotInterval{100};

    // What the relaunch and the settings methods of the scripted permissions go through.
    struct Services {
        std::shared_ptr<SettingsPanes> settingsPanes;
        std::shared_ptr<ApplicationRelauncher> relauncher;
    };

    // The gate file: its folder, held open, and its plain name in it.
    struct Gate {
        ControlDirectory folder;
        QString name;
    };

    struct Construction {
        // Set in controlled mode.
        std::shared_ptr<SetupE2EBoundaryAdapter> adapter;
        // Why the controlled mode that the arguments ask for is off, for the start-up to print.
        std::optional<QString> refusal;
    };

    // Built on every launch. Takes (and so removes) the recovery keys from the state file at
    // `debugStatePath`, then builds an adapter when the arguments name one profile (or none, but the
    // launch is `relaunched` by the program itself and the state file held one) and at most one gate
    // file. A stored profile belongs to the relaunch of the scripted run that stored it: a plain
    // start (a learner's, on a data folder where a killed scripted run left the file) only takes it
    // away. A gate path must be the absolute path of a file in an existing folder that is no
    // symbolic link (the folder is held open, and the gate and its receipt are reached inside it
    // without following links); any other gate path turns the controlled mode off with a refusal.
    static Construction create(const LaunchArguments& arguments, bool relaunched,
                               std::optional<QString> debugStatePath, Services services);
    // The state file in the application's data folder; none when there is no data folder.
    static std::optional<QString> productionDebugStatePath();

    // Installs the scripted quorbel/audio_permissions handler.
    void registerPermissions(ChannelRegistry& registry);
    // Installs the scripted quorbel/microphone handler and its quorbel/microphone/levels stream.
    void registerMicrophone(ChannelRegistry& registry);
    // Installs the scripted quorbel/speech_recognition handler and its updates stream (the
    // profiles whose route is scripted).
    void registerSpeechRecognition(ChannelRegistry& registry);
    // The hooks of the real recognition bridge for this profile (empty for the scripted route).
    SpeechRecognitionBridge::Hooks speechRecognitionHooks();
    // The voices the gate file adds to the catalogue, for the two voice profiles with a gate file.
    std::shared_ptr<ControlledVoiceCatalogExtras> voiceCatalogExtras() const;

    // Each of these counts its call.
    bool microphoneAuthorized();
    std::optional<QString> microphoneStartErrorCode();
    std::optional<QString> speechStartErrorCode();

    // The state file: a JSON object of texts. `take` removes the key (deleting the file when no key
    // remains) and answers its value; a missing, unreadable or malformed file answers none and stays
    // as it is. `set` writes the key, over an empty object when the file is missing or malformed.
    // Errors of writing are ignored.
    static std::optional<QString> takeDebugValue(const std::optional<QString>& path, const QString& key);
    static void setDebugValue(const std::optional<QString>& path, const QString& value, const QString& key);
    // Stores the profile of `arguments` (and the accessibility flag when given) for the next launch.
    void recordPermissionRecoveryRestart(const LaunchArguments& arguments);

    Profile profile() const { return profile_; }
    QString speechTranscript() const { return speechTranscript(profile_); }
    const std::optional<QString>& gatePath() const { return gatePath_; }
    // The gate path with ".receipt.json" appended; none without a gate path.
    std::optional<QString> receiptPath() const;
    bool isPermissionRecoveryRestart() const { return isPermissionRecoveryRestart_; }
    bool inheritsAccessibilityBridge() const { return inheritsAccessibilityBridge_; }
    bool isHoldingStop() const { return heldStopResult_.has_value(); }
    bool isWatchingGate() const { return gateSource_ != nullptr; }
    // How many write events of the gate file were checked for the release.
    int gateChecks() const { return gateChecks_; }
    int microphonePermissionChecks() const { return microphonePermissionChecks_; }
    int microphoneStartAttempts() const { return microphoneStartAttempts_; }
    int speechStartAttempts() const { return speechStartAttempts_; }

private:
    SetupE2EBoundaryAdapter(Profile profile, std::optional<Gate> gate, bool isPermissionRecoveryRestart,
                            bool inheritsAccessibilityBridge, LaunchArguments arguments,
                            std::optional<QString> debugStatePath, Services services);

    void handlePermissionsCall(const MethodCall& call, const MethodResult& result);
    void handleMicrophoneCall(const MethodCall& call, const MethodResult& result);
    void handleSpeechCall(const MethodCall& call, const MethodResult& result);
    void speechStop(const MethodResult& result);
    void hold(const ChannelMap& finalResult, const QString& gatePath, const MethodResult& answer);
    void checkRelease(const ChannelMap& finalResult);
    void sendPostStopSnapshot();
    void stopPostStopSnapshots();
    void writeReceipt(bool released) const;

    Profile profile_;
    std::optional<Gate> gate_;
    std::optional<QString> gatePath_;
    bool isPermissionRecoveryRestart_;
    bool inheritsAccessibilityBridge_;
    LaunchArguments arguments_;
    std::optional<QString> debugStatePath_;
    Services services_;

    std::unique_ptr<FileEventWatch> gateSource_;
    std::optional<MethodResult> heldStopResult_;
    std::optional<TimerHandle> postStopSnapshotTimer_;
    int remainingSnapshots_ = 0;
    int gateChecks_ = 0;
    int microphonePermissionChecks_ = 0;
    int microphoneStartAttempts_ = 0;
    int speechStartAttempts_ = 0;
    std::shared_ptr<ControlledEventStream> microphoneEvents_ = std::make_shared<ControlledEventStream>();
    std::shared_ptr<ControlledEventStream> speechEvents_ = std::make_shared<ControlledEventStream>();
};

}  // namespace quorbel
