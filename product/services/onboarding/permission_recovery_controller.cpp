/*
 * Tracks which audio permission stands in the learner's way and keeps the value in memory and the
 * one in the state file in step. Reports from outside and the start-up check meet in `reportAs`,
 * which holds, saves, journals and then notifies; `completeRecovery` is the way back. The start-up
 * check reads the stored interruption, so the store has to be loaded before it runs. The
 * coroutines first take a shared reference to the controller, which keeps it alive while they
 * wait.
 */
#include "product/services/onboarding/permission_recovery_controller.h"

#include "product/models/external_capability_failure.h"
#include "product/reporting/product_error_reporter.h"

namespace quorbel {

namespace {

// A permission that is not determined does not count as refused: the system can still ask for it.
bool isRefused(AudioPermissionStatus status) {
    return status == AudioPermissionStatus::denied || status == AudioPermissionStatus::restricted;
}

QString journalCategory(PermissionInterruption interruption) {
    return interruption == PermissionInterruption::speechRecognition ? QStringLiteral("speech_recognition")
                                                                     : QStringLiteral("microphone");
}

}  // namespace

std::shared_ptr<PermissionRecoveryController> PermissionRecoveryController::create(
    std::shared_ptr<ApplicationStateStore> stateStore, std::shared_ptr<SpeechInputService> speechInput) {
    // The constructor is private, which rules out make_shared. The shared owner is needed because
    // `shared_from_this` throws without one.
    return std::shared_ptr<PermissionRecoveryController>(
        new PermissionRecoveryController(std::move(stateStore), std::move(speechInput)));
}

Future<void> PermissionRecoveryController::report(PermissionInterruption interruption, QString source,
                                                  QString status) {
    auto self = shared_from_this();
    // Narrowing comes first, so that memory, file and journal all get the same, final
    // interruption.
    Future<PermissionInterruption> narrowing = refusedPermission(interruption);
    const PermissionInterruption refused = co_await narrowing;
    Future<void> reporting = reportAs(refused, std::move(source), std::move(status));
    co_await reporting;
}

Future<void> PermissionRecoveryController::reportAs(PermissionInterruption interruption, QString source,
                                                    QString status) {
    auto self = shared_from_this();
    // Reporting the interruption that is already held keeps the note, so the view goes on saying
    // that the pane did not open.
    if (permissionInterruption_ != interruption) {
        settingsNotOpened_ = false;  // another pane
    }
    // Set before the save, so the interruption is held in memory even when saving throws.
    permissionInterruption_ = interruption;
    Future<void> saving = stateStore_->savePermissionInterruption(interruption);
    co_await saving;
    Future<void> recording = ProductErrorReporter::recordPermissionRecovery(
        journalCategory(interruption), source, permissionInterruptionName(interruption), status);
    co_await recording;
    notifyListeners();
}

Future<PermissionInterruption> PermissionRecoveryController::refusedPermission(PermissionInterruption interruption) {
    auto self = shared_from_this();
    if (interruption != PermissionInterruption::conversation) {
        co_return interruption;
    }
    // A conversation asks for both permissions; its recovery must lead to the one that is refused,
    // or the learner would fix the microphone, restart and meet the same report again.
    try {
        Future<AudioPermissionStatus> readingMicrophone = speechInput_->microphonePermissionStatus();
        const AudioPermissionStatus microphone = co_await readingMicrophone;
        // The conversation's interruption is kept here because `openSettings` leads it to the
        // microphone pane, which is the right one.
        if (isRefused(microphone)) {
            co_return interruption;
        }
        Future<AudioPermissionStatus> readingRecognition = speechInput_->speechRecognitionPermissionStatus();
        const AudioPermissionStatus recognition = co_await readingRecognition;
        if (isRefused(recognition)) {
            co_return PermissionInterruption::speechRecognition;
        }
    } catch (...) {
        // The statuses cannot be told: the report goes on as it was made.
    }
    // Also the result when neither permission is refused.
    co_return interruption;
}

Future<void> PermissionRecoveryController::completeRecovery() {
    auto self = shared_from_this();
    permissionInterruption_.reset();
    settingsNotOpened_ = false;
    Future<void> clearing = stateStore_->clearPermissionInterruption();
    co_await clearing;
    notifyListeners();
}

Future<void> PermissionRecoveryController::checkStartup() {
    auto self = shared_from_this();
    const std::shared_ptr<const ApplicationState> data = stateStore_->data();
    // A copy taken before the first wait: the decisions below rest on what was stored when the
    // check began.
    const std::optional<PermissionInterruption> stored =
        data ? data->permissionInterruption() : std::optional<PermissionInterruption>();
    if (!stored && !(data && data->userConfiguration())) {
        co_return;
    }
    Future<AudioPermissionStatus> readingMicrophone = speechInput_->microphonePermissionStatus();
    const AudioPermissionStatus microphone = co_await readingMicrophone;
    // The microphone has not been asked for yet, so there is nothing to report, and a stored
    // interruption stays as it is.
    if (microphone == AudioPermissionStatus::notDetermined) {
        co_return;
    }
    // A stored conversation stays a conversation; a stored speechRecognition, or nothing stored,
    // becomes microphone.
    if (isRefused(microphone)) {
        // The microphone is what is refused: a stored speech-recognition interruption would lead
        // the learner to the wrong settings pane.
        const PermissionInterruption refused = stored == PermissionInterruption::conversation
                                                   ? PermissionInterruption::conversation
                                                   : PermissionInterruption::microphone;
        Future<void> reporting = reportAs(refused, QStringLiteral("startup"), audioPermissionStatusName(microphone));
        co_await reporting;
        co_return;
    }
    // The microphone is no longer refused, which settles this interruption without reading the
    // speech-recognition permission.
    if (stored == PermissionInterruption::microphone) {
        Future<void> completing = completeRecovery();
        co_await completing;
        co_return;
    }
    Future<AudioPermissionStatus> readingRecognition = speechInput_->speechRecognitionPermissionStatus();
    const AudioPermissionStatus recognition = co_await readingRecognition;
    if (isRefused(recognition)) {
        // The microphone is allowed, so speech recognition is the permission to recover, also
        // when a conversation's interruption was stored.
        Future<void> reporting = reportAs(PermissionInterruption::speechRecognition, QStringLiteral("startup"),
                                          audioPermissionStatusName(recognition));
        co_await reporting;
        co_return;
    }
    // An authorized status clears whatever is stored. An undetermined one clears a stored
    // speechRecognition, which is no longer refused, but leaves a stored conversation in place.
    // With nothing stored, both cases give false.
    const bool recovered = recognition == AudioPermissionStatus::authorized
                               ? stored.has_value()
                               : stored == PermissionInterruption::speechRecognition;
    if (recovered) {
        Future<void> completing = completeRecovery();
        co_await completing;
    }
}

bool PermissionRecoveryController::canOpenSettings() const {
    const AudioSettingsAvailability& available = speechInput_->settingsAvailability();
    // Anything but speechRecognition, including no interruption at all, is answered with the
    // microphone pane, matching the choice in `openSettings`.
    return permissionInterruption_ == PermissionInterruption::speechRecognition ? available.speechRecognition
                                                                                : available.microphone;
}

Future<void> PermissionRecoveryController::openSettings() {
    auto self = shared_from_this();
    if (!permissionInterruption_) {
        co_return;
    }
    Future<void> opening = *permissionInterruption_ == PermissionInterruption::speechRecognition
                               ? speechInput_->openSpeechRecognitionSettings()
                               : speechInput_->openMicrophoneSettings();
    try {
        co_await opening;
        // A pane that opened changes nothing here, so listeners are not notified. Failures of
        // other types than the one caught below pass to the caller.
        co_return;
    } catch (const ExternalCapabilityFailure&) {
    }
    // The rest stands after the handler because C++ does not allow co_await inside a catch block.
    settingsNotOpened_ = true;
    // Awaited before notifying, so that listeners asking `canOpenSettings` get the refreshed
    // answer.
    Future<void> asking = speechInput_->refreshSettingsAvailability();
    co_await asking;
    notifyListeners();
}

Future<void> PermissionRecoveryController::recheck() {
    return speechInput_->restartApplication();
}

}  // namespace quorbel
