#pragma once

#include "foundation/async/change_notifier.h"
#include "foundation/async/future.h"
#include "product/interfaces/audio_permissions.h"
#include "product/models/application_enums.h"
#include "product/services/speech_input/speech_input_service.h"
#include "product/state/application_state_store.h"

#include <QString>

#include <memory>
#include <optional>

namespace quorbel {

// Recovery from a refused microphone or speech-recognition permission. While an interruption is
// held, the screen host shows the recovery view instead of the normal screens; the learner opens
// the matching settings pane and asks for a restart, after which the start-up check clears the
// interruption once the permission is back. The interruption is kept in memory (starting empty at
// every launch) and in the application-state file; each report writes one line to the error
// journal. Listeners are notified whenever the interruption changes. One controller for the run;
// loop thread only.
class PermissionRecoveryController final : public ChangeNotifier,
                                           public std::enable_shared_from_this<PermissionRecoveryController> {
public:
    static std::shared_ptr<PermissionRecoveryController> create(std::shared_ptr<ApplicationStateStore> stateStore,
                                                                std::shared_ptr<SpeechInputService> speechInput);

    const std::optional<PermissionInterruption>& permissionInterruption() const { return permissionInterruption_; }

    // Holds the interruption, saves it and writes the journal line (category "speech_recognition"
    // for speech recognition, "microphone" otherwise; stage = the interruption's name). A
    // conversation's interruption is narrowed to the permission that is actually refused: when the
    // microphone is allowed and speech recognition is not, it is held as `speechRecognition`, so the
    // view and the settings pane are those of speech recognition. A failure to save propagates;
    // then no line is written and nobody is notified.
    Future<void> report(PermissionInterruption interruption, QString source = QStringLiteral("onboarding"),
                        QString status = QStringLiteral("denied"));

    // After the state file has loaded: reads the permissions again and reports what is still
    // refused or clears a stored interruption whose permission is back. Nothing is asked before a
    // dialect was chosen, unless an interruption is stored. A failing status query propagates and
    // changes nothing.
    Future<void> checkStartup();

    // Whether the settings pane of the held interruption opens on this system (as the speech input
    // service last learnt): the recovery view offers its button only then.
    bool canOpenSettings() const;
    // The settings pane of the held interruption; nothing without one. A pane that does not open is
    // not the learner's error and is not passed on, but the learner is told: the controller notes
    // it (settingsNotOpened), asks the host again which panes open and notifies its listeners, so
    // that the view says so in place of its button.
    Future<void> openSettings();
    // The held interruption's settings pane was asked for and opened nothing; forgotten when the
    // interruption changes.
    bool settingsNotOpened() const { return settingsNotOpened_; }

    // Restarts the application so that a changed permission takes effect.
    Future<void> recheck();

private:
    PermissionRecoveryController(std::shared_ptr<ApplicationStateStore> stateStore,
                                 std::shared_ptr<SpeechInputService> speechInput)
        : stateStore_(std::move(stateStore)), speechInput_(std::move(speechInput)) {}

    Future<void> reportAs(PermissionInterruption interruption, QString source, QString status);
    // The permission behind a conversation's interruption; the interruption itself when it cannot
    // be told.
    Future<PermissionInterruption> refusedPermission(PermissionInterruption interruption);
    Future<void> completeRecovery();

    std::shared_ptr<ApplicationStateStore> stateStore_;
    std::shared_ptr<SpeechInputService> speechInput_;
    std::optional<PermissionInterruption> permissionInterruption_;
    bool settingsNotOpened_ = false;
};

}  // namespace quorbel
