/*
 * Holds the state of the onboarding wizard and leads it through the microphone check, the speech
 * check, the two voice choices and the summary, or through a single voice change. The stage is
 * worked out on demand from the speech session's status, the two "continued" flags and an optional
 * override. Listeners and user actions update this state, call changed() to have the screen
 * redrawn, and queue a sync that opens, keeps or releases the voice session to suit the stage.
 * After dispose() clears shown_, late results no longer reach the screen.
 */
#include "product/screens/onboarding/onboarding_wizard.h"

#include "foundation/errors/errors.h"
#include "product/models/external_capability_failure.h"

namespace quorbel {
namespace {

using Action = OnboardingPresentationAction;
using SelectionEvent = VoiceCatalogHandoffDiagnostics::VoiceSelectionEvent;

VoiceSelectionState loadingVoiceState() { return VoiceSelectionState{}; }

// There is no default case, so a compiler can warn when an outcome is added without a name here.
QString previewOutcomeName(VoicePreviewAttemptOutcome outcome) {
    switch (outcome) {
    case VoicePreviewAttemptOutcome::requested: return QStringLiteral("requested");
    case VoicePreviewAttemptOutcome::started: return QStringLiteral("started");
    case VoicePreviewAttemptOutcome::failed: return QStringLiteral("failed");
    }
    return {};
}

// The code of a capability failure, else the name of the failure's type.
QString previewErrorCode(const std::exception_ptr& error) {
    // An exception_ptr does not reveal its type, so the failure is thrown again to let the
    // handlers sort it.
    try {
        std::rethrow_exception(error);
    } catch (const ExternalCapabilityFailure& failure) {
        return failure.code();
    } catch (...) {
        return failureTypeName(error);
    }
}

// Errors compare equal when both are absent or both refer to the same exception object. A second
// failure with the same text is therefore a different attempt and is recorded again.
bool sameAttempt(const VoicePreviewAttempt& left, const VoicePreviewAttempt& right) {
    return left.voiceId == right.voiceId && left.attempt == right.attempt && left.outcome == right.outcome &&
           left.error == right.error;
}

}  // namespace

std::shared_ptr<OnboardingWizard> OnboardingWizard::create(OnboardingWizardServices services,
                                                           OnboardingWizardCallbacks callbacks,
                                                           std::optional<EnglishDialect> dialect,
                                                           std::optional<TutorVoiceGender> voiceGender) {
    std::shared_ptr<OnboardingWizard> wizard(
        new OnboardingWizard(std::move(services), std::move(callbacks), dialect, voiceGender));
    // Attaching has to wait until a shared_ptr owns the wizard: inside the constructor
    // weak_from_this() would give an empty pointer, and the listeners made from it would do
    // nothing.
    wizard->attach();
    return wizard;
}

OnboardingWizard::OnboardingWizard(OnboardingWizardServices services, OnboardingWizardCallbacks callbacks,
                                   std::optional<EnglishDialect> dialect,
                                   std::optional<TutorVoiceGender> voiceGender)
    : services_(std::move(services)),
      callbacks_(std::move(callbacks)),
      dialectParameter_(dialect),
      voiceGender_(voiceGender),
      voiceState_(loadingVoiceState()) {}

// Does nothing further if the screen has already disposed the wizard.
OnboardingWizard::~OnboardingWizard() { dispose(); }

void OnboardingWizard::attach() {
    // Every listener holds the wizard weakly. The services and sessions store these closures, and
    // a strong pointer there would keep the wizard alive and its destructor from running.
    std::weak_ptr<OnboardingWizard> weak = weak_from_this();
    storeListener_ = services_.stateStore->addListener([weak]() {
        if (auto self = weak.lock()) {
            self->applicationOrVoicesChanged();
        }
    });
    catalogueListener_ = services_.voiceCatalogService->addListener([weak]() {
        if (auto self = weak.lock()) {
            self->applicationOrVoicesChanged();
        }
    });
    // Started in voice-change mode as well, because stage() and presentation() read this session's
    // state in either mode.
    speechFlow_ = services_.speechInputService->startSetup(services_.stateStore, dialectParameter_);
    setupSubscription_ = speechFlow_->states().listen([weak](const SpeechInputSetupSessionState& state) {
        if (auto self = weak.lock()) {
            self->setupStateArrived(state);
        }
    });
    voicePreview_ = services_.speechOutputService->startVoicePreviewSession();
    previewListener_ = voicePreview_->addListener([weak]() {
        if (auto self = weak.lock()) {
            self->recordVoicePreviewDiagnostic();
        }
    });
    services_.voiceHandoffDiagnostics->initialize();
    // A settings program may have come or gone since the last time the host was asked.
    refreshSettings().ignore();
}

// On a voice step this opens the voice session; on other stages the sync finds no voice key and
// has nothing to open.
void OnboardingWizard::firstFrameShown() {
    if (shown_) {
        syncVoiceFlow().ignore();
    }
}

void OnboardingWizard::changed() {
    if (shown_ && onChanged_) {
        onChanged_();
    }
}

// A dialect passed in at creation wins over the store, so the wizard stays with it even if the
// current dialect changes meanwhile. Without one the user configuration must be loaded, or this
// throws, and presentation() fails with it.
EnglishDialect OnboardingWizard::dialect() const {
    if (dialectParameter_) {
        return *dialectParameter_;
    }
    const auto& data = services_.stateStore->data();
    if (!data || !data->userConfiguration()) {
        throw StateError(QStringLiteral("The onboarding wizard needs a loaded user configuration."));
    }
    return data->userConfiguration()->currentEnglishDialect();
}

OnboardingStage OnboardingWizard::stage() const {
    // Set by back() to reopen the female voice step and cleared by confirmVoice(). While it is
    // set, neither the check status nor the flags affect the stage.
    if (stageOverride_) {
        return *stageOverride_;
    }
    // While a passed check is being saved, the store already holds the confirmation: the check counts
    // as passed-and-shown from then on, so that the next step does not flash up before the success.
    SpeechInputSetupStatus status = speechFlow_->state().status;
    if (status == SpeechInputSetupStatus::savingMicrophoneConfirmation) {
        status = SpeechInputSetupStatus::microphoneConfirmed;
    } else if (status == SpeechInputSetupStatus::savingSpeechRecognitionConfirmation) {
        status = SpeechInputSetupStatus::completed;
    }
    return services_.onboardingService->resolveStage(microphoneContinued_, status, speechContinued_,
                                                     dialectParameter_, voiceGender_);
}

// Built from scratch on each call and not cached, so it reflects the sessions, the store and the
// voice catalogue at that moment. The voice inputs keep their defaults outside the voice steps.
OnboardingPresentationState OnboardingWizard::presentation() const {
    OnboardingPresentationInputs inputs;
    inputs.stage = stage();
    inputs.dialect = dialect();
    inputs.voiceChangeOnly = voiceChangeOnly();
    inputs.setup = speechFlow_->state();
    inputs.voice = voiceState_;
    inputs.settings = services_.speechInputService->settingsAvailability();
    inputs.settingsNotOpened = settingsNotOpened_;
    if (const std::optional<OnboardingVoiceKey> key = requiredVoiceKey()) {
        const auto& data = services_.stateStore->data();
        const auto& installed = services_.voiceCatalogService->voices();
        const auto& damaged = services_.voiceCatalogService->damagedVoices();
        std::optional<QString> saved;
        if (data && data->userConfiguration()) {
            saved = data->userConfiguration()->voiceId(key->dialect, key->gender);
        }
        // Without a list of installed voices the saved voice cannot be judged, so no engine is
        // named as unusable on its account.
        if (installed) {
            inputs.unusableVoiceEngine = unusableVoiceEngine(saved, *installed, damaged);
        }
        // Typed practice stands in for a saved voice that cannot be used, not for a first choice.
        inputs.typedPracticeAvailable =
            inputs.unusableVoiceEngine.has_value() && static_cast<bool>(callbacks_.onPractiseByTyping);
        // Has to follow the typed-practice decision above. An engine found only here, from the
        // damaged voices of this gender, is named to the user but leaves typedPracticeAvailable
        // false.
        if (!inputs.unusableVoiceEngine) {
            inputs.unusableVoiceEngine = damagedVoiceEngine(key->gender, damaged);
        }
        if (inputs.unusableVoiceEngine && installed) {
            // Named in the order the list shows voices.
            inputs.unusableVoices =
                groupVoicesForDisplay(key->dialect, damagedVoicesToName(*inputs.unusableVoiceEngine, key->gender, saved,
                                                                        *installed, damaged))
                    .inDisplayOrder();
        }
        inputs.damagedVoices = damaged;
    }
    if (inputs.stage == OnboardingStage::summary) {
        const auto& configuration = services_.stateStore->data()->userConfiguration();
        inputs.femaleVoice = services_.voiceCatalogService->savedVoice(
            TutorVoiceGender::female, configuration->voiceId(inputs.dialect, TutorVoiceGender::female));
        inputs.maleVoice = services_.voiceCatalogService->savedVoice(
            TutorVoiceGender::male, configuration->voiceId(inputs.dialect, TutorVoiceGender::male));
    }
    return onboardingPresentationState(inputs);
}

// An empty result means that the stage needs no voice session, and syncVoiceFlowNow() then
// releases the open one. The dialect is part of the key, so a change of dialect also calls for a
// new session.
std::optional<OnboardingVoiceKey> OnboardingWizard::requiredVoiceKey() const {
    switch (stage()) {
    case OnboardingStage::femaleVoice: return OnboardingVoiceKey{dialect(), TutorVoiceGender::female};
    case OnboardingStage::maleVoice: return OnboardingVoiceKey{dialect(), TutorVoiceGender::male};
    default: return std::nullopt;
    }
}

void OnboardingWizard::setupStateArrived(const SpeechInputSetupSessionState& state) {
    std::optional<PermissionInterruption> interruption;
    if (state.status == SpeechInputSetupStatus::microphonePermissionDenied) {
        interruption = PermissionInterruption::microphone;
    } else if (state.status == SpeechInputSetupStatus::speechRecognitionPermissionDenied) {
        interruption = PermissionInterruption::speechRecognition;
    }
    // Compared with the last reported kind, so a refusal that is published repeatedly is reported
    // once: microphone, microphone, speech recognition gives two reports. The kind is stored
    // before the callback runs, so a state arriving during the call does not report it again.
    if (interruption && interruption != reportedInterruption_) {
        reportedInterruption_ = interruption;
        if (callbacks_.onPermissionInterruption) {
            // Not awaited: a failed report reaches the handler of uncaught asynchronous failures.
            static_cast<void>(callbacks_.onPermissionInterruption(*interruption));
        }
    }
    changed();
}

void OnboardingWizard::applicationOrVoicesChanged() {
    if (!shown_) {
        return;
    }
    // Runs before the redraw. If the store change moved the stage, the screen would otherwise show
    // one role's voices under the other role's step until the queued sync replaces the session.
    invalidateStaleVoicePresentation();
    changed();
    syncVoiceFlow().ignore();
}

void OnboardingWizard::recordVoicePreviewDiagnostic() {
    const auto& attempt = voicePreview_->lastAttempt();
    // The preview session notifies its listeners without saying what changed, so an attempt equal
    // to the last recorded one is skipped. A move from requested to started differs in its outcome
    // and is recorded.
    if (!attempt || (lastPreviewAttempt_ && sameAttempt(*attempt, *lastPreviewAttempt_))) {
        return;
    }
    lastPreviewAttempt_ = attempt;
    SelectionEvent event{.event = QStringLiteral("voice_preview"),
                         .voiceId = attempt->voiceId,
                         .attempt = 1,
                         .outcome = previewOutcomeName(attempt->outcome)};
    if (attempt->error) {
        event.errorCode = previewErrorCode(attempt->error);
    }
    recordVoiceSelection(std::move(event));
}

Future<void> OnboardingWizard::performPrimaryAction(OnboardingPresentationAction action) {
    // Keeps the wizard alive across the awaits below, since the screen may drop its own reference
    // while an operation is running. The other coroutines that hold such a reference do so for the
    // same reason.
    auto self = shared_from_this();
    switch (action) {
    case Action::startMicrophone:
    case Action::retryMicrophone:
    case Action::recheckSettings:
        // These three actions are shared by both checks, and the current stage decides which one
        // starts.
        if (stage() == OnboardingStage::microphone) {
            co_await startMicrophone();
        } else {
            co_await startSpeech();
        }
        co_return;
    case Action::stopMicrophone: co_await finishMicrophone(); co_return;
    case Action::continueToSpeech:
        // The flag is set before the redraw, so that the redraw already shows the stage it leads
        // to; the sync then opens a voice session if that stage is a voice step.
        microphoneContinued_ = true;
        changed();
        co_await syncVoiceFlow();
        co_return;
    case Action::openMicrophoneSettings:
    case Action::openSpeechSettings: {
        // The session opens the pane of the permission it found refused, which the action names.
        Future<void> opening =
            openSettings(speechFlow_->openDeniedPermissionSettings(),
                         action == Action::openMicrophoneSettings ? &AudioSettingsAvailability::microphone
                                                                  : &AudioSettingsAvailability::speechRecognition);
        co_await opening;
        co_return;
    }
    case Action::startSpeech:
    case Action::retrySpeech: co_await startSpeech(); co_return;
    case Action::stopSpeech: co_await finishSpeech(); co_return;
    case Action::continueToVoices:
        // Allows one new closing event for the hand-off that begins here. Both lines must come
        // before the sync, whose events belong to the new hand-off.
        handoffTerminalRecorded_ = false;
        services_.voiceHandoffDiagnostics->begin();
        speechContinued_ = true;
        changed();
        co_await syncVoiceFlow();
        co_return;
    case Action::openSpeechLanguageSettings: {
        Future<void> opening =
            openSettings(speechFlow_->openDictationSettings(), &AudioSettingsAvailability::dictation);
        co_await opening;
        co_return;
    }
    case Action::returnToSpeechIntro:
        // "Check again": back to the check's start once speech recognition is set up; while it
        // is not, the panel stays (the view says so).
        co_await speechFlow_->recheckSpeechRecognition();
        co_return;
    case Action::openSoundInputSettings: {
        Future<void> opening =
            openSettings(speechFlow_->openSoundInputSettings(), &AudioSettingsAvailability::soundInput);
        co_await opening;
        co_return;
    }
    case Action::selectVoice:
        // A press that arrives when the choice cannot be confirmed is ignored and not treated as a
        // failure.
        if (voiceState_.canConfirm()) {
            co_await confirmVoice();
        }
        co_return;
    case Action::recheckVoices:
        if (voiceFlow_) {
            co_await voiceFlow_->refresh();
        }
        co_return;
    case Action::practiseByTyping:
        // Only where it is offered: typed practice stands in for saved voices that cannot be used.
        if (callbacks_.onPractiseByTyping && presentation().typedPracticeOffered) {
            const auto practise = callbacks_.onPractiseByTyping;
            practise();
        }
        co_return;
    case Action::finish:
        if (callbacks_.onFinish) {
            co_await callbacks_.onFinish();
        }
        co_return;
    }
}

// Waits for a settings pane to open. An ExternalCapabilityFailure means that it did not: the flag
// chosen by `pane` is set, for example only soundInput for the sound input pane, and availability
// is asked for again. Other failures pass to the caller. The recovery stands after the handler
// because C++ does not allow co_await inside a catch block.
Future<void> OnboardingWizard::openSettings(Future<void> opening, bool AudioSettingsAvailability::*pane) {
    auto self = shared_from_this();
    try {
        co_await opening;
        co_return;
    } catch (const ExternalCapabilityFailure&) {
    }
    settingsNotOpened_.*pane = true;
    Future<void> refreshing = refreshSettings();
    co_await refreshing;
}

Future<void> OnboardingWizard::refreshSettings() {
    auto self = shared_from_this();
    Future<void> asking = services_.speechInputService->refreshSettingsAvailability();
    co_await asking;
    // Reached only when the request succeeded. It also draws the flag that openSettings() set just
    // before calling this.
    changed();
}

// The four check wrappers swallow every failure: the session publishes it as its `failed` state.
Future<void> OnboardingWizard::startMicrophone() {
    auto self = shared_from_this();
    // A restarted check has to be continued from again: only the continueToSpeech action sets this
    // flag back.
    microphoneContinued_ = false;
    changed();
    try {
        co_await speechFlow_->startMicrophoneTest();
    } catch (...) {
    }
}

Future<void> OnboardingWizard::startSpeech() {
    auto self = shared_from_this();
    // As with the microphone, only continueToVoices sets this flag again, so a repeated check does
    // not count as already left.
    speechContinued_ = false;
    changed();
    try {
        co_await speechFlow_->startSpeechRecognitionTest();
    } catch (...) {
    }
}

Future<void> OnboardingWizard::finishMicrophone() {
    auto self = shared_from_this();
    try {
        co_await speechFlow_->finishMicrophoneTest();
    } catch (...) {
    }
}

Future<void> OnboardingWizard::finishSpeech() {
    auto self = shared_from_this();
    try {
        co_await speechFlow_->finishSpeechRecognitionTest();
    } catch (...) {
    }
}

Future<void> OnboardingWizard::back() {
    auto self = shared_from_this();
    if (voiceChangeOnly()) {
        if (callbacks_.onBack) {
            callbacks_.onBack();
        }
        co_return;
    }
    const OnboardingStage current = stage();
    if (current == OnboardingStage::maleVoice) {
        // The stage resolved from saved data is the male step here, so only an override can show
        // the female one. It holds until a voice is confirmed.
        stageOverride_ = OnboardingStage::femaleVoice;
        changed();
        co_await syncVoiceFlow();
        co_return;
    }
    if (current == OnboardingStage::femaleVoice) {
        speechContinued_ = false;
        changed();
        // Leaving the voice steps releases the voice flow (the stage stays when the speech check
        // was confirmed in an earlier visit, and then the flow is kept).
        co_await syncVoiceFlow();
        co_return;
    }
    // The running check is cancelled before leaving. The screen may be removed during that wait,
    // so shown_ is tested again before the callback navigates.
    co_await speechFlow_->cancel();
    if (shown_ && callbacks_.onBack) {
        callbacks_.onBack();
    }
}

// Throws when no voice session is open, whereas setBasicConsent() ignores such a call. The scroll
// request comes after the selection and does nothing if the voice has no row key yet.
void OnboardingWizard::selectVoice(const SystemVoice& voice) {
    if (!voiceFlow_) {
        throw StateError(QStringLiteral("There is no voice choice open on this step."));
    }
    voiceFlow_->select(voice.id());
    recordVoiceSelection(SelectionEvent{.event = QStringLiteral("voice_selected"),
                                        .voiceId = voice.id(),
                                        .catalogCount = static_cast<int>(voiceState_.voices.size())});
    scrollCandidateIntoView(voice.id());
}

void OnboardingWizard::setBasicConsent(bool consent) {
    if (!voiceFlow_) {
        return;
    }
    const auto& selected = voiceFlow_->state().selectedVoice;
    // Consent concerns basic-quality voices, so it is not passed on while another quality, or no
    // voice, is selected.
    if (selected && selected->quality() == VoiceQuality::basic) {
        voiceFlow_->setBasicConsent(consent);
    }
}

Future<void> OnboardingWizard::confirmVoice() {
    auto self = shared_from_this();
    // The id is copied before the await, because voiceState_ can be replaced while the choice is
    // being saved, and the diagnostic should name the voice that was confirmed.
    std::optional<QString> voiceId;
    if (voiceState_.selectedVoice) {
        voiceId = voiceState_.selectedVoice->id();
    }
    std::exception_ptr failure;
    try {
        if (!voiceFlow_) {
            throw StateError(QStringLiteral("There is no voice choice open on this step."));
        }
        co_await voiceFlow_->confirm();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        recordVoiceSelection(SelectionEvent{.event = QStringLiteral("voice_confirmation"),
                                            .voiceId = voiceId,
                                            .outcome = QStringLiteral("failed"),
                                            .errorCode = failureTypeName(failure)});
        // The diagnostic is written first, then the caller receives the original failure. The
        // stage and the override are left as they were, so the step stays open.
        std::rethrow_exception(failure);
    }
    recordVoiceSelection(SelectionEvent{
        .event = QStringLiteral("voice_confirmation"), .voiceId = voiceId, .outcome = QStringLiteral("saved")});
    // A voice change ends with the callback and does not move on to another stage.
    if (voiceChangeOnly()) {
        if (callbacks_.onFinish) {
            co_await callbacks_.onFinish();
        }
        co_return;
    }
    if (shown_) {
        // Lets the stage follow the saved data again. After a confirmed female voice that is
        // normally a different stage, and the sync below opens or releases the voice session
        // accordingly.
        stageOverride_.reset();
        changed();
    }
    co_await syncVoiceFlow();
}

// ----- Keeping the voice flow in step with the stage -----

Future<void> OnboardingWizard::syncVoiceFlow() {
    // The queued task reads the stage when it runs, not when it is requested. If the stage moves
    // twice before the task starts, it acts on the latest one, and a further task finds the
    // matching session open and leaves it alone.
    std::weak_ptr<OnboardingWizard> weak = weak_from_this();
    return voiceSync_.enqueue(
        [weak]() -> Future<void> {
            if (auto self = weak.lock()) {
                return self->runVoiceSync();
            }
            return makeReadyFuture();
        },
        [weak](std::exception_ptr) {
            if (auto self = weak.lock()) {
                self->recordHandoff(QStringLiteral("sync_queue_rejected"));
            }
        });
}

// Turns a failed sync into an error shown on the voice step, so that an action awaiting the sync
// does not fail with it.
Future<void> OnboardingWizard::runVoiceSync() {
    auto self = shared_from_this();
    recordHandoff(QStringLiteral("sync_queue_completed"));
    std::exception_ptr failure;
    try {
        co_await syncVoiceFlowNow();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        presentVoiceSyncError(failure);
    }
}

// Brings the session in line with the key of the current stage: no key releases it, an equal key
// keeps it and a different key replaces it. Going from the female to the male voice of one dialect
// changes the key, so the old session is swapped for a new one.
Future<void> OnboardingWizard::syncVoiceFlowNow() {
    auto self = shared_from_this();
    recordHandoff(QStringLiteral("sync_enter"));
    if (!shown_) {
        co_return;
    }
    const std::optional<OnboardingVoiceKey> key = requiredVoiceKey();
    if (!key) {
        co_await disposeVoiceFlow();
        co_return;
    }
    // A key cleared by invalidateStaleVoicePresentation() does not match, so that session is
    // replaced even if the stage has since returned to it.
    if (voiceFlow_ && voiceFlowKey_ == key) {
        co_return;
    }
    // The old session leaves the members before the new one is created. From here
    // voiceStateArrived() refuses its states, and the list starts again from loading.
    std::shared_ptr<VoiceSelectionSession> oldFlow = std::move(voiceFlow_);
    StreamSubscription oldSubscription = voiceFlowSubscription_;
    voiceFlow_.reset();
    voiceFlowKey_.reset();
    voiceFlowSubscription_ = StreamSubscription();
    voiceState_ = loadingVoiceState();
    voiceOptionKeys_.clear();
    if (hooks_.resetVoiceListScroll) {
        hooks_.resetVoiceListScroll();
    }

    auto session = services_.voiceSelectionService->startSession(key->dialect, key->gender);
    recordHandoff(QStringLiteral("flow_created"));
    // Session and key are stored before start(), because voiceStateArrived() accepts states only
    // from the stored pair; a state published during the start would otherwise be dropped.
    voiceFlow_ = session;
    voiceFlowKey_ = key;
    voiceState_ = session->state();
    // Shared with the listener, which updates it from call to call. It begins with the voice
    // already selected, so the first state that repeats this voice does not scroll the list.
    auto lastSeenSelection = std::make_shared<std::optional<QString>>();
    if (voiceState_.selectedVoice) {
        *lastSeenSelection = voiceState_.selectedVoice->id();
    }
    std::weak_ptr<OnboardingWizard> weak = weak_from_this();
    // Weak, because the session's own stream holds the listener, and a strong pointer would make
    // the session keep itself alive.
    std::weak_ptr<VoiceSelectionSession> weakSession = session;
    const OnboardingVoiceKey listenerKey = *key;
    voiceFlowSubscription_ =
        session->states().listen([weak, weakSession, listenerKey, lastSeenSelection](const VoiceSelectionState& state) {
            auto self = weak.lock();
            auto flow = weakSession.lock();
            if (self && flow) {
                self->voiceStateArrived(flow, listenerKey, lastSeenSelection, state);
            }
        });
    // A start failure is kept and thrown again at the end, so that the old session is still
    // released. The new one remains in voiceFlow_, where the recheckVoices action can refresh it.
    std::exception_ptr startFailure;
    try {
        session->start();
        recordHandoff(QStringLiteral("start_called"));
    } catch (...) {
        startFailure = std::current_exception();
    }
    if (startFailure) {
        // Recorded before the wait for the old session. The same event from
        // presentVoiceSyncError() is then ignored, as a hand-off has one closing event.
        recordVoiceHandoffEvent(QStringLiteral("terminal_error"));
    }
    // The old flow is released only after the new one has started.
    oldSubscription.cancel();
    if (oldFlow) {
        co_await oldFlow->dispose();
    }
    if (startFailure) {
        std::rethrow_exception(startFailure);
    }
}

void OnboardingWizard::voiceStateArrived(const std::shared_ptr<VoiceSelectionSession>& session,
                                         const OnboardingVoiceKey& key,
                                         const std::shared_ptr<std::optional<QString>>& lastSeenSelection,
                                         const VoiceSelectionState& state) {
    // Drops states from a replaced session, and from one whose key was cleared because the stage
    // moved on.
    if (!shown_ || session != voiceFlow_ || voiceFlowKey_ != key) {
        return;
    }
    voiceState_ = state;
    changed();
    SelectionEvent event{.event = state.error ? QStringLiteral("catalog_error") : QStringLiteral("catalog_available"),
                         .catalogCount = static_cast<int>(state.voices.size())};
    if (state.error) {
        event.errorCode = failureTypeName(state.error);
    }
    recordVoiceSelection(std::move(event));
    recordVoiceHandoffTerminal(state);
    std::optional<QString> selected;
    if (state.selectedVoice) {
        selected = state.selectedVoice->id();
    }
    // Scrolls only when the selection changes, after the redraw above. With A seen last, the
    // states A, B, B scroll once, to B.
    if (selected && selected != *lastSeenSelection) {
        scrollCandidateIntoView(*selected);
    }
    *lastSeenSelection = selected;
}

void OnboardingWizard::invalidateStaleVoicePresentation() {
    // The session itself stays open until the queued sync releases it. Clearing the key is enough
    // to refuse its states and to mark it for replacement.
    if (voiceFlow_ && voiceFlowKey_ != requiredVoiceKey()) {
        voiceFlowKey_.reset();
        voiceState_ = loadingVoiceState();
        voiceOptionKeys_.clear();
    }
}

// Takes no shared reference to the wizard, unlike the other coroutines, because dispose() also
// calls it from the destructor, where shared_from_this() would throw. It therefore moves what it
// needs into locals and touches no member after its co_await. Keep it so when adding steps.
Future<void> OnboardingWizard::disposeVoiceFlow() {
    std::shared_ptr<VoiceSelectionSession> session = std::move(voiceFlow_);
    StreamSubscription subscription = voiceFlowSubscription_;
    voiceFlow_.reset();
    voiceFlowKey_.reset();
    voiceFlowSubscription_ = StreamSubscription();
    voiceState_ = loadingVoiceState();
    voiceOptionKeys_.clear();
    if (!session) {
        subscription.cancel();
        co_return;
    }
    Future<void> disposal = session->dispose();
    subscription.cancel();
    co_await disposal;
}

void OnboardingWizard::scrollCandidateIntoView(const QString& voiceId) {
    // A voice without an entry in the key map has no known row, so there is nothing to scroll to.
    const auto found = voiceOptionKeys_.constFind(voiceId);
    if (found == voiceOptionKeys_.constEnd() || !hooks_.scrollRowIntoView) {
        return;
    }
    hooks_.scrollRowIntoView(*found);
}

void OnboardingWizard::presentVoiceSyncError(std::exception_ptr error) {
    // Once the stage has moved off the voice steps the failure has no place to show, and it is
    // dropped.
    if (!shown_ || !requiredVoiceKey()) {
        return;
    }
    VoiceSelectionState state;
    // An error ends the loading, so both fields have to be set for the step to show a final state.
    state.loading = false;
    state.error = error;
    voiceState_ = state;
    changed();
    recordVoiceHandoffEvent(QStringLiteral("terminal_error"));
}

void OnboardingWizard::recordVoiceHandoffTerminal(const VoiceSelectionState& state) {
    // Still loading without an error is not an outcome yet. Afterwards an error comes first, then
    // a list: 3 voices give terminal_list, and none gives terminal_settings.
    if (state.loading && !state.error) {
        return;
    }
    if (state.error) {
        recordVoiceHandoffEvent(QStringLiteral("terminal_error"));
    } else if (!state.voices.empty()) {
        recordVoiceHandoffEvent(QStringLiteral("terminal_list"));
    } else {
        recordVoiceHandoffEvent(QStringLiteral("terminal_settings"));
    }
}

void OnboardingWizard::recordVoiceHandoffEvent(const QString& event) {
    // Later outcomes of the same hand-off are ignored, for instance a catalogue refresh after the
    // list was shown, until continueToVoices clears the flag.
    if (handoffTerminalRecorded_) {
        return;
    }
    handoffTerminalRecorded_ = true;
    recordHandoff(event);
    try {
        services_.voiceHandoffDiagnostics->complete();
    } catch (...) {
    }
}

void OnboardingWizard::recordHandoff(const QString& event) {
    // Diagnostics are an aside: a failure to write one must not interrupt the wizard's own work.
    try {
        services_.voiceHandoffDiagnostics->record(event);
    } catch (...) {
    }
}

void OnboardingWizard::recordVoiceSelection(VoiceCatalogHandoffDiagnostics::VoiceSelectionEvent event) {
    try {
        services_.voiceHandoffDiagnostics->recordVoiceSelection(event);
    } catch (...) {
    }
}

// ----- Removal -----

void OnboardingWizard::dispose() {
    // The screen's destructor and the wizard's own destructor both come here, so a second call has
    // to do nothing.
    if (!shown_) {
        return;
    }
    // Cleared before anything is released, so that notifications sent during the teardown and
    // operations that finish later do not redraw the screen or open a new voice session.
    shown_ = false;
    if (storeListener_) {
        services_.stateStore->removeListener(*storeListener_);
        storeListener_.reset();
    }
    if (catalogueListener_) {
        services_.voiceCatalogService->removeListener(*catalogueListener_);
        catalogueListener_.reset();
    }
    setupSubscription_.cancel();
    if (voicePreview_) {
        if (previewListener_) {
            voicePreview_->removeListener(*previewListener_);
            previewListener_.reset();
        }
        // The futures here are ignored because a destructor may be the caller and cannot await
        // them.
        voicePreview_->stopAndClear().ignore();
        voicePreview_->dispose();
    }
    if (speechFlow_) {
        speechFlow_->dispose().ignore();
    }
    disposeVoiceFlow().ignore();
}

}  // namespace quorbel
