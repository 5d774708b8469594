#pragma once

#include "product/interfaces/audio_permissions.h"
#include "product/interfaces/microphone.h"
#include "product/interfaces/speech_recognition.h"
#include "product/services/speech/speech_output_service.h"
#include "product/services/speech_input/bounded_speech_recognition.h"

#include <memory>
#include <optional>

namespace quorbel {

class ApplicationStateStore;
class ProfileSpeechInputSession;
class SpeechInputSetupSession;

// Every spoken input of the application goes through this one service: the permissions it needs,
// silencing the tutor before listening, and the bounded speech recognition. One instance for the
// whole run, owned by the composition; everything runs on the loop.
class SpeechInputService final : public std::enable_shared_from_this<SpeechInputService> {
public:
    static std::shared_ptr<SpeechInputService> create(
        std::shared_ptr<AudioPermissions> permissions, std::shared_ptr<Microphone> microphone,
        std::shared_ptr<SpeechRecognition> recognition, std::shared_ptr<SpeechOutputService> speechOutput,
        std::shared_ptr<SpeechRecognitionFailureDiagnosticStore> failures,
        const SpeechRecognitionLimits& limits = SpeechRecognitionLimits::standard());

    // Asks for the microphone, then always for speech recognition too; true only when both agree.
    Future<bool> ensureConversationAuthorized();
    Future<AudioPermissionStatus> microphonePermissionStatus() { return permissions_->microphoneStatus(); }
    Future<AudioPermissionStatus> speechRecognitionPermissionStatus() { return permissions_->speechRecognitionStatus(); }
    Future<void> openMicrophoneSettings() { return permissions_->openMicrophoneSettings(); }
    Future<void> openSpeechRecognitionSettings() { return permissions_->openSpeechRecognitionSettings(); }
    Future<void> openDictationSettings() { return permissions_->openDictationSettings(); }
    Future<void> restartApplication() { return permissions_->restartApplication(); }
    // The settings panes the host can open, as it last answered (none before it first has): a
    // screen offers the button that leads to a pane only when the pane opens.
    const AudioSettingsAvailability& settingsAvailability() const { return settingsAvailability_; }
    // Asks the host again. A host that cannot answer opens no pane: the screens then tell the
    // learner where to look instead of offering a button.
    Future<void> refreshSettingsAvailability();

    // Silences the tutor before listening. When the speech output's native stop did not answer in
    // time, fails with the time-out "speech_recognition_timeout.tts_handoff" (waited 1 s) after
    // recording it.
    Future<void> interruptTutorSpeech();

    Future<void> startRecognition(EnglishDialect dialect) { return recognition_->start(dialect); }
    Future<SpeechRecognitionResult> stopRecognition() { return recognition_->stop(); }
    Future<void> cancelRecognition() { return recognition_->cancel(); }
    // Whether speech recognition in the dialect is set up now, without listening: fails as a start
    // would when its model is still missing or damaged.
    Future<void> checkRecognition(EnglishDialect dialect) { return recognition_->check(dialect); }
    BroadcastStream<SpeechRecognitionSnapshot>& recognitionSnapshots() { return recognition_->snapshots(); }

    // A new session of the onboarding audio checks; a dialect of none means the configuration's
    // current dialect, read when recognition starts.
    std::shared_ptr<SpeechInputSetupSession> startSetup(std::shared_ptr<ApplicationStateStore> stateStore,
                                                        std::optional<EnglishDialect> dialect) const;
    // A new dictation of the profile answers, idle with the silent reading; it silences the tutor
    // through this service before it listens.
    std::shared_ptr<ProfileSpeechInputSession> startProfileInput();

    // What the speech-input sessions work with.
    const std::shared_ptr<AudioPermissions>& permissions() const { return permissions_; }
    const std::shared_ptr<Microphone>& microphone() const { return microphone_; }
    const std::shared_ptr<BoundedSpeechRecognition>& boundedRecognition() const { return recognition_; }
    const std::shared_ptr<SpeechOutputService>& speechOutput() const { return speechOutput_; }
    const std::shared_ptr<SpeechRecognitionFailureDiagnosticStore>& failures() const { return failures_; }

private:
    SpeechInputService() = default;

    std::shared_ptr<AudioPermissions> permissions_;
    std::shared_ptr<Microphone> microphone_;
    std::shared_ptr<BoundedSpeechRecognition> recognition_;
    SpeechRecognitionLimits limits_;
    std::shared_ptr<SpeechOutputService> speechOutput_;
    std::shared_ptr<SpeechRecognitionFailureDiagnosticStore> failures_;
    AudioSettingsAvailability settingsAvailability_;
};

}  // namespace quorbel
