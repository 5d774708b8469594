/*
 * Checks how a wizard stage, the setup session's status and the voice flow's state are turned into
 * the one state a panel is drawn from. Most tests fill an inputs struct, call the mapping and
 * compare the result, so no microphone, recognizer or widget takes part. Two parameter tables
 * cover status against kind, primary action, busy flag and kept failure, and a case list covers
 * the settings buttons. The live value and voice tests change one inputs object step by step, so
 * the order of their statements matters. The last test calls the two failure-reading helpers
 * directly.
 */
#include "product/screens/onboarding/onboarding_presentation_state.h"

#include "foundation/errors/errors.h"
#include "product/models/external_capability_failure.h"
#include "tests/product/models/qstring_printer.h"

#include <gtest/gtest.h>

#include <optional>

namespace quorbel {
namespace {

using Kind = OnboardingPresentationKind;
using Action = OnboardingPresentationAction;
using Status = SpeechInputSetupStatus;

std::exception_ptr capability(const char* code) {
    return std::make_exception_ptr(ExternalCapabilityFailure(QString::fromUtf8(code)));
}

// Nineteen zeros and the peak as the last level. Two calls with the same peak give equal readings,
// which lets the tests below compare a returned reading with a freshly built one.
MicrophoneReading readingWithPeak(double peak) {
    QList<double> levels(20, 0.0);
    levels.back() = peak;
    return MicrophoneReading(levels, peak);
}

// One input and the outcome expected of it. Rows are filled by position, so a field can be left
// out only together with those after it: a row that expects a kept failure has to spell out busy,
// peak, failure and failed stage first. A new field belongs at the end, with a default, or the
// existing rows shift.
struct Row {
    const char* name;
    OnboardingStage stage;
    Status status;
    Kind kind;
    Action primary;
    bool busy = false;
    std::optional<double> peak = std::nullopt;
    std::exception_ptr failure = nullptr;
    // The step in which the session failed; it changes the outcome for some speech failures, as
    // the two SomeDomain rows show.
    std::optional<QString> failedStage = std::nullopt;
    // Whether the resulting state must carry a failure. False in a row that gives a failure means
    // that the mapping is expected to drop it.
    bool keepsFailure = false;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class OnboardingPresentationTable : public ::testing::TestWithParam<Row> {};

// Feeds one row through the mapping. The settings availability is left at its default, and the
// denied rows expect a button that opens a pane, so that default has to offer those panes; the
// default-constructed value named none further down does not. The secondary action is left to the
// settings test.
TEST_P(OnboardingPresentationTable, MapsTheStageAndSessionStatus) {
    const Row& row = GetParam();
    OnboardingPresentationInputs inputs;
    inputs.stage = row.stage;
    inputs.dialect = EnglishDialect::uk;
    inputs.setup.status = row.status;
    // Left unset without a peak, so that the row for an active microphone without a reading tests
    // the missing value and not a zero.
    if (row.peak) {
        inputs.setup.reading = readingWithPeak(*row.peak);
    }
    inputs.setup.failure = row.failure;
    inputs.setup.failedStage = row.failedStage;

    const OnboardingPresentationState state = onboardingPresentationState(inputs);
    EXPECT_EQ(onboardingPresentationKindName(state.kind), onboardingPresentationKindName(row.kind));
    EXPECT_EQ(onboardingPresentationActionName(state.primaryAction), onboardingPresentationActionName(row.primary));
    EXPECT_EQ(state.stage, row.stage);
    EXPECT_EQ(state.dialect, EnglishDialect::uk);
    EXPECT_EQ(state.busy, row.busy);
    EXPECT_EQ(state.failure != nullptr, row.keepsFailure);
    EXPECT_FALSE(state.voiceChangeOnly);
}

constexpr auto mic = OnboardingStage::microphone;
constexpr auto speech = OnboardingStage::speechRecognition;

INSTANTIATE_TEST_SUITE_P(
    Microphone, OnboardingPresentationTable,
    ::testing::Values(
        Row{"idle", mic, Status::idle, Kind::microphoneIntro, Action::startMicrophone},
        Row{"starting", mic, Status::startingMicrophone, Kind::microphoneIntro, Action::startMicrophone, true},
        Row{"denied", mic, Status::microphonePermissionDenied, Kind::microphonePermissionDenied,
            Action::openMicrophoneSettings},
        Row{"activeSilent", mic, Status::microphoneActive, Kind::microphoneActive, Action::stopMicrophone, false, 0.0},
        Row{"activeQuiet", mic, Status::microphoneActive, Kind::microphoneQuiet, Action::stopMicrophone, false, 0.149},
        Row{"activeAtThreshold", mic, Status::microphoneActive, Kind::microphoneActive, Action::stopMicrophone, false,
            0.15},
        Row{"activeWithoutReading", mic, Status::microphoneActive, Kind::microphoneActive, Action::stopMicrophone},
        Row{"stopping", mic, Status::stopping, Kind::microphoneQuiet, Action::stopMicrophone, true, 0.1},
        Row{"saving", mic, Status::savingMicrophoneConfirmation, Kind::microphoneActive, Action::stopMicrophone, true,
            0.6},
        Row{"confirmed", mic, Status::microphoneConfirmed, Kind::microphoneSuccess, Action::continueToSpeech},
        Row{"noInput", mic, Status::noMicrophoneInput, Kind::microphoneNoSignal, Action::retryMicrophone},
        Row{"tooQuiet", mic, Status::microphoneTooQuiet, Kind::microphoneTooQuiet, Action::retryMicrophone},
        Row{"failedBusy", mic, Status::failed, Kind::microphoneInputBusy, Action::retryMicrophone, false,
            std::nullopt, capability("audio_input_busy"), QStringLiteral("start"), true},
        Row{"failedDevice", mic, Status::failed, Kind::microphoneDeviceUnavailable, Action::retryMicrophone, false,
            std::nullopt, capability("microphone_device_unavailable"), QStringLiteral("start"), true},
        Row{"failedOther", mic, Status::failed, Kind::microphoneUnknownError, Action::retryMicrophone, false,
            std::nullopt, std::make_exception_ptr(StateError(QStringLiteral("boom"))), std::nullopt, true},
        Row{"speechStatusOnMicStage", mic, Status::speechRecognitionActive, Kind::microphoneIntro,
            Action::startMicrophone},
        Row{"disposedOnMicStage", mic, Status::disposed, Kind::microphoneIntro, Action::startMicrophone}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed status is split further by its failure and by the stage in which it failed. The timeout
// returns to the intro with the failure dropped. An unknown native code does the same when it
// failed at start, but at stop it gives the configuration error with the failure kept. A failure
// that is not a capability one gives that error even at start. A refused microphone ends on the
// speech permission panel, yet its button leads to the microphone settings. Names may repeat those
// of the microphone table, as the instantiation prefix keeps them apart.
INSTANTIATE_TEST_SUITE_P(
    Speech, OnboardingPresentationTable,
    ::testing::Values(
        Row{"idle", speech, Status::idle, Kind::speechIntro, Action::startSpeech},
        Row{"starting", speech, Status::startingSpeechRecognition, Kind::speechIntro, Action::startSpeech, true},
        Row{"microphoneDenied", speech, Status::microphonePermissionDenied, Kind::speechPermissionDenied,
            Action::openMicrophoneSettings},
        Row{"recognitionDenied", speech, Status::speechRecognitionPermissionDenied, Kind::speechPermissionDenied,
            Action::openSpeechSettings},
        Row{"active", speech, Status::speechRecognitionActive, Kind::speechActive, Action::stopSpeech},
        Row{"stopping", speech, Status::stopping, Kind::speechActive, Action::stopSpeech, true},
        Row{"saving", speech, Status::savingSpeechRecognitionConfirmation, Kind::speechActive, Action::stopSpeech,
            true},
        Row{"completed", speech, Status::completed, Kind::speechSuccess, Action::continueToVoices},
        Row{"mismatch", speech, Status::speechRecognitionMismatch, Kind::speechMismatch, Action::retrySpeech},
        Row{"empty", speech, Status::speechRecognitionEmpty, Kind::speechMismatch, Action::retrySpeech},
        Row{"timeout", speech, Status::failed, Kind::speechIntro, Action::startSpeech, false, std::nullopt,
            capability("speech_recognition_timeout.recognizer_start"), QStringLiteral("start")},
        Row{"noSpeech", speech, Status::failed, Kind::speechMismatch, Action::retrySpeech, false, std::nullopt,
            capability("speech_native_error.kAFAssistantErrorDomain.1110"), QStringLiteral("stop"), true},
        Row{"recognizerUnavailable", speech, Status::failed, Kind::speechMismatch, Action::retrySpeech, false,
            std::nullopt, capability("speech_recognizer_unavailable"), QStringLiteral("start"), true},
        Row{"dictationOff", speech, Status::failed, Kind::speechConfigurationError,
            Action::openSpeechLanguageSettings, false, std::nullopt,
            capability("speech_native_error.kLSRErrorDomain.201"), QStringLiteral("start"), true},
        Row{"languageMissing", speech, Status::failed, Kind::speechConfigurationError,
            Action::openSpeechLanguageSettings, false, std::nullopt,
            capability("speech_native_error.kLSRErrorDomain.102"), QStringLiteral("start"), true},
        Row{"conflict", speech, Status::failed, Kind::speechConfigurationError, Action::retrySpeech, false,
            std::nullopt, capability("speech_native_error.kAFAssistantErrorDomain.1100"), QStringLiteral("start"),
            true},
        Row{"nativeUnknownWhileStarting", speech, Status::failed, Kind::speechIntro, Action::startSpeech, false,
            std::nullopt, capability("speech_native_error.SomeDomain.7"), QStringLiteral("start")},
        Row{"nativeUnknownWhileStopping", speech, Status::failed, Kind::speechConfigurationError,
            Action::retrySpeech, false, std::nullopt, capability("speech_native_error.SomeDomain.7"),
            QStringLiteral("stop"), true},
        Row{"notACapabilityFailure", speech, Status::failed, Kind::speechConfigurationError, Action::retrySpeech,
            false, std::nullopt, std::make_exception_ptr(StateError(QStringLiteral("boom"))), QStringLiteral("start"),
            true},
        Row{"microphoneStatusOnSpeechStage", speech, Status::microphoneConfirmed, Kind::speechIntro,
            Action::startSpeech},
        Row{"disposedOnSpeechStage", speech, Status::disposed, Kind::speechIntro, Action::startSpeech}),
    [](const auto& info) { return std::string(info.param.name); });

// A panel offers a settings pane only where it opens; otherwise "Check again" leads alone. A pane
// whose button opened nothing is offered no more: the line that says so stands in its place.
TEST(OnboardingPresentationState, SettingsButtonsOnlyWhereThePaneOpens) {
    // Unlike a table row, a case sets which panes open and states the secondary action too.
    // settings is what can be offered, notOpened the panes whose button opened nothing, and
    // notOpenedLine whether the state must say so.
    struct Case {
        const char* name;
        OnboardingStage stage;
        Status status;
        std::exception_ptr failure;
        AudioSettingsAvailability settings;
        Action primary;
        std::optional<Action> secondary;
        AudioSettingsAvailability notOpened = {};
        bool notOpenedLine = false;
    };
    const AudioSettingsAvailability none;
    const AudioSettingsAvailability all = AudioSettingsAvailability::all();
    // Designated initializers set one pane and leave the others at their default, which the cases
    // rely on being off.
    const AudioSettingsAvailability soundOnly{.soundInput = true};
    const AudioSettingsAvailability microphoneOnly{.microphone = true};
    const auto dictationOff = capability("speech_native_error.kLSRErrorDomain.201");
    const auto unknownMicrophone = capability("audio_input_unavailable");
    // Cases mostly come in pairs, with the pane and without it. Where the settings button would
    // lead, as for a refused permission, its absence moves the second action up: recheckSettings
    // or retrySpeech becomes primary. Where retry already leads, only the second button goes. The
    // last group shows that the line depends on the pane this panel would use: a sound input pane
    // that did not open counts for a weak or missing signal, even when it is no longer listed,
    // while the microphone pane does not. An unavailable device has no settings button, so it gets
    // no line either.
    const Case cases[] = {
        {"micDenied", mic, Status::microphonePermissionDenied, nullptr, all, Action::openMicrophoneSettings,
         Action::recheckSettings},
        {"micDeniedNoPane", mic, Status::microphonePermissionDenied, nullptr, soundOnly, Action::recheckSettings,
         std::nullopt},
        {"noSignal", mic, Status::noMicrophoneInput, nullptr, soundOnly, Action::retryMicrophone,
         Action::openSoundInputSettings},
        {"noSignalNoPane", mic, Status::noMicrophoneInput, nullptr, microphoneOnly, Action::retryMicrophone,
         std::nullopt},
        {"tooQuiet", mic, Status::microphoneTooQuiet, nullptr, all, Action::retryMicrophone,
         Action::openSoundInputSettings},
        {"tooQuietNoPane", mic, Status::microphoneTooQuiet, nullptr, none, Action::retryMicrophone, std::nullopt},
        {"unknownError", mic, Status::failed, unknownMicrophone, all, Action::retryMicrophone,
         Action::openSoundInputSettings},
        {"unknownErrorNoPane", mic, Status::failed, unknownMicrophone, none, Action::retryMicrophone, std::nullopt},
        {"deviceUnavailable", mic, Status::failed, capability("microphone_device_unavailable"), all,
         Action::retryMicrophone, std::nullopt},
        {"speechMicDenied", speech, Status::microphonePermissionDenied, nullptr, microphoneOnly,
         Action::openMicrophoneSettings, Action::retrySpeech},
        {"speechMicDeniedNoPane", speech, Status::microphonePermissionDenied, nullptr, none, Action::retrySpeech,
         std::nullopt},
        {"recognitionDenied", speech, Status::speechRecognitionPermissionDenied, nullptr, all, Action::openSpeechSettings,
         Action::retrySpeech},
        {"recognitionDeniedNoPane", speech, Status::speechRecognitionPermissionDenied, nullptr, microphoneOnly,
         Action::retrySpeech, std::nullopt},
        {"dictationOff", speech, Status::failed, dictationOff, all, Action::openSpeechLanguageSettings,
         Action::returnToSpeechIntro},
        {"dictationOffNoPane", speech, Status::failed, dictationOff, soundOnly, Action::returnToSpeechIntro,
         std::nullopt},
        {"conflict", speech, Status::failed, capability("speech_native_error.kAFAssistantErrorDomain.1100"), none,
         Action::retrySpeech, std::nullopt},
        // Pressed, and nothing opened.
        {"micDeniedNotOpened", mic, Status::microphonePermissionDenied, nullptr, all, Action::recheckSettings,
         std::nullopt, microphoneOnly, true},
        {"noSignalNotOpened", mic, Status::noMicrophoneInput, nullptr, all, Action::retryMicrophone, std::nullopt,
         soundOnly, true},
        {"noSignalOtherPaneNotOpened", mic, Status::noMicrophoneInput, nullptr, all, Action::retryMicrophone,
         Action::openSoundInputSettings, microphoneOnly, false},
        {"tooQuietNotOpenedNoLongerListed", mic, Status::microphoneTooQuiet, nullptr, none, Action::retryMicrophone,
         std::nullopt, soundOnly, true},
        {"unknownErrorNotOpened", mic, Status::failed, unknownMicrophone, all, Action::retryMicrophone, std::nullopt,
         soundOnly, true},
        {"deviceUnavailableNotOpened", mic, Status::failed, capability("microphone_device_unavailable"), all,
         Action::retryMicrophone, std::nullopt, soundOnly, false},
        {"speechMicDeniedNotOpened", speech, Status::microphonePermissionDenied, nullptr, all, Action::retrySpeech,
         std::nullopt, microphoneOnly, true},
        {"recognitionDeniedNotOpened", speech, Status::speechRecognitionPermissionDenied, nullptr, all,
         Action::retrySpeech, std::nullopt, AudioSettingsAvailability{.speechRecognition = true}, true},
        {"dictationOffNotOpened", speech, Status::failed, dictationOff, all, Action::returnToSpeechIntro, std::nullopt,
         AudioSettingsAvailability{.dictation = true}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnboardingPresentationInputs inputs;
        inputs.stage = c.stage;
        inputs.setup.status = c.status;
        inputs.setup.failure = c.failure;
        // Set for each case, also for those that did not fail, where it must have no effect. With
        // a start failure the dictation and conflict codes still reach the configuration panel,
        // unlike an unknown native code.
        inputs.setup.failedStage = QStringLiteral("start");
        inputs.settings = c.settings;
        inputs.settingsNotOpened = c.notOpened;
        const OnboardingPresentationState state = onboardingPresentationState(inputs);
        EXPECT_EQ(onboardingPresentationActionName(state.primaryAction), onboardingPresentationActionName(c.primary));
        EXPECT_EQ(state.secondaryAction ? onboardingPresentationActionName(*state.secondaryAction) : QString(),
                  c.secondary ? onboardingPresentationActionName(*c.secondary) : QString());
        EXPECT_EQ(state.settingsNotOpened, c.notOpenedLine);
    }
}

// Shows which source each live value comes from. One inputs object is changed along the way and
// keeps its earlier values, so the later checks also show that leftovers are ignored.
TEST(OnboardingPresentationState, LiveValuesOfTheRunningChecks) {
    OnboardingPresentationInputs inputs;
    inputs.stage = OnboardingStage::microphone;
    inputs.setup.status = Status::microphoneActive;
    // An active check without a reading yet gives a silent one, so the panel has a value from the
    // start.
    EXPECT_EQ(onboardingPresentationState(inputs).reading, MicrophoneReading::silent());
    inputs.setup.status = Status::microphoneTooQuiet;
    inputs.setup.reading = readingWithPeak(0.1);
    EXPECT_EQ(onboardingPresentationState(inputs).reading, readingWithPeak(0.1));
    inputs.setup.status = Status::failed;
    EXPECT_FALSE(onboardingPresentationState(inputs).reading.has_value());

    inputs.stage = OnboardingStage::speechRecognition;
    inputs.setup.status = Status::speechRecognitionActive;
    auto state = onboardingPresentationState(inputs);
    // setup.reading still holds the peak of 0.1, yet the speech stage reports silence: its reading
    // comes from the recognition snapshot, which is not there yet. Elapsed time is unset for the
    // same reason, and not zero.
    EXPECT_EQ(state.reading, MicrophoneReading::silent());
    EXPECT_FALSE(state.elapsed.has_value());
    EXPECT_EQ(state.transcript, QString());
    inputs.setup.snapshot = SpeechRecognitionSnapshot{QStringLiteral("the quick"), std::chrono::milliseconds(2500),
                                                      readingWithPeak(0.4)};
    state = onboardingPresentationState(inputs);
    EXPECT_EQ(state.reading, readingWithPeak(0.4));
    EXPECT_EQ(state.elapsed, std::chrono::milliseconds(2500));
    EXPECT_EQ(state.transcript, QStringLiteral("the quick"));

    // The snapshot still says "the quick", so the next two checks show that the transcript of a
    // result wins over the partial one once the check has ended.
    inputs.setup.result = SpeechRecognitionResult{QStringLiteral("the quick brown fox."), MicrophoneReading::silent(), {}};
    inputs.setup.status = Status::completed;
    EXPECT_EQ(onboardingPresentationState(inputs).transcript, QStringLiteral("the quick brown fox."));
    inputs.setup.status = Status::speechRecognitionMismatch;
    EXPECT_EQ(onboardingPresentationState(inputs).transcript, QStringLiteral("the quick brown fox."));
    // The result is still set, but this status must show no words.
    inputs.setup.status = Status::speechRecognitionEmpty;
    EXPECT_EQ(onboardingPresentationState(inputs).transcript, QString());
}

SystemVoice voice(const char* id, TutorVoiceGender gender, VoiceQuality quality = VoiceQuality::basic) {
    return SystemVoice(QString::fromUtf8(id), QString::fromUtf8(id), QStringLiteral("en-GB"), gender, quality);
}

// Walks one inputs object through loading, error, empty and loaded. The session status is not set,
// as the voice stages take their state from inputs.voice, and the stage decides the gender.
TEST(OnboardingPresentationState, VoiceStagesFollowTheVoiceFlow) {
    OnboardingPresentationInputs inputs;
    inputs.stage = OnboardingStage::maleVoice;
    inputs.voiceChangeOnly = true;

    // Loading (the initial state of every flow).
    auto state = onboardingPresentationState(inputs);
    EXPECT_EQ(state.kind, Kind::voiceSelection);
    EXPECT_EQ(state.primaryAction, Action::selectVoice);
    EXPECT_TRUE(state.busy);
    EXPECT_TRUE(state.voiceChangeOnly);
    EXPECT_EQ(state.gender, TutorVoiceGender::male);

    // An error wins over the loading flag; the voice-missing panel is never the voice-change one.
    inputs.voice.error = std::make_exception_ptr(StateError(QStringLiteral("The system voice catalog did not respond.")));
    // loading has not been cleared at this point, so busy would come out true below if the error
    // did not come first.
    state = onboardingPresentationState(inputs);
    EXPECT_EQ(state.kind, Kind::voiceMissing);
    EXPECT_EQ(state.primaryAction, Action::recheckVoices);
    EXPECT_NE(state.failure, nullptr);
    EXPECT_FALSE(state.voiceChangeOnly);
    EXPECT_FALSE(state.busy);

    // Loaded without voices: missing, without a failure.
    inputs.voice = VoiceSelectionState{};
    // A fresh VoiceSelectionState drops the error but starts out loading, so the flag has to be
    // cleared by hand; otherwise this would repeat the first step.
    inputs.voice.loading = false;
    state = onboardingPresentationState(inputs);
    EXPECT_EQ(state.kind, Kind::voiceMissing);
    EXPECT_EQ(state.failure, nullptr);
    EXPECT_FALSE(state.voiceChangeOnly);

    // Loaded with voices and a consented Basic selection.
    inputs.voice.voices = {voice("a", TutorVoiceGender::male), voice("b", TutorVoiceGender::male)};
    inputs.voice.selectedVoice = inputs.voice.voices[1];
    // Consent is held by voice id: it counts here because "b" is also the id of the selected
    // voice.
    inputs.voice.basicConsentVoiceId = QStringLiteral("b");
    state = onboardingPresentationState(inputs);
    EXPECT_EQ(state.kind, Kind::voiceSelection);
    EXPECT_FALSE(state.busy);
    EXPECT_TRUE(state.voiceChangeOnly);
    ASSERT_EQ(state.voices.size(), 2U);
    EXPECT_EQ(state.selectedVoiceId, QStringLiteral("b"));
    EXPECT_TRUE(state.basicConsentGiven);

    inputs.stage = OnboardingStage::femaleVoice;
    // Only the stage has changed, so the gender must follow from it and not from the male voices
    // still in the list.
    EXPECT_EQ(onboardingPresentationState(inputs).gender, TutorVoiceGender::female);
}

// The saved voices pass through unchanged, whatever their quality: the female one is premium, the
// male one basic.
TEST(OnboardingPresentationState, SummaryCarriesTheSavedVoices) {
    OnboardingPresentationInputs inputs;
    inputs.stage = OnboardingStage::summary;
    inputs.femaleVoice = voice("f", TutorVoiceGender::female, VoiceQuality::premium);
    inputs.maleVoice = voice("m", TutorVoiceGender::male);
    inputs.setup.status = Status::failed;  // the session's state plays no part here
    const auto state = onboardingPresentationState(inputs);
    EXPECT_EQ(state.kind, Kind::summary);
    EXPECT_EQ(state.primaryAction, Action::finish);
    EXPECT_EQ(state.femaleVoice, inputs.femaleVoice);
    EXPECT_EQ(state.maleVoice, inputs.maleVoice);
    EXPECT_EQ(state.failure, nullptr);
}

// The code must match in full: a longer code that starts the same does not count, nor does a null
// pointer or another exception type whose message is that very code.
TEST(OnboardingPresentationState, ReadsFailures) {
    EXPECT_TRUE(isOnboardingPlatformError(capability("audio_input_busy"), QStringLiteral("audio_input_busy")));
    EXPECT_FALSE(isOnboardingPlatformError(capability("audio_input_busy_x"), QStringLiteral("audio_input_busy")));
    EXPECT_FALSE(isOnboardingPlatformError(nullptr, QStringLiteral("audio_input_busy")));
    EXPECT_FALSE(isOnboardingPlatformError(std::make_exception_ptr(StateError(QStringLiteral("audio_input_busy"))),
                                           QStringLiteral("audio_input_busy")));

    // A failure of another type still gives a filled value: unknown kind, empty domain, code 0 and
    // the stage "start", which applies when the caller names no stage.
    const SpeechRecognitionFailure other = onboardingSpeechFailure(std::make_exception_ptr(StateError(QStringLiteral("x"))));
    EXPECT_EQ(other.kind, SpeechRecognitionFailureKind::unknown);
    EXPECT_EQ(other.domain, QString());
    EXPECT_EQ(other.code, 0);
    EXPECT_EQ(other.stage, QStringLiteral("start"));
    // The last part of the dotted text, 201, becomes the numeric code, and with this domain the
    // failure is read as a configuration one.
    const SpeechRecognitionFailure dictation =
        onboardingSpeechFailure(capability("speech_native_error.kLSRErrorDomain.201"));
    EXPECT_EQ(dictation.kind, SpeechRecognitionFailureKind::configuration);
    EXPECT_EQ(dictation.code, 201);
}

}  // namespace
}  // namespace quorbel
