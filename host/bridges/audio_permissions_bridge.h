#pragma once

#include "foundation/channels/channel_registry.h"
#include "host/platform/application_relauncher.h"
#include "host/platform/permission_authority.h"
#include "host/platform/settings_panes.h"

#include <QString>

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace quorbel {

// The platform services behind the audio permissions channel.
struct AudioPermissionsPlatform {
    std::shared_ptr<PermissionAuthority> authority;
    std::shared_ptr<SettingsPanes> settingsPanes;
    std::shared_ptr<ApplicationRelauncher> relauncher;
};

// The channel quorbel/audio_permissions: reports and requests the microphone and speech
// recognition permissions, opens the settings pane where the learner changes them, and relaunches
// the application so that a changed permission takes effect in a fresh process. Keeps no state;
// no method reads its arguments.
//
// "availableSettings" answers the list of the "open...Settings" methods that open a pane on this
// system now (in the order of settingsMethods), so that the App offers a button only for those; the
// others answer settingsUnavailableCode.
class AudioPermissionsBridge {
public:
    static const QString channelName;
    static const QString settingsUnavailableCode;
    static const QString restartUnavailableCode;

    static const QString availableSettingsMethod;

    // The four "open...Settings" methods and the pane each opens.
    struct SettingsMethod {
        QString method;
        SettingsPane pane;
    };
    static const std::vector<SettingsMethod> settingsMethods;
    // The pane of an "open...Settings" method; none for any other method name.
    static std::optional<SettingsPane> settingsPaneOf(const QString& method);

    static void registerOn(ChannelRegistry& registry, AudioPermissionsPlatform platform);

    // "notDetermined", "authorized", "denied" or "restricted" for a platform value; the two
    // permissions number their values differently, and an unknown value reads "restricted".
    static QString microphoneStatus(int authorization);
    static QString speechRecognitionStatus(int authorization);

    // Answers whether the permission is authorized, asking the learner first when it was never
    // decided; denied, restricted and unknown answer false without asking.
    static void ensureMicrophoneAuthorized(PermissionAuthority& authority, MethodResult result);
    static void ensureSpeechRecognitionAuthorized(PermissionAuthority& authority, MethodResult result);

    // The answer of "availableSettings": the methods whose pane `panes` can open, and those whose
    // pane is in `answeredWithoutPanes` (the scripted modes answer those themselves).
    static ChannelValue availableSettings(const SettingsPanes& panes,
                                          const std::set<SettingsPane>& answeredWithoutPanes);
    // Opens one settings pane and answers null, or the error settingsUnavailableCode when it could
    // not be opened.
    static void openSettings(SettingsPanes& panes, SettingsPane pane, MethodResult result);
    // Starts a new instance; answers null and then ends this one, or answers the error
    // restartUnavailableCode with the system's description and keeps running.
    static void restartApplication(ApplicationRelauncher& relauncher, bool activates, MethodResult result);
};

}  // namespace quorbel
