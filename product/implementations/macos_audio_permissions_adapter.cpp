/*
 * Maps each audio permission operation to one method call on a shared host channel and checks the
 * shape of what comes back. The public methods choose the method name and pass it to a helper for
 * a status, a yes/no answer or a plain command. All of these go through invoke(), which is where
 * platform errors are translated. The settings query also uses invoke(), but reads the list itself
 * and has its own fallback for a host without that method.
 */
#include "product/implementations/macos_audio_permissions_adapter.h"

#include "product/implementations/macos_platform_failure.h"


namespace quorbel {

const QString MacosAudioPermissionsAdapter::statusMissingCode = QStringLiteral("audio_permission_status_missing");
const QString MacosAudioPermissionsAdapter::resultMissingCode = QStringLiteral("audio_permission_result_missing");

namespace {

// Channel and method are taken by value because the coroutine can outlive the caller's arguments
// while it waits. MissingPluginException is not caught, so callers see it as it is;
// settingsAvailability() relies on that.
Future<ChannelValue> invoke(MethodChannel channel, QString method) {
    try {
        co_return co_await channel.invokeMethod(method);
    } catch (const PlatformException& error) {
        throw macosPlatformFailure(error);
    }
}

// Compares the answer with the name of each status, so the accepted texts follow
// audioPermissionStatusName(). The match is exact and case-sensitive, and an unknown text ends in
// the same failure as an answer that is no text.
Future<AudioPermissionStatus> readStatus(MethodChannel channel, QString method) {
    const ChannelValue answer = co_await invoke(std::move(channel), std::move(method));
    if (answer.isString()) {
        for (const auto status : {AudioPermissionStatus::notDetermined, AudioPermissionStatus::authorized,
                                  AudioPermissionStatus::denied, AudioPermissionStatus::restricted}) {
            if (answer.asString() == audioPermissionStatusName(status)) {
                co_return status;
            }
        }
    }
    throw ExternalCapabilityFailure(MacosAudioPermissionsAdapter::statusMissingCode);
}

Future<bool> ensureAuthorized(MethodChannel channel, QString method) {
    const ChannelValue answer = co_await invoke(std::move(channel), std::move(method));
    // The type is checked before the value is read, so false is passed on as a normal result and
    // does not raise a failure.
    if (!answer.isBool()) {
        throw ExternalCapabilityFailure(MacosAudioPermissionsAdapter::resultMissingCode);
    }
    co_return answer.asBool();
}

// Completes when the host has answered and drops the answer's value. Success therefore means that
// the call did not fail, not that its content was checked. restartApplication() uses this path
// too.
Future<void> open(MethodChannel channel, QString method) {
    co_await invoke(std::move(channel), std::move(method));
}

}  // namespace

MacosAudioPermissionsAdapter::MacosAudioPermissionsAdapter(ChannelRegistry& registry)
    : channel_(QStringLiteral("quorbel/audio_permissions"), registry) {}

Future<AudioPermissionStatus> MacosAudioPermissionsAdapter::microphoneStatus() {
    return readStatus(channel_, QStringLiteral("microphonePermissionStatus"));
}

Future<AudioPermissionStatus> MacosAudioPermissionsAdapter::speechRecognitionStatus() {
    return readStatus(channel_, QStringLiteral("speechRecognitionPermissionStatus"));
}

Future<bool> MacosAudioPermissionsAdapter::ensureMicrophoneAuthorized() {
    return ensureAuthorized(channel_, QStringLiteral("ensureMicrophoneAuthorized"));
}

Future<bool> MacosAudioPermissionsAdapter::ensureSpeechRecognitionAuthorized() {
    return ensureAuthorized(channel_, QStringLiteral("ensureSpeechRecognitionAuthorized"));
}

Future<void> MacosAudioPermissionsAdapter::openMicrophoneSettings() {
    return open(channel_, QStringLiteral("openMicrophoneSettings"));
}

Future<void> MacosAudioPermissionsAdapter::openSpeechRecognitionSettings() {
    return open(channel_, QStringLiteral("openSpeechRecognitionSettings"));
}

Future<void> MacosAudioPermissionsAdapter::openDictationSettings() {
    return open(channel_, QStringLiteral("openDictationSettings"));
}

Future<void> MacosAudioPermissionsAdapter::openSoundInputSettings() {
    return open(channel_, QStringLiteral("openSoundInputSettings"));
}

Future<AudioSettingsAvailability> MacosAudioPermissionsAdapter::settingsAvailability() {
    Future<ChannelValue> asking = invoke(channel_, QStringLiteral("availableSettings"));
    ChannelValue answer;
    try {
        answer = co_await asking;
    } catch (const MissingPluginException&) {
        co_return AudioSettingsAvailability::all();
    }
    if (!answer.isList()) {
        throw ExternalCapabilityFailure(resultMissingCode);
    }
    AudioSettingsAvailability available;
    // An entry that is not text is treated as an empty name, which matches no branch. For example,
    // a list of "openDictationSettings" and the number 3 sets dictation alone, and an empty list
    // sets no flag.
    for (const ChannelValue& method : answer.asList()) {
        const QString name = method.isString() ? method.asString() : QString();
        // These names must stay equal to the method names that the open functions above send, or a
        // pane that works would not be reported as available.
        if (name == QLatin1String("openMicrophoneSettings")) {
            available.microphone = true;
        } else if (name == QLatin1String("openSpeechRecognitionSettings")) {
            available.speechRecognition = true;
        } else if (name == QLatin1String("openDictationSettings")) {
            available.dictation = true;
        } else if (name == QLatin1String("openSoundInputSettings")) {
            available.soundInput = true;
        }
    }
    co_return available;
}

Future<void> MacosAudioPermissionsAdapter::restartApplication() {
    return open(channel_, QStringLiteral("restartApplication"));
}

}  // namespace quorbel
