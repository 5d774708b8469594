/*
 * Sets up the application's spoken input and hands its parts to the sessions it makes. create()
 * wraps the raw recognizer in a BoundedSpeechRecognition, and the service's own calls and both
 * kinds of session share that one wrapper. Permission questions and settings queries go to the
 * permission object, while silencing the tutor goes to the speech output, whose time-outs are
 * turned into recognition time-outs here.
 */
#include "product/services/speech_input/speech_input_service.h"

#include "product/services/onboarding/speech_input_setup_session.h"
#include "product/services/profile/profile_speech_input_session.h"

namespace quorbel {

std::shared_ptr<SpeechInputService> SpeechInputService::create(
    std::shared_ptr<AudioPermissions> permissions, std::shared_ptr<Microphone> microphone,
    std::shared_ptr<SpeechRecognition> recognition, std::shared_ptr<SpeechOutputService> speechOutput,
    std::shared_ptr<SpeechRecognitionFailureDiagnosticStore> failures, const SpeechRecognitionLimits& limits) {
    auto service = std::shared_ptr<SpeechInputService>(new SpeechInputService());
    service->permissions_ = std::move(permissions);
    service->microphone_ = std::move(microphone);
    // The failure store is copied here and moved into the service only further down; moving it
    // first would hand the wrapper a null pointer.
    service->recognition_ = BoundedSpeechRecognition::create(std::move(recognition), failures, limits);
    service->limits_ = limits;
    service->speechOutput_ = std::move(speechOutput);
    service->failures_ = std::move(failures);
    return service;
}

std::shared_ptr<SpeechInputSetupSession> SpeechInputService::startSetup(
    std::shared_ptr<ApplicationStateStore> stateStore, std::optional<EnglishDialect> dialect) const {
    return SpeechInputSetupSession::create(permissions_, microphone_, recognition_, std::move(stateStore), dialect,
                                           failures_);
}

std::shared_ptr<ProfileSpeechInputSession> SpeechInputService::startProfileInput() {
    // The service lives for the whole run, longer than any session it makes.
    std::weak_ptr<SpeechInputService> weak = weak_from_this();
    // The callback holds only a weak pointer, so a session does not extend the service's life.
    // Once the service is gone, the callback returns a finished future.
    return ProfileSpeechInputSession::create(permissions_, recognition_, speechOutput_, [weak]() -> Future<void> {
        if (auto service = weak.lock()) {
            return service->interruptTutorSpeech();
        }
        return makeReadyFuture();
    });
}

Future<bool> SpeechInputService::ensureConversationAuthorized() {
    // Kept in the coroutine for its whole run, so the members stay valid across each co_await even
    // if the caller drops its own pointer.
    auto self = shared_from_this();
    Future<bool> askingMicrophone = self->permissions_->ensureMicrophoneAuthorized();
    const bool microphone = co_await askingMicrophone;
    // Asked only after the microphone question is answered, so the two never overlap. A refusal
    // does not skip it: false and then true gives false with both questions asked.
    Future<bool> askingRecognition = self->permissions_->ensureSpeechRecognitionAuthorized();
    const bool recognition = co_await askingRecognition;
    co_return microphone && recognition;
}

Future<void> SpeechInputService::refreshSettingsAvailability() {
    auto self = shared_from_this();
    Future<AudioSettingsAvailability> asking = self->permissions_->settingsAvailability();
    // A failed query replaces an earlier answer with the default one instead of keeping it, and
    // the returned future still completes normally.
    try {
        self->settingsAvailability_ = co_await asking;
    } catch (...) {
        // Not the learner's concern: no button is offered, and the failure is recorded.
        self->settingsAvailability_ = {};
        Scheduler::reportUncaughtError(std::current_exception());
    }
}

Future<void> SpeechInputService::interruptTutorSpeech() {
    auto self = shared_from_this();
    // Read before the stop, because a time-out shows up as a change of this counter: 2 before and
    // 2 after returns normally, 2 before and 3 after throws.
    const int timeoutsBefore = self->speechOutput_->stopTimeoutCount();
    Future<void> stopping = self->speechOutput_->stopAndClear();
    co_await stopping;
    if (self->speechOutput_->stopTimeoutCount() == timeoutsBefore) {
        co_return;
    }
    const SpeechRecognitionTimeout timeout(QStringLiteral("tts_handoff"), self->limits_.speechOutputHandoff);
    self->recognition_->recordTimeout(timeout);
    throw timeout;
}

}  // namespace quorbel
