/*
 * Turns the wizard's stage, the audio set-up session and the voice choice into one value that
 * names the panel, its buttons and its data. The public function branches on the stage, and each
 * stage's helper then reads the session status or the voice state and fills in a common base.
 * Nothing is kept between calls, so a change in the inputs shows up only when a new value is
 * derived. Failures arrive as exception pointers; they are rethrown and caught here to read a
 * capability code, and that code decides between the failure panels.
 */
#include "product/screens/onboarding/onboarding_presentation_state.h"

#include "product/models/external_capability_failure.h"

namespace quorbel {
namespace {

using Kind = OnboardingPresentationKind;
using Action = OnboardingPresentationAction;
using Status = SpeechInputSetupStatus;

// Finds out the dynamic type of a stored exception by rethrowing it, since an exception_ptr cannot
// be inspected directly. The returned pointer refers into the exception object, so the caller must
// keep `holder` alive while using it. A null failure gives null and also clears whatever `holder`
// held before.
const ExternalCapabilityFailure* capabilityFailure(const std::exception_ptr& failure, std::exception_ptr& holder) {
    holder = failure;
    if (!failure) {
        return nullptr;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const ExternalCapabilityFailure& capability) {
        return &capability;  // the exception object lives as long as `holder`
    } catch (...) {
        // An exception of another type is swallowed and looks the same to callers as no failure at
        // all.
        return nullptr;
    }
}

// Returns the code as a value, so it remains usable after the local `holder` has gone. Empty both
// for no failure and for a failure that is not a capability failure.
std::optional<QString> capabilityCode(const std::exception_ptr& failure) {
    std::exception_ptr holder;
    if (const auto* capability = capabilityFailure(failure, holder)) {
        return capability->code();
    }
    return std::nullopt;
}

// Fields not set here keep the struct's defaults: no secondary action, not busy, no failure, an
// empty transcript. A branch therefore sets only what differs from these.
OnboardingPresentationState base(const OnboardingPresentationInputs& inputs, Kind kind, OnboardingStage stage,
                                 Action primary) {
    OnboardingPresentationState state;
    state.kind = kind;
    state.stage = stage;
    state.dialect = inputs.dialect;
    state.primaryAction = primary;
    return state;
}

// A panel that sends the learner to a settings pane: its button leads with "Check again" below it
// when the pane opens; otherwise "Check again" alone. Once the button opened nothing, "Check again"
// is alone below the line that says so.
OnboardingPresentationState settingsPanel(OnboardingPresentationState state, bool opens, bool notOpened,
                                          Action open, Action recheck) {
    const bool offered = opens && !notOpened;
    // Replaces the primary action the state came with. With opens true and notOpened false the
    // result is `open` plus `recheck` below; opens false, or notOpened true, leaves `recheck`
    // alone.
    state.primaryAction = offered ? open : recheck;
    if (offered) {
        state.secondaryAction = recheck;
    }
    state.settingsNotOpened = notOpened;
    return state;
}

// Chooses the microphone panel from the session status. The failure and result panels are built by
// `make`, `retry` or settingsPanel, and then get the reading or the failure that belongs to them.
OnboardingPresentationState microphonePresentation(const OnboardingPresentationInputs& inputs) {
    const SpeechInputSetupSessionState& setup = inputs.setup;
    const auto make = [&](Kind kind, Action primary) {
        return base(inputs, kind, OnboardingStage::microphone, primary);
    };
    // "Try again", with the sound input settings below it where they open (or the line that says
    // they did not).
    const auto retry = [&](Kind kind) {
        auto state = make(kind, Action::retryMicrophone);
        // The failed attempt is tested first, so the line replaces the button even while the pane
        // still counts as one that opens.
        if (inputs.settingsNotOpened.soundInput) {
            state.settingsNotOpened = true;
        } else if (inputs.settings.soundInput) {
            state.secondaryAction = Action::openSoundInputSettings;
        }
        return state;
    };
    switch (setup.status) {
    case Status::microphonePermissionDenied:
        return settingsPanel(make(Kind::microphonePermissionDenied, Action::openMicrophoneSettings),
                             inputs.settings.microphone, inputs.settingsNotOpened.microphone,
                             Action::openMicrophoneSettings, Action::recheckSettings);
    case Status::noMicrophoneInput:
    case Status::microphoneTooQuiet:
    case Status::microphoneConfirmed: {
        // Three statuses share this branch because each carries the reading of a finished check.
        // Confirmed leads on to speech, while the other two get "Try again" under different kinds.
        auto state = setup.status == Status::microphoneConfirmed
                         ? make(Kind::microphoneSuccess, Action::continueToSpeech)
                         : retry(setup.status == Status::noMicrophoneInput ? Kind::microphoneNoSignal
                                                                           : Kind::microphoneTooQuiet);
        state.reading = setup.reading;
        return state;
    }
    case Status::failed: {
        Kind kind = Kind::microphoneUnknownError;
        // An unknown code, or a failure that is not a capability failure, matches neither test and
        // keeps microphoneUnknownError.
        if (isOnboardingPlatformError(setup.failure, QStringLiteral("audio_input_busy"))) {
            kind = Kind::microphoneInputBusy;
        } else if (isOnboardingPlatformError(setup.failure, QStringLiteral("microphone_device_unavailable"))) {
            kind = Kind::microphoneDeviceUnavailable;
        }
        // Only the unknown failure offers the sound input settings.
        auto state = kind == Kind::microphoneUnknownError ? retry(kind) : make(kind, Action::retryMicrophone);
        state.failure = setup.failure;
        return state;
    }
    case Status::microphoneActive:
    case Status::stopping:
    case Status::savingMicrophoneConfirmation: {
        // No reading may have arrived yet, so a silent one stands in and the panel always has
        // something for its meter.
        const MicrophoneReading reading = setup.reading.value_or(MicrophoneReading::silent());
        // Both bounds are strict. A peak of exactly 0 shows microphoneActive, not the quiet panel,
        // and so does a peak equal to confirmingPeak; only values in between count as quiet.
        const bool quiet = reading.peak() > 0 && reading.peak() < SpeechInputSetupSession::confirmingPeak;
        auto state = make(quiet ? Kind::microphoneQuiet : Kind::microphoneActive, Action::stopMicrophone);
        state.reading = reading;
        // Stopping and saving keep the running panel on screen but mark it busy.
        state.busy = setup.status != Status::microphoneActive;
        return state;
    }
    // Every status without a case above lands on the intro, including those of the speech check.
    // It is busy only while the microphone is starting.
    default: {
        auto state = make(Kind::microphoneIntro, Action::startMicrophone);
        state.busy = setup.status == Status::startingMicrophone;
        return state;
    }
    }
}

// Chooses the speech panel from the same session status that the microphone step reads. A failure
// is sorted by its classified kind, its code and the stage at which it happened.
OnboardingPresentationState speechPresentation(const OnboardingPresentationInputs& inputs) {
    const SpeechInputSetupSessionState& setup = inputs.setup;
    const auto make = [&](Kind kind, Action primary) {
        return base(inputs, kind, OnboardingStage::speechRecognition, primary);
    };
    const QString resultTranscript = setup.result ? setup.result->transcript : QString();
    switch (setup.status) {
    case Status::microphonePermissionDenied:
        // A denied microphone shows the same kind as denied speech recognition; the pane flags and
        // the opening action tell them apart. Here the recheck is retrySpeech, where the
        // microphone step uses recheckSettings.
        return settingsPanel(make(Kind::speechPermissionDenied, Action::openMicrophoneSettings),
                             inputs.settings.microphone, inputs.settingsNotOpened.microphone,
                             Action::openMicrophoneSettings, Action::retrySpeech);
    case Status::speechRecognitionPermissionDenied:
        return settingsPanel(make(Kind::speechPermissionDenied, Action::openSpeechSettings),
                             inputs.settings.speechRecognition, inputs.settingsNotOpened.speechRecognition,
                             Action::openSpeechSettings, Action::retrySpeech);
    case Status::failed: {
        const SpeechRecognitionFailure speech = onboardingSpeechFailure(setup.failure);
        const std::optional<QString> code = capabilityCode(setup.failure);
        // Needs the session's own failedStage, because onboardingSpeechFailure classifies every
        // code as if it came from "start". An unknown native error at "start" returns to the
        // intro; the same error at another stage falls through to speechConfigurationError with
        // retrySpeech.
        const bool nativeUnknownWhileStarting = code && code->startsWith(QStringLiteral("speech_native_error.")) &&
                                                speech.kind == SpeechRecognitionFailureKind::unknown &&
                                                setup.failedStage == QStringLiteral("start");
        if (speech.kind == SpeechRecognitionFailureKind::transient || nativeUnknownWhileStarting) {
            // The failure is not put into the state, so the learner sees the plain intro, ready to
            // start again.
            return make(Kind::speechIntro, Action::startSpeech);
        }
        // This test must come before the configuration panel below, which takes every failure
        // still left over.
        if (speech.kind == SpeechRecognitionFailureKind::noSpeech ||
            isOnboardingPlatformError(setup.failure, QStringLiteral("speech_recognizer_unavailable"))) {
            auto state = make(Kind::speechMismatch, Action::retrySpeech);
            state.failure = setup.failure;
            return state;
        }
        auto state = make(Kind::speechConfigurationError, Action::retrySpeech);
        if (speech.kind == SpeechRecognitionFailureKind::configuration) {
            // The panel moves through settingsPanel and back, which replaces retrySpeech by the
            // language settings or the return to the intro. Other kinds keep retrySpeech. The
            // failure is attached afterwards, for both paths.
            state = settingsPanel(std::move(state), inputs.settings.dictation, inputs.settingsNotOpened.dictation,
                                  Action::openSpeechLanguageSettings, Action::returnToSpeechIntro);
        }
        state.failure = setup.failure;
        return state;
    }
    // Neither a transcript nor a failure is set, which sets this case apart from the other two
    // that show speechMismatch.
    case Status::speechRecognitionEmpty: return make(Kind::speechMismatch, Action::retrySpeech);
    case Status::speechRecognitionMismatch: {
        auto state = make(Kind::speechMismatch, Action::retrySpeech);
        state.transcript = resultTranscript;
        return state;
    }
    case Status::completed: {
        auto state = make(Kind::speechSuccess, Action::continueToVoices);
        state.transcript = resultTranscript;
        return state;
    }
    case Status::speechRecognitionActive:
    case Status::stopping:
    case Status::savingSpeechRecognitionConfirmation: {
        auto state = make(Kind::speechActive, Action::stopSpeech);
        state.reading = setup.snapshot ? setup.snapshot->reading : MicrophoneReading::silent();
        // Without a snapshot the elapsed time stays unset, instead of being reported as zero, and
        // the transcript stays empty.
        if (setup.snapshot) {
            state.elapsed = setup.snapshot->elapsed;
            state.transcript = setup.snapshot->transcript;
        }
        state.busy = setup.status != Status::speechRecognitionActive;
        return state;
    }
    // Statuses left over from the microphone step, such as microphoneConfirmed, also arrive here
    // and show the speech intro. Only startingSpeechRecognition makes it busy.
    default: {
        auto state = make(Kind::speechIntro, Action::startSpeech);
        state.busy = setup.status == Status::startingSpeechRecognition;
        return state;
    }
    }
}

// Serves both voice stages. The order of the tests matters: an error wins over loading, loading
// wins over a list that is already there, and an empty list counts as missing only once loading
// has ended.
OnboardingPresentationState voicePresentation(const OnboardingPresentationInputs& inputs) {
    const VoiceSelectionState& voice = inputs.voice;
    const auto make = [&](Kind kind, Action primary) {
        auto state = base(inputs, kind, inputs.stage, primary);
        state.gender = inputs.stage == OnboardingStage::femaleVoice ? TutorVoiceGender::female : TutorVoiceGender::male;
        return state;
    };
    if (voice.error) {
        // The voice-missing panel is the same in both modes: no cancel action, the stepper kept.
        auto state = make(Kind::voiceMissing, Action::recheckVoices);
        state.failure = voice.error;
        return state;
    }
    if (voice.loading) {
        // The list is left out while loading, even if the voice state still holds one.
        auto state = make(Kind::voiceSelection, Action::selectVoice);
        state.voiceChangeOnly = inputs.voiceChangeOnly;
        state.busy = true;
        return state;
    }
    // Adds the engine and damage details to both the filled and the empty list, so either panel
    // can explain why a voice is unusable. The error and loading panels go without them.
    const auto withUnusableEngine = [&inputs](OnboardingPresentationState state) {
        state.unusableVoiceEngine = inputs.unusableVoiceEngine;
        if (inputs.unusableVoiceEngine) {
            state.unusableVoices = inputs.unusableVoices;
        }
        // Needs both conditions: with typedPracticeAvailable true but no unusable engine, the
        // offer stays false.
        state.typedPracticeOffered = inputs.unusableVoiceEngine.has_value() && inputs.typedPracticeAvailable;
        state.damagedVoices = inputs.damagedVoices;
        return state;
    };
    if (!voice.voices.empty()) {
        auto state = make(Kind::voiceSelection, Action::selectVoice);
        state.voiceChangeOnly = inputs.voiceChangeOnly;
        state.voices = voice.voices;
        // With no selection the id stays unset, which differs from an empty id.
        if (voice.selectedVoice) {
            state.selectedVoiceId = voice.selectedVoice->id();
        }
        state.basicConsentGiven = voice.basicConsentGiven();
        return withUnusableEngine(std::move(state));
    }
    // Reached with no error and no voices, so this voiceMissing panel carries no failure, unlike
    // the one for an error.
    return withUnusableEngine(make(Kind::voiceMissing, Action::recheckVoices));
}

}  // namespace

// There is no default case, so a new kind needs its own line here; until then it gives an empty
// string.
QString onboardingPresentationKindName(OnboardingPresentationKind kind) {
    switch (kind) {
    case Kind::microphoneIntro: return QStringLiteral("microphoneIntro");
    case Kind::microphoneActive: return QStringLiteral("microphoneActive");
    case Kind::microphoneQuiet: return QStringLiteral("microphoneQuiet");
    case Kind::microphoneSuccess: return QStringLiteral("microphoneSuccess");
    case Kind::microphonePermissionDenied: return QStringLiteral("microphonePermissionDenied");
    case Kind::microphoneInputBusy: return QStringLiteral("microphoneInputBusy");
    case Kind::microphoneDeviceUnavailable: return QStringLiteral("microphoneDeviceUnavailable");
    case Kind::microphoneUnknownError: return QStringLiteral("microphoneUnknownError");
    case Kind::microphoneNoSignal: return QStringLiteral("microphoneNoSignal");
    case Kind::microphoneTooQuiet: return QStringLiteral("microphoneTooQuiet");
    case Kind::speechIntro: return QStringLiteral("speechIntro");
    case Kind::speechActive: return QStringLiteral("speechActive");
    case Kind::speechSuccess: return QStringLiteral("speechSuccess");
    case Kind::speechMismatch: return QStringLiteral("speechMismatch");
    case Kind::speechConfigurationError: return QStringLiteral("speechConfigurationError");
    case Kind::speechPermissionDenied: return QStringLiteral("speechPermissionDenied");
    case Kind::voiceSelection: return QStringLiteral("voiceSelection");
    case Kind::voiceMissing: return QStringLiteral("voiceMissing");
    case Kind::summary: return QStringLiteral("summary");
    }
    return {};
}

// Works like the kind names: an action without a case gives an empty string.
QString onboardingPresentationActionName(OnboardingPresentationAction action) {
    switch (action) {
    case Action::startMicrophone: return QStringLiteral("startMicrophone");
    case Action::stopMicrophone: return QStringLiteral("stopMicrophone");
    case Action::retryMicrophone: return QStringLiteral("retryMicrophone");
    case Action::continueToSpeech: return QStringLiteral("continueToSpeech");
    case Action::openMicrophoneSettings: return QStringLiteral("openMicrophoneSettings");
    case Action::openSoundInputSettings: return QStringLiteral("openSoundInputSettings");
    case Action::startSpeech: return QStringLiteral("startSpeech");
    case Action::stopSpeech: return QStringLiteral("stopSpeech");
    case Action::retrySpeech: return QStringLiteral("retrySpeech");
    case Action::returnToSpeechIntro: return QStringLiteral("returnToSpeechIntro");
    case Action::openSpeechSettings: return QStringLiteral("openSpeechSettings");
    case Action::openSpeechLanguageSettings: return QStringLiteral("openSpeechLanguageSettings");
    case Action::recheckSettings: return QStringLiteral("recheckSettings");
    case Action::continueToVoices: return QStringLiteral("continueToVoices");
    case Action::selectVoice: return QStringLiteral("selectVoice");
    case Action::recheckVoices: return QStringLiteral("recheckVoices");
    case Action::practiseByTyping: return QStringLiteral("practiseByTyping");
    case Action::finish: return QStringLiteral("finish");
    }
    return {};
}

OnboardingPresentationState onboardingPresentationState(const OnboardingPresentationInputs& inputs) {
    switch (inputs.stage) {
    case OnboardingStage::microphone: return microphonePresentation(inputs);
    case OnboardingStage::speechRecognition: return speechPresentation(inputs);
    case OnboardingStage::femaleVoice:
    case OnboardingStage::maleVoice: return voicePresentation(inputs);
    // Leaves the switch for the code below, so a stage value outside the listed ones would also
    // give the summary.
    case OnboardingStage::summary: break;
    }
    auto state = base(inputs, Kind::summary, OnboardingStage::summary, Action::finish);
    // The summary takes the installed voices straight from the inputs and reads neither the
    // session nor the voice choice.
    state.femaleVoice = inputs.femaleVoice;
    state.maleVoice = inputs.maleVoice;
    return state;
}

// `holder` must live to the end of the return statement, since `capability` points into the
// exception it holds. A null failure gives false.
bool isOnboardingPlatformError(const std::exception_ptr& failure, const QString& code) {
    std::exception_ptr holder;
    const auto* capability = capabilityFailure(failure, holder);
    return capability != nullptr && capability->hasCode(code);
}

SpeechRecognitionFailure onboardingSpeechFailure(const std::exception_ptr& failure) {
    if (const std::optional<QString> code = capabilityCode(failure)) {
        // The stage is fixed, whatever stage the session recorded; a caller that cares about the
        // real one must check it separately.
        return SpeechRecognitionFailure::fromNativeCode(*code, QStringLiteral("start"));
    }
    // A null failure ends up here too, so callers always get a classification and need no null
    // check of their own.
    SpeechRecognitionFailure unknown;
    unknown.stage = QStringLiteral("start");
    unknown.kind = SpeechRecognitionFailureKind::unknown;
    return unknown;
}

}  // namespace quorbel
