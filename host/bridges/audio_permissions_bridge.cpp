/*
 * Answers the audio permission channel by passing each method to one of three platform services:
 * the permission authority, the settings panes or the relauncher. Status queries and the list of
 * available settings are answered at once; permission requests and opening a pane may be answered
 * later, from a callback that carries the result with it. One table ties the settings methods to
 * their panes and serves both to route a call and to list what can be opened.
 */
#include "host/bridges/audio_permissions_bridge.h"

namespace quorbel {

const QString AudioPermissionsBridge::channelName = QStringLiteral("quorbel/audio_permissions");
const QString AudioPermissionsBridge::settingsUnavailableCode = QStringLiteral("audio_permission_settings_unavailable");
const QString AudioPermissionsBridge::restartUnavailableCode = QStringLiteral("application_restart_unavailable");
const QString AudioPermissionsBridge::availableSettingsMethod = QStringLiteral("availableSettings");

// The order here is also the order in which availableSettings lists the methods. A new entry is
// routed and listed without further changes to the handler.
const std::vector<AudioPermissionsBridge::SettingsMethod> AudioPermissionsBridge::settingsMethods = {
    {QStringLiteral("openMicrophoneSettings"), SettingsPane::microphonePrivacy},
    {QStringLiteral("openSpeechRecognitionSettings"), SettingsPane::speechRecognition},
    {QStringLiteral("openDictationSettings"), SettingsPane::dictation},
    {QStringLiteral("openSoundInputSettings"), SettingsPane::soundInput},
};

namespace {

const QString notDeterminedText = QStringLiteral("notDetermined");
const QString restrictedText = QStringLiteral("restricted");
const QString deniedText = QStringLiteral("denied");
const QString authorizedText = QStringLiteral("authorized");

}  // namespace

void AudioPermissionsBridge::registerOn(ChannelRegistry& registry, AudioPermissionsPlatform platform) {
    // The handler keeps the services for as long as it is registered and dereferences them without
    // a test, so all three must be set.
    registry.setMethodCallHandler(channelName, [platform = std::move(platform)](const MethodCall& call,
                                                                               MethodResult result) {
        const QString& method = call.method;
        if (method == QLatin1String("ensureMicrophoneAuthorized")) {
            ensureMicrophoneAuthorized(*platform.authority, std::move(result));
        } else if (method == QLatin1String("ensureSpeechRecognitionAuthorized")) {
            ensureSpeechRecognitionAuthorized(*platform.authority, std::move(result));
        } else if (method == QLatin1String("microphonePermissionStatus")) {
            result.success(microphoneStatus(platform.authority->microphoneAuthorization()));
        } else if (method == QLatin1String("speechRecognitionPermissionStatus")) {
            result.success(speechRecognitionStatus(platform.authority->speechRecognitionAuthorization()));
        } else if (const std::optional<SettingsPane> pane = settingsPaneOf(method)) {
            openSettings(*platform.settingsPanes, *pane, std::move(result));
        } else if (method == availableSettingsMethod) {
            // With the empty set, a method is listed only if canOpen accepts its pane.
            result.success(availableSettings(*platform.settingsPanes, {}));
        } else if (method == QLatin1String("restartApplication")) {
            restartApplication(*platform.relauncher, true, std::move(result));
        } else {
            result.notImplemented();
        }
    });
}

// The numbering differs from that of speech recognition: here 1 is restricted and 2 is denied,
// there 1 is denied and 2 is restricted. The two switches therefore cannot be merged. A number
// outside 0 to 3 is reported as restricted, so an unknown state never reads as granted.
QString AudioPermissionsBridge::microphoneStatus(int authorization) {
    switch (authorization) {
    case 0:
        return notDeterminedText;
    case 1:
        return restrictedText;
    case 2:
        return deniedText;
    case 3:
        return authorizedText;
    default:
        return restrictedText;
    }
}

QString AudioPermissionsBridge::speechRecognitionStatus(int authorization) {
    switch (authorization) {
    case 0:
        return notDeterminedText;
    case 1:
        return deniedText;
    case 2:
        return restrictedText;
    case 3:
        return authorizedText;
    default:
        return restrictedText;
    }
}

// Asks for access only while the state is undetermined, and then answers from the callback.
// Otherwise it answers at once: true for authorized, false for anything else, so a refusal is a
// successful answer of false and not a channel error.
void AudioPermissionsBridge::ensureMicrophoneAuthorized(PermissionAuthority& authority, MethodResult result) {
    const int current = authority.microphoneAuthorization();
    if (current == PermissionAuthority::notDetermined) {
        authority.requestMicrophoneAccess([result](bool granted) { result.success(granted); });
        return;
    }
    result.success(current == PermissionAuthority::authorized);
}

void AudioPermissionsBridge::ensureSpeechRecognitionAuthorized(PermissionAuthority& authority, MethodResult result) {
    const int current = authority.speechRecognitionAuthorization();
    if (current == PermissionAuthority::notDetermined) {
        // Unlike the microphone request, this callback brings an authorization number, not a bool,
        // so it has to be compared before it can be the answer.
        authority.requestSpeechRecognitionAuthorization(
            [result](int authorization) { result.success(authorization == PermissionAuthority::authorized); });
        return;
    }
    result.success(current == PermissionAuthority::authorized);
}

std::optional<SettingsPane> AudioPermissionsBridge::settingsPaneOf(const QString& method) {
    for (const SettingsMethod& entry : settingsMethods) {
        if (entry.method == method) {
            return entry.pane;
        }
    }
    return std::nullopt;
}

// Keeps a method if its pane is in answeredWithoutPanes or the platform can open it. If only the
// sound input pane can be opened and the set holds dictation, the list is openDictationSettings,
// then openSoundInputSettings.
ChannelValue AudioPermissionsBridge::availableSettings(const SettingsPanes& panes,
                                                       const std::set<SettingsPane>& answeredWithoutPanes) {
    ChannelList methods;
    for (const SettingsMethod& entry : settingsMethods) {
        if (answeredWithoutPanes.contains(entry.pane) || panes.canOpen(entry.pane)) {
            methods.push_back(entry.method);
        }
    }
    return methods;
}

void AudioPermissionsBridge::openSettings(SettingsPanes& panes, SettingsPane pane, MethodResult result) {
    panes.open(pane).onComplete([result = std::move(result)](std::exception_ptr error, const bool* opened) {
        // The error is tested first, so that opened is read only when there was none. A pane that
        // reports false gets the same error code as one that failed.
        if (error || !*opened) {
            result.error(settingsUnavailableCode);
            return;
        }
        result.success();
    });
}

void AudioPermissionsBridge::restartApplication(ApplicationRelauncher& relauncher, bool activates,
                                                MethodResult result) {
    // A returned value is the failure text and goes out as the error's message; this instance then
    // keeps running.
    if (const auto failure = relauncher.launchNewInstance(activates)) {
        result.error(restartUnavailableCode, *failure);
        return;
    }
    // The answer is given before terminate(), since this process is then on its way out.
    // Terminating only after a successful launch means a failed restart does not close the
    // application.
    result.success();
    relauncher.terminate();
}

}  // namespace quorbel
