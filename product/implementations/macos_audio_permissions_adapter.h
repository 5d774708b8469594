#pragma once

#include "foundation/channels/method_channel.h"
#include "product/interfaces/audio_permissions.h"

namespace quorbel {

// The audio permissions over the host's channel quorbel/audio_permissions. Every method is called
// without arguments. A status answer other than the four status names fails with
// "audio_permission_status_missing", an ensure answer that is not a bool with
// "audio_permission_result_missing" (both without cause); a channel error becomes the capability
// failure with the host's code ("audio_permission_settings_unavailable",
// "application_restart_unavailable", ...). A channel without handler fails unchanged.
//
// The settings availability is the host's answer to "availableSettings": the list of the
// "open...Settings" methods that open a pane (names it does not know are skipped; an answer that is
// not a list fails with "audio_permission_result_missing"). A host that does not implement the
// method opens every pane.
class MacosAudioPermissionsAdapter final : public AudioPermissions {
public:
    static const QString statusMissingCode;
    static const QString resultMissingCode;

    explicit MacosAudioPermissionsAdapter(ChannelRegistry& registry = ChannelRegistry::shared());

    Future<AudioPermissionStatus> microphoneStatus() override;
    Future<AudioPermissionStatus> speechRecognitionStatus() override;
    Future<bool> ensureMicrophoneAuthorized() override;
    Future<bool> ensureSpeechRecognitionAuthorized() override;
    Future<void> openMicrophoneSettings() override;
    Future<void> openSpeechRecognitionSettings() override;
    Future<void> openDictationSettings() override;
    Future<void> openSoundInputSettings() override;
    Future<AudioSettingsAvailability> settingsAvailability() override;
    Future<void> restartApplication() override;

private:
    MethodChannel channel_;
};

}  // namespace quorbel
