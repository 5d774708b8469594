#pragma once

#include "foundation/async/future.h"

#include <QString>

namespace quorbel {

// The state of one privacy permission as the host reports it. The member names are the texts the
// host answers and the names written into the error journal.
enum class AudioPermissionStatus { notDetermined, authorized, denied, restricted };

inline QString audioPermissionStatusName(AudioPermissionStatus status) {
    switch (status) {
    case AudioPermissionStatus::notDetermined:
        return QStringLiteral("notDetermined");
    case AudioPermissionStatus::authorized:
        return QStringLiteral("authorized");
    case AudioPermissionStatus::denied:
        return QStringLiteral("denied");
    case AudioPermissionStatus::restricted:
        return QStringLiteral("restricted");
    }
    return QStringLiteral("restricted");
}

// Which of the settings panes the host can open on this system: a screen offers the button that
// leads to a pane only when it opens.
struct AudioSettingsAvailability {
    bool microphone = false;
    bool speechRecognition = false;
    bool dictation = false;
    bool soundInput = false;

    // A host that opens every pane.
    static AudioSettingsAvailability all() { return {true, true, true, true}; }
    bool operator==(const AudioSettingsAvailability&) const = default;
};

// The microphone and speech-recognition permissions that guard speech input, the settings where
// the learner changes them, and the relaunch that makes a change take effect. Every operation
// fails with ExternalCapabilityFailure when the host cannot do it.
class AudioPermissions {
public:
    virtual ~AudioPermissions() = default;

    virtual Future<AudioPermissionStatus> microphoneStatus() = 0;
    virtual Future<AudioPermissionStatus> speechRecognitionStatus() = 0;
    // True when authorized; the host asks the learner when the status is not yet determined.
    virtual Future<bool> ensureMicrophoneAuthorized() = 0;
    virtual Future<bool> ensureSpeechRecognitionAuthorized() = 0;

    virtual Future<void> openMicrophoneSettings() = 0;
    virtual Future<void> openSpeechRecognitionSettings() = 0;
    virtual Future<void> openDictationSettings() = 0;
    virtual Future<void> openSoundInputSettings() = 0;
    // The panes that the four operations above can open on this system now.
    virtual Future<AudioSettingsAvailability> settingsAvailability() = 0;
    // The host starts a new instance and then ends this one.
    virtual Future<void> restartApplication() = 0;
};

}  // namespace quorbel
