/*
 * Builds a fixed list of named wizard states by hand, each filled as if the wizard had reached
 * that point. A small maker sets the fields the states have in common, the code then adds what is
 * special to a sample, and an adder stores a copy under a name. Nothing here runs the mapping from
 * session status to state, so a kind, its actions and its failure have to be kept consistent by
 * hand. The varied readings come from one helper that scales a fixed pattern to a given peak.
 */
#pragma once

// One presentation of every panel kind of the onboarding wizard (and the variants that change
// what a panel shows), for the view's tests and the gallery.

#include "product/models/external_capability_failure.h"
#include "product/screens/onboarding/onboarding_presentation_state.h"

#include <QList>
#include <QString>

#include <optional>

#include <vector>

namespace quorbel::test {

struct OnboardingPresentationSample {
    QString name;
    OnboardingPresentationState state;
};

// Gives 20 levels that look uneven but are the same on each call. (i * 7) % 10 runs through 0, 7,
// 4, 1, 8, 5, 2, 9, 6, 3 and then repeats, so the factor moves between 0.35 and 1. For a peak of
// 0.7 the first level is 0.245, the second about 0.60, and the eighth reaches the peak itself,
// which keeps the levels in step with the peak passed beside them.
inline MicrophoneReading sampleReading(double peak) {
    QList<double> levels;
    for (int i = 0; i < 20; ++i) {
        levels.append(peak * (0.35 + 0.65 * ((i * 7) % 10) / 9.0));
    }
    return MicrophoneReading(levels, peak);
}

inline std::vector<OnboardingPresentationSample> onboardingPresentationSamples(EnglishDialect dialect) {
    using Kind = OnboardingPresentationKind;
    using Action = OnboardingPresentationAction;
    // Fields not set here keep the defaults of the state, so a sample spells out only what
    // differs, such as busy, reading, failure or transcript. Leaving out the last argument gives a
    // state without a secondary action.
    const auto make = [dialect](Kind kind, OnboardingStage stage, Action primary,
                                std::optional<Action> secondary = std::nullopt) {
        OnboardingPresentationState state;
        state.kind = kind;
        state.stage = stage;
        state.dialect = dialect;
        state.primaryAction = primary;
        state.secondaryAction = secondary;
        return state;
    };
    // Wraps the code in an exception pointer without throwing, the form in which the state carries
    // a failure.
    const auto failure = [](const char* code) {
        return std::make_exception_ptr(ExternalCapabilityFailure(QString::fromUtf8(code)));
    };
    constexpr auto mic = OnboardingStage::microphone;
    constexpr auto speech = OnboardingStage::speechRecognition;
    std::vector<OnboardingPresentationSample> samples;
    // The state is taken by value: a named variable passed here is copied, so it can be changed or
    // reused for the next sample without touching the one already stored.
    const auto add = [&samples](const char* name, OnboardingPresentationState state) {
        samples.push_back({QString::fromUtf8(name), std::move(state)});
    };

    add("mic-intro", make(Kind::microphoneIntro, mic, Action::startMicrophone));
    auto starting = make(Kind::microphoneIntro, mic, Action::startMicrophone);
    starting.busy = true;
    add("mic-intro-starting", starting);
    auto silent = make(Kind::microphoneActive, mic, Action::stopMicrophone);
    silent.reading = MicrophoneReading::silent();
    add("mic-active-silent", silent);
    auto heard = make(Kind::microphoneActive, mic, Action::stopMicrophone);
    heard.reading = sampleReading(0.7);
    add("mic-active-heard", heard);
    // The kind is chosen by hand to match the peak: 0.1 lies under the 0.15 at which the
    // presentation tests expect the active panel instead of the quiet one.
    auto quiet = make(Kind::microphoneQuiet, mic, Action::stopMicrophone);
    quiet.reading = sampleReading(0.1);
    add("mic-active-quiet", quiet);
    auto stopping = heard;
    stopping.busy = true;
    add("mic-active-stopping", stopping);
    add("mic-success", make(Kind::microphoneSuccess, mic, Action::continueToSpeech));
    // The panels that lead to a settings pane, as where every pane opens; the "-no-pane" ones as on a
    // desktop where none does.
    add("mic-permission-denied",
        make(Kind::microphonePermissionDenied, mic, Action::openMicrophoneSettings, Action::recheckSettings));
    add("mic-permission-denied-no-pane", make(Kind::microphonePermissionDenied, mic, Action::recheckSettings));
    auto busy = make(Kind::microphoneInputBusy, mic, Action::retryMicrophone);
    busy.failure = failure("audio_input_busy");
    add("mic-input-busy", busy);
    auto device = make(Kind::microphoneDeviceUnavailable, mic, Action::retryMicrophone);
    device.failure = failure("microphone_device_unavailable");
    add("mic-device-unavailable", device);
    auto unknown = make(Kind::microphoneUnknownError, mic, Action::retryMicrophone, Action::openSoundInputSettings);
    unknown.failure = failure("audio_input_unavailable");
    add("mic-unknown-error", unknown);
    // Changes only the variable; the sample stored just before keeps its settings button.
    unknown.secondaryAction.reset();
    add("mic-unknown-error-no-pane", unknown);
    add("mic-no-signal", make(Kind::microphoneNoSignal, mic, Action::retryMicrophone, Action::openSoundInputSettings));
    add("mic-no-signal-no-pane", make(Kind::microphoneNoSignal, mic, Action::retryMicrophone));
    add("mic-too-quiet", make(Kind::microphoneTooQuiet, mic, Action::retryMicrophone, Action::openSoundInputSettings));
    add("mic-too-quiet-no-pane", make(Kind::microphoneTooQuiet, mic, Action::retryMicrophone));
    // A settings button pressed that opened nothing: the line that says so in its place.
    auto refusedNotOpened = make(Kind::microphonePermissionDenied, mic, Action::recheckSettings);
    refusedNotOpened.settingsNotOpened = true;
    add("mic-permission-denied-not-opened", refusedNotOpened);
    auto silentNotOpened = make(Kind::microphoneNoSignal, mic, Action::retryMicrophone);
    silentNotOpened.settingsNotOpened = true;
    add("mic-no-signal-not-opened", silentNotOpened);

    add("speech-intro", make(Kind::speechIntro, speech, Action::startSpeech));
    auto listening = make(Kind::speechActive, speech, Action::stopSpeech);
    listening.reading = sampleReading(0.5);
    listening.elapsed = std::chrono::milliseconds(3900);
    add("speech-active", listening);
    auto success = make(Kind::speechSuccess, speech, Action::continueToVoices);
    success.transcript = QStringLiteral("I like to learn English by talking every day.");
    add("speech-success", success);
    auto mismatch = make(Kind::speechMismatch, speech, Action::retrySpeech);
    mismatch.transcript = QStringLiteral("I like to earn English by walking");
    add("speech-mismatch", mismatch);
    // No transcript is set, so this is the mismatch panel for an attempt that gave no words.
    add("speech-mismatch-empty", make(Kind::speechMismatch, speech, Action::retrySpeech));
    auto conflict = make(Kind::speechConfigurationError, speech, Action::retrySpeech);
    // The configuration samples share one kind and differ in failure code and actions: this code
    // goes with a retry, the two kLSRErrorDomain codes with a settings pane.
    conflict.failure = failure("speech_native_error.kAFAssistantErrorDomain.1100");
    add("speech-conflict", conflict);
    auto enable = make(Kind::speechConfigurationError, speech, Action::openSpeechLanguageSettings,
                       Action::returnToSpeechIntro);
    enable.failure = failure("speech_native_error.kLSRErrorDomain.201");
    add("speech-dictation-off", enable);
    // Without a pane to open, the way back to the intro moves up from secondary to primary action.
    auto enableHere = make(Kind::speechConfigurationError, speech, Action::returnToSpeechIntro);
    // Both states point at the same exception object, so the pair cannot drift apart in its code.
    enableHere.failure = enable.failure;
    add("speech-dictation-off-no-pane", enableHere);
    auto addLanguage = make(Kind::speechConfigurationError, speech, Action::openSpeechLanguageSettings,
                            Action::returnToSpeechIntro);
    addLanguage.failure = failure("speech_native_error.kLSRErrorDomain.102");
    add("speech-language-missing", addLanguage);
    auto addLanguageHere = make(Kind::speechConfigurationError, speech, Action::returnToSpeechIntro);
    addLanguageHere.failure = addLanguage.failure;
    add("speech-language-missing-no-pane", addLanguageHere);
    auto failed = make(Kind::speechConfigurationError, speech, Action::retrySpeech);
    failed.failure = failure("speech_native_error.SomeDomain.7");
    add("speech-failed", failed);
    add("speech-permission-denied",
        make(Kind::speechPermissionDenied, speech, Action::openSpeechSettings, Action::retrySpeech));
    add("speech-permission-denied-no-pane", make(Kind::speechPermissionDenied, speech, Action::retrySpeech));

    auto loading = make(Kind::voiceSelection, OnboardingStage::femaleVoice, Action::selectVoice);
    loading.gender = TutorVoiceGender::female;
    loading.busy = true;
    add("voice-loading", loading);
    auto missing = make(Kind::voiceMissing, OnboardingStage::maleVoice, Action::recheckVoices);
    missing.gender = TutorVoiceGender::male;
    add("voice-missing", missing);

    auto summary = make(Kind::summary, OnboardingStage::summary, Action::finish);
    // The arguments are id, name, language, gender and quality. The two voices differ in quality,
    // so the summary holds an enhanced and a basic one.
    summary.femaleVoice = SystemVoice(QStringLiteral("f"), QStringLiteral("Kathleen (Enhanced)"),
                                      QStringLiteral("en-US"), TutorVoiceGender::female, VoiceQuality::enhanced);
    summary.maleVoice = SystemVoice(QStringLiteral("m"), QStringLiteral("Rupert"), QStringLiteral("en-US"),
                                    TutorVoiceGender::male, VoiceQuality::basic);
    add("summary", summary);
    return samples;
}

}  // namespace quorbel::test
