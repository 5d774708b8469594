#pragma once

#include "product/interfaces/audio_permissions.h"
#include "product/models/application_enums.h"
#include "product/models/microphone_reading.h"
#include "product/models/system_voice.h"
#include "product/models/tutor_voice_gender.h"
#include "product/services/onboarding/onboarding_service.h"
#include "product/services/onboarding/speech_input_setup_session.h"
#include "product/services/speech_input/speech_recognition_failure.h"
#include "product/services/voices/voice_engines.h"
#include "product/services/voices/voice_selection.h"

#include <QString>

#include <chrono>
#include <exception>
#include <optional>
#include <vector>

namespace quorbel {

// The panel the onboarding wizard shows. The first ten belong to the microphone step, the next six
// to the speech-recognition step, then the two of the voice steps and the summary.
enum class OnboardingPresentationKind {
    microphoneIntro,
    microphoneActive,
    microphoneQuiet,
    microphoneSuccess,
    microphonePermissionDenied,
    microphoneInputBusy,
    microphoneDeviceUnavailable,
    microphoneUnknownError,
    microphoneNoSignal,
    microphoneTooQuiet,
    speechIntro,
    speechActive,
    speechSuccess,
    speechMismatch,
    speechConfigurationError,
    speechPermissionDenied,
    voiceSelection,
    voiceMissing,
    summary,
};

// What a panel's primary (or secondary) control asks the wizard to do.
enum class OnboardingPresentationAction {
    startMicrophone,
    stopMicrophone,
    retryMicrophone,
    continueToSpeech,
    openMicrophoneSettings,
    openSoundInputSettings,
    startSpeech,
    stopSpeech,
    retrySpeech,
    returnToSpeechIntro,
    openSpeechSettings,
    openSpeechLanguageSettings,
    recheckSettings,
    continueToVoices,
    selectVoice,
    // Asks for the installed voices anew.
    recheckVoices,
    // Leaves the set-up for the conversation while the voices cannot be used.
    practiseByTyping,
    finish,
};

// The member's name ("microphoneTooQuiet"), for logs and test names.
QString onboardingPresentationKindName(OnboardingPresentationKind kind);
QString onboardingPresentationActionName(OnboardingPresentationAction action);

// Everything the wizard's view draws: an immutable value derived afresh at every rebuild.
struct OnboardingPresentationState {
    OnboardingPresentationKind kind = OnboardingPresentationKind::microphoneIntro;
    OnboardingStage stage = OnboardingStage::microphone;
    EnglishDialect dialect = EnglishDialect::us;
    bool voiceChangeOnly = false;
    OnboardingPresentationAction primaryAction = OnboardingPresentationAction::startMicrophone;
    // The second button of a result panel, when it has one: "Check again" below a settings button,
    // or the sound input settings below "Try again" where those open.
    std::optional<OnboardingPresentationAction> secondaryAction;
    std::optional<MicrophoneReading> reading;
    std::optional<std::chrono::milliseconds> elapsed;
    QString transcript;
    std::vector<SystemVoice> voices;
    std::optional<TutorVoiceGender> gender;
    std::optional<QString> selectedVoiceId;
    bool basicConsentGiven = false;
    std::optional<SystemVoice> femaleVoice;
    std::optional<SystemVoice> maleVoice;
    // The voice steps: the engine of the role's saved voice when it cannot be used, or else of the
    // role's voices found damaged; the damaged voices of the role the step names (none when the
    // engine itself cannot be used: then it names the engine); whether the learner may practise by
    // typing meanwhile (only while the saved voice cannot be used); and the voices found damaged.
    std::optional<VoiceEngine> unusableVoiceEngine;
    std::vector<SystemVoice> unusableVoices;
    bool typedPracticeOffered = false;
    std::vector<SystemVoice> damagedVoices;
    // The panel's settings button was pressed and opened nothing: in its place a line says that the
    // settings could not be opened from here (the body already says which settings to look at).
    bool settingsNotOpened = false;
    // An operation runs: the view makes the primary control inert.
    bool busy = false;
    std::exception_ptr failure;
};

// What one presentation is derived from.
struct OnboardingPresentationInputs {
    OnboardingStage stage = OnboardingStage::microphone;
    EnglishDialect dialect = EnglishDialect::us;
    bool voiceChangeOnly = false;
    SpeechInputSetupSessionState setup;
    VoiceSelectionState voice;
    // The settings panes that open on this system. A panel offers a pane's button only when it
    // opens; otherwise its text says where to look and "Check again" leads.
    AudioSettingsAvailability settings = AudioSettingsAvailability::all();
    // The panes whose button was pressed and opened nothing (the same four flags): their buttons
    // give way to the line that says so.
    AudioSettingsAvailability settingsNotOpened = {};
    // The saved voices of the dialect as installed (the summary's rows).
    std::optional<SystemVoice> femaleVoice;
    std::optional<SystemVoice> maleVoice;
    // The engine of the voice step's saved voice when it cannot be used (unusableVoiceEngine), or
    // else of the role's voices found damaged (damagedVoiceEngine); the damaged voices to name
    // (damagedVoicesToName); whether the wizard can lead to typed practice meanwhile; and the
    // voices found damaged.
    std::optional<VoiceEngine> unusableVoiceEngine;
    std::vector<SystemVoice> unusableVoices;
    bool typedPracticeAvailable = false;
    std::vector<SystemVoice> damagedVoices;
};

// The presentation of the stage; a pure function.
OnboardingPresentationState onboardingPresentationState(const OnboardingPresentationInputs& inputs);

// The failure is an ExternalCapabilityFailure with exactly this code.
bool isOnboardingPlatformError(const std::exception_ptr& failure, const QString& code);

// The classified recognition failure behind a failure of the speech check: a capability failure by
// its code (stage "start"); anything else unknown, with an empty domain and code 0.
SpeechRecognitionFailure onboardingSpeechFailure(const std::exception_ptr& failure);

}  // namespace quorbel
