/*
 * Drives the onboarding wizard through its microphone, speech, female voice, male voice and
 * summary steps, with scripted answers in place of the host. A test stores a setup with configure,
 * calls start, performs actions and reads the stage, the panel kind and the presentation back. An
 * answer given with onNext serves a single call, while one given with on stays in force. The voice
 * steps ask the catalogue for a list, so those tests set it with install and then deliver it with
 * answerRefreshes. Callbacks to the wizard's owner are only counted, so a wizard stays usable
 * after it has asked to be left.
 */
#include "tests/product/screens/onboarding_wizard_test_support.h"

#include "foundation/errors/errors.h"
#include "tests/product/models/qstring_printer.h"

#include <gtest/gtest.h>

namespace quorbel::test {
namespace {

using Action = OnboardingPresentationAction;
using Kind = OnboardingPresentationKind;
constexpr auto female = TutorVoiceGender::female;
constexpr auto male = TutorVoiceGender::male;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class OnboardingWizardTest : public OnboardingWizardFixture {};

// Walks the whole path from a blank setup to the first voice step. The stage is recorded at each
// change notification and not only at the end, so a next step that appeared briefly during saving
// would be caught.
TEST_F(OnboardingWizardTest, PassedChecksStayOnScreenUntilTheLearnerContinues) {
    configure(SpeechInputSetup());
    start();
    EXPECT_EQ(wizard->stage(), OnboardingStage::microphone);
    EXPECT_EQ(kind(), Kind::microphoneIntro);

    std::vector<OnboardingStage> shownDuringMicrophone;
    // Takes the place of the fixture's counting callback while the microphone check runs.
    wizard->setOnChanged([&]() { shownDuringMicrophone.push_back(wizard->stage()); });
    perform(Action::startMicrophone);
    EXPECT_EQ(kind(), Kind::microphoneActive);  // nothing heard yet
    // Both levels are sound, but 0.1 is still shown as quiet and 0.5 is not. The panel follows the
    // latest level in either direction while the check runs.
    sendLevel(0.1, 0.1);
    EXPECT_EQ(kind(), Kind::microphoneQuiet);
    sendLevel(0.5, 0.5);
    EXPECT_EQ(kind(), Kind::microphoneActive);
    perform(Action::stopMicrophone);
    EXPECT_TRUE(savedSetup().microphoneConfirmed());
    EXPECT_EQ(kind(), Kind::microphoneSuccess);  // saved, but still shown
    EXPECT_TRUE(std::all_of(shownDuringMicrophone.begin(), shownDuringMicrophone.end(),
                            [](OnboardingStage stage) { return stage == OnboardingStage::microphone; }));
    // The callback above refers to a local vector, and the wizard belongs to the fixture, so the
    // counting callback goes back once the vector has been read. The rebuild count at the end
    // depends on it too.
    wizard->setOnChanged([this]() { ++rebuilds; });

    perform(Action::continueToSpeech);
    EXPECT_EQ(wizard->stage(), OnboardingStage::speechRecognition);
    EXPECT_EQ(kind(), Kind::speechIntro);

    // The next step never flashes up while the passed check is being saved.
    std::vector<OnboardingStage> shown;
    wizard->setOnChanged([&]() { shown.push_back(wizard->stage()); });
    passSpeech();
    wizard->setOnChanged([this]() { ++rebuilds; });
    EXPECT_TRUE(std::all_of(shown.begin(), shown.end(),
                            [](OnboardingStage stage) { return stage == OnboardingStage::speechRecognition; }));
    // The confirmation is already stored while the success panel is still up; continuing only
    // moves the wizard on.
    EXPECT_TRUE(savedSetup().usSpeechRecognitionConfirmed());
    EXPECT_EQ(kind(), Kind::speechSuccess);
    EXPECT_EQ(wizard->presentation().transcript, canonicalSpeechRecognitionPhrase());

    perform(Action::continueToVoices);
    EXPECT_EQ(wizard->stage(), OnboardingStage::femaleVoice);
    EXPECT_TRUE(diagnostics->events.contains(QStringLiteral("begin")));
    EXPECT_GT(rebuilds, 0);
}

TEST_F(OnboardingWizardTest, AnEarlierVisitsConfirmationsAreSkipped) {
    // The first flag stands for the microphone and the second for the US speech check, so this
    // setup opens on speech recognition.
    configure(SpeechInputSetup(true, false, false));
    start();
    EXPECT_EQ(wizard->stage(), OnboardingStage::speechRecognition);

    // A microphone check started again (from a retry) shows its panels on the microphone step.
    wizard->dispose();
    // With the second flag set as well, the wizard goes straight to the female voice.
    configure(SpeechInputSetup(true, true, false));
    start();
    EXPECT_EQ(wizard->stage(), OnboardingStage::femaleVoice);
    // The UK dialect still needs its own speech check.
    wizard->dispose();
    // The saved setup is the same as before; only the dialect passed to start differs, and that is
    // enough to bring the speech step back.
    start(EnglishDialect::uk);
    EXPECT_EQ(wizard->stage(), OnboardingStage::speechRecognition);
    EXPECT_EQ(wizard->presentation().dialect, EnglishDialect::uk);
}

// Takes one wizard through the failure panels in a row. Each retry starts from the panel the
// previous failure left, so the test also shows that no failure blocks the next attempt.
TEST_F(OnboardingWizardTest, FailuresOfTheChecksShowAsPanelsAndRetry) {
    configure(SpeechInputSetup());
    start();
    // Fails just the next start, so a later retry without a scripted answer succeeds.
    microphoneChannel.onNext(QStringLiteral("start"), FakeAnswer::error(QStringLiteral("audio_input_busy")));
    perform(Action::startMicrophone);
    EXPECT_EQ(kind(), Kind::microphoneInputBusy);
    EXPECT_TRUE(uncaught.errors().empty()) << "the check's failure is shown, not raised";

    microphoneChannel.onNext(QStringLiteral("start"),
                             FakeAnswer::error(QStringLiteral("microphone_device_unavailable")));
    perform(Action::retryMicrophone);
    EXPECT_EQ(kind(), Kind::microphoneDeviceUnavailable);

    // No error is queued this time, so the check really runs. It is stopped without any level
    // having been sent, which gives the no-signal panel.
    perform(Action::retryMicrophone);
    perform(Action::stopMicrophone);
    EXPECT_EQ(kind(), Kind::microphoneNoSignal);
    perform(Action::retryMicrophone);
    // A level did arrive, but 0.05 is too low to pass. That separates this case from the one
    // above, where nothing arrived at all.
    sendLevel(0.05, 0.05);
    perform(Action::stopMicrophone);
    EXPECT_EQ(kind(), Kind::microphoneTooQuiet);
    // Stopping twice is refused by the session and swallowed here.
    perform(Action::stopMicrophone);
    EXPECT_EQ(kind(), Kind::microphoneTooQuiet);

    // Passes the microphone check from the failure panel, without a new start of the wizard.
    passMicrophone();
    perform(Action::continueToSpeech);
    recognitionChannel.onNext(QStringLiteral("start"),
                              FakeAnswer::error(QStringLiteral("speech_native_error.kLSRErrorDomain.201")));
    perform(Action::startSpeech);
    EXPECT_EQ(kind(), Kind::speechConfigurationError);
    // The settings button leads here because the host can open the pane; where it cannot, the
    // primary action is the return to the check's start.
    EXPECT_EQ(wizard->presentation().primaryAction, Action::openSpeechLanguageSettings);
    perform(Action::openSpeechLanguageSettings);
    // The action speaks of language settings, while the host method behind it is the one for
    // dictation.
    EXPECT_EQ(permissionChannel.callCount(QStringLiteral("openDictationSettings")), 1);
    perform(Action::returnToSpeechIntro);
    EXPECT_EQ(kind(), Kind::speechIntro);

    perform(Action::startSpeech);
    // Sets the transcript that the recognizer hands over on stop. It has to be in place before
    // stopSpeech is performed.
    answerStop(QStringLiteral("something else entirely"));
    perform(Action::stopSpeech);
    EXPECT_EQ(kind(), Kind::speechMismatch);
    // The mismatch panel keeps what was heard, so the learner can compare it with the phrase.
    EXPECT_EQ(wizard->presentation().transcript, QStringLiteral("something else entirely"));
    perform(Action::retrySpeech);
    EXPECT_EQ(kind(), Kind::speechActive);
    answerStop(QString());
    perform(Action::stopSpeech);
    EXPECT_EQ(kind(), Kind::speechMismatch);
    EXPECT_EQ(wizard->presentation().transcript, QString());
    perform(Action::openSoundInputSettings);
    EXPECT_EQ(permissionChannel.callCount(QStringLiteral("openSoundInputSettings")), 1);
}

// The panels offer a settings pane only where the host can open it, and a pane that did not open
// is taken off the panel, which says so, instead of being reported as an error.
TEST_F(OnboardingWizardTest, SettingsButtonsFollowWhatTheHostCanOpen) {
    // The host first offers only the sound input pane, then none. The wizard has to drop the
    // button in the first part and leave it out from the start in the second.
    configure(SpeechInputSetup());
    permissionChannel.on(QStringLiteral("availableSettings"),
                         FakeAnswer::value(ChannelList{QStringLiteral("openSoundInputSettings")}));
    start();
    perform(Action::startMicrophone);
    perform(Action::stopMicrophone);
    ASSERT_EQ(kind(), Kind::microphoneNoSignal);
    EXPECT_EQ(wizard->presentation().secondaryAction, Action::openSoundInputSettings);

    // The settings program went away since.
    permissionChannel.on(QStringLiteral("openSoundInputSettings"),
                         FakeAnswer::error(QStringLiteral("audio_permission_settings_unavailable")));
    // The list is emptied along with the failing call, so the host no longer offers the pane once
    // the wizard has tried it.
    permissionChannel.on(QStringLiteral("availableSettings"), FakeAnswer::value(ChannelList{}));
    const int rebuildsBefore = rebuilds;
    // The panel stays the same kind; it loses its secondary action, gains the notice, and must
    // announce the change or the screen would keep the old button.
    perform(Action::openSoundInputSettings);
    EXPECT_EQ(kind(), Kind::microphoneNoSignal);
    EXPECT_FALSE(wizard->presentation().secondaryAction.has_value());
    EXPECT_TRUE(wizard->presentation().settingsNotOpened);
    EXPECT_GT(rebuilds, rebuildsBefore);
    EXPECT_TRUE(uncaught.errors().empty()) << "a pane that does not open is no error of the learner's";

    passMicrophone();
    perform(Action::continueToSpeech);
    recognitionChannel.onNext(QStringLiteral("start"),
                              FakeAnswer::error(QStringLiteral("speech_native_error.kLSRErrorDomain.201")));
    perform(Action::startSpeech);
    EXPECT_EQ(kind(), Kind::speechConfigurationError);
    // With no pane to open, the return to the check's start moves up to be the primary action and
    // no second button is left.
    EXPECT_EQ(wizard->presentation().primaryAction, Action::returnToSpeechIntro);
    EXPECT_FALSE(wizard->presentation().secondaryAction.has_value());
    EXPECT_EQ(permissionChannel.callCount(QStringLiteral("openDictationSettings")), 0);
}

// "Check again" on the speech model's set-up stays on the panel while the model is still missing
// or damaged, and goes back to the check's start once it is there.
TEST_F(OnboardingWizardTest, CheckAgainStaysOnTheSpeechSetUpUntilTheModelIsThere) {
    configure(SpeechInputSetup(true, false, false));
    // As on this system: no speech settings to open, "Check again" is the panel's button.
    permissionChannel.on(QStringLiteral("availableSettings"), FakeAnswer::value(ChannelList{}));
    start();
    ASSERT_EQ(wizard->stage(), OnboardingStage::speechRecognition);
    // The model is missing when recognition is started, which brings up the set-up panel.
    recognitionChannel.onNext(QStringLiteral("start"),
                              FakeAnswer::error(QStringLiteral("speech_native_error.kLSRErrorDomain.102")));
    perform(Action::startSpeech);
    ASSERT_EQ(kind(), Kind::speechConfigurationError);
    ASSERT_EQ(wizard->presentation().primaryAction, Action::returnToSpeechIntro);
    // Checking again goes through the channel's check method and not through start, so the error
    // has to be queued there for the panel to stay.
    recognitionChannel.onNext(QStringLiteral("check"),
                              FakeAnswer::error(QStringLiteral("speech_native_error.kLSRErrorDomain.102")));
    perform(Action::returnToSpeechIntro);
    EXPECT_EQ(kind(), Kind::speechConfigurationError);
    EXPECT_EQ(wizard->presentation().primaryAction, Action::returnToSpeechIntro);
    recognitionChannel.onNext(QStringLiteral("check"), FakeAnswer::value());
    perform(Action::returnToSpeechIntro);
    EXPECT_EQ(kind(), Kind::speechIntro);
    // Two checks against one start: looking for the model again does not begin to listen.
    EXPECT_EQ(recognitionChannel.callCount(QStringLiteral("check")), 2);
    EXPECT_EQ(recognitionChannel.callCount(QStringLiteral("start")), 1);
    EXPECT_TRUE(uncaught.errors().empty());
}

// Follows the interruption reports through four refusals: microphone, microphone again, speech
// recognition, microphone. The second repeats the first and adds no report, so three remain.
TEST_F(OnboardingWizardTest, ARefusedPermissionIsReportedOncePerChange) {
    configure(SpeechInputSetup());
    start();
    permissionChannel.onNext(QStringLiteral("ensureMicrophoneAuthorized"), FakeAnswer::value(false));
    perform(Action::startMicrophone);
    EXPECT_EQ(kind(), Kind::microphonePermissionDenied);
    // The same permission is refused again on the recheck, so the list of reports must not grow.
    permissionChannel.onNext(QStringLiteral("ensureMicrophoneAuthorized"), FakeAnswer::value(false));
    perform(Action::recheckSettings);
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_EQ(reports[0], PermissionInterruption::microphone);
    perform(Action::openMicrophoneSettings);
    EXPECT_EQ(permissionChannel.callCount(QStringLiteral("openMicrophoneSettings")), 1);

    // The microphone is granted here, which ends the first refusal.
    passMicrophone();
    perform(Action::continueToSpeech);
    permissionChannel.onNext(QStringLiteral("ensureSpeechRecognitionAuthorized"), FakeAnswer::value(false));
    perform(Action::startSpeech);
    EXPECT_EQ(kind(), Kind::speechPermissionDenied);
    EXPECT_EQ(wizard->presentation().primaryAction, Action::openSpeechSettings);
    // The speech check needs the microphone as well. Refusing it here turns the panel's button
    // from the speech settings to the microphone settings.
    permissionChannel.onNext(QStringLiteral("ensureMicrophoneAuthorized"), FakeAnswer::value(false));
    perform(Action::retrySpeech);
    EXPECT_EQ(wizard->presentation().primaryAction, Action::openMicrophoneSettings);
    ASSERT_EQ(reports.size(), 3U);
    EXPECT_EQ(reports[1], PermissionInterruption::speechRecognition);
    // The microphone is reported a second time because another refusal came in between.
    EXPECT_EQ(reports[2], PermissionInterruption::microphone);
}

// Leaving while the microphone is running must stop the device once and bring the flow back to
// idle, besides telling the owner.
TEST_F(OnboardingWizardTest, BackCancelsARunningCheckBeforeLeaving) {
    configure(SpeechInputSetup());
    start();
    perform(Action::startMicrophone);
    ASSERT_EQ(kind(), Kind::microphoneActive);
    settle(scheduler, wizard->back());
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(microphoneChannel.callCount(QStringLiteral("stop")), 1);
    EXPECT_EQ(wizard->speechFlow()->state().status, SpeechInputSetupStatus::idle);
}

TEST_F(OnboardingWizardTest, BackFromTheFemaleVoiceShowsThisVisitsSpeechSuccess) {
    // Only the microphone is confirmed in advance. The speech check is passed during this visit,
    // so there is a success panel to return to.
    configure(SpeechInputSetup(true, false, false));
    start();
    passSpeech();
    perform(Action::continueToVoices);
    ASSERT_EQ(wizard->stage(), OnboardingStage::femaleVoice);
    ASSERT_NE(wizard->voiceFlow(), nullptr);
    settle(scheduler, wizard->back());
    EXPECT_EQ(kind(), Kind::speechSuccess);
    // Going back from the female voice stays inside the wizard, so the owner is not told.
    EXPECT_EQ(backs, 0);
    EXPECT_EQ(wizard->voiceFlow(), nullptr) << "leaving the voice steps disposes the flow";
}

// Follows the voice steps to the summary, with one step back on the way. Each confirmation that
// moves to another voice step creates a new flow, which asks for the voices again and needs
// answerRefreshes before it can list them.
TEST_F(OnboardingWizardTest, VoicesAreChosenOneGenderAfterTheOther) {
    // One female and two male voices, so the female step must list exactly one. Only m1 is Basic
    // and needs consent.
    const std::vector<SystemVoice> installed = {usVoice("f1", female), usVoice("m1", male, VoiceQuality::basic),
                                                usVoice("m2", male)};
    configure(SpeechInputSetup(true, true, false));
    install(installed);
    start();
    answerRefreshes(installed);
    ASSERT_EQ(wizard->stage(), OnboardingStage::femaleVoice);
    ASSERT_NE(wizard->voiceFlow(), nullptr);
    EXPECT_EQ(wizard->voiceFlowKey(), (OnboardingVoiceKey{EnglishDialect::us, female}));
    EXPECT_EQ(kind(), Kind::voiceSelection);
    EXPECT_FALSE(wizard->presentation().busy);
    ASSERT_EQ(wizard->presentation().voices.size(), 1U);

    // Nothing selected: the confirm action does nothing.
    perform(Action::selectVoice);
    EXPECT_EQ(wizard->stage(), OnboardingStage::femaleVoice);

    wizard->selectVoice(installed[0]);
    scheduler.runUntilIdle();
    EXPECT_EQ(diagnostics->selectionCount(QStringLiteral("voice_selected")), 1);
    // Kept so that the flow of the male step can be told apart from this one.
    const auto femaleFlow = wizard->voiceFlow();
    perform(Action::selectVoice);
    answerRefreshes(installed);
    // The choice is stored as soon as the step is confirmed, not at the end of the wizard.
    EXPECT_EQ(store->data()->userConfiguration()->voiceId(EnglishDialect::us, female), QStringLiteral("f1"));
    EXPECT_EQ(wizard->stage(), OnboardingStage::maleVoice);
    EXPECT_EQ(wizard->voiceFlowKey(), (OnboardingVoiceKey{EnglishDialect::us, male}));
    EXPECT_NE(wizard->voiceFlow(), femaleFlow);
    // The earlier confirmation with nothing selected left no record, so the count is one.
    ASSERT_EQ(diagnostics->selectionCount(QStringLiteral("voice_confirmation")), 1);
    // The last record is the male step's list arriving, which comes after the female voice was
    // confirmed.
    EXPECT_EQ(diagnostics->selections.back().event, QStringLiteral("catalog_available"));

    // Back on the male step shows the female step with a flow of its own.
    settle(scheduler, wizard->back());
    answerRefreshes(installed);
    EXPECT_EQ(wizard->stage(), OnboardingStage::femaleVoice);
    EXPECT_EQ(wizard->voiceFlowKey(), (OnboardingVoiceKey{EnglishDialect::us, female}));
    // The new flow starts without a selection, so the voice is chosen again although it is already
    // saved.
    wizard->selectVoice(installed[0]);
    perform(Action::selectVoice);
    answerRefreshes(installed);
    EXPECT_EQ(wizard->stage(), OnboardingStage::maleVoice) << "the male voice is not saved yet";

    // A Basic voice needs the consent first.
    wizard->selectVoice(installed[1]);
    scheduler.runUntilIdle();
    perform(Action::selectVoice);
    // Without the consent, confirming a Basic voice leaves the step where it is.
    EXPECT_EQ(wizard->stage(), OnboardingStage::maleVoice);
    wizard->setBasicConsent(true);
    scheduler.runUntilIdle();
    EXPECT_TRUE(wizard->presentation().basicConsentGiven);
    perform(Action::selectVoice);
    answerRefreshes(installed);
    EXPECT_EQ(wizard->stage(), OnboardingStage::summary);
    const auto summary = wizard->presentation();
    EXPECT_EQ(summary.kind, Kind::summary);
    EXPECT_EQ(summary.femaleVoice->id(), QStringLiteral("f1"));
    EXPECT_EQ(summary.maleVoice->id(), QStringLiteral("m1"));
    // The summary needs no voice list, so the flow is gone by then.
    EXPECT_EQ(wizard->voiceFlow(), nullptr);

    perform(Action::finish);
    EXPECT_EQ(finishes, 1);
}

// A voice is selected and then vanishes from the catalogue. Selecting it once more is refused, and
// the step changes to its missing-voice panel.
TEST_F(OnboardingWizardTest, AFailedConfirmationIsRecordedAndPassedOn) {
    const std::vector<SystemVoice> installed = {usVoice("f1", female)};
    configure(SpeechInputSetup(true, true, false));
    install(installed);
    start();
    answerRefreshes(installed);
    wizard->selectVoice(installed[0]);
    scheduler.runUntilIdle();
    // The voice disappears from the catalogue before the learner confirms.
    install({});
    answerRefreshes({});
    // The error is thrown by the call itself; there is no future to settle.
    EXPECT_THROW(wizard->selectVoice(installed[0]), ArgumentError);
    EXPECT_EQ(kind(), Kind::voiceMissing);
    EXPECT_EQ(wizard->presentation().primaryAction, Action::recheckVoices);
}

TEST_F(OnboardingWizardTest, SavedVoicesOfABrokenEngineAreToldAsSuchWithTypedPracticeMeanwhile) {
    // Set up with espeak-ng voices; espeak-ng now lists nothing (its data damaged), Flite still does.
    const SystemVoice flite(QStringLiteral("flite:cmu_us_slt"), QStringLiteral("Flite SLT"), QStringLiteral("en-US"),
                            female, VoiceQuality::enhanced);
    // Both saved voices belong to espeak-ng. Having them saved does not let the wizard skip the
    // female step when that engine lists nothing.
    configure(SpeechInputSetup(true, true, false), QStringLiteral("espeak-ng:en-us+f3"),
              QStringLiteral("espeak-ng:en-us+m3"));
    install({flite});
    // The fourth argument gives the wizard a way to typed practice; without it the action is not
    // offered.
    start(std::nullopt, std::nullopt, true, true);
    answerRefreshes({flite});
    auto presentation = wizard->presentation();
    EXPECT_EQ(presentation.stage, OnboardingStage::femaleVoice);
    ASSERT_TRUE(presentation.unusableVoiceEngine);
    EXPECT_EQ(presentation.unusableVoiceEngine->name, "espeak-ng");
    EXPECT_TRUE(presentation.unusableVoices.empty()) << "the engine is named, no voice";
    EXPECT_TRUE(presentation.typedPracticeOffered);
    // The voices of the other engine stay to choose from.
    EXPECT_EQ(presentation.kind, Kind::voiceSelection);
    perform(Action::practiseByTyping);
    EXPECT_EQ(practises, 1);

    // Without Flite nothing is listed: the same, in the missing-voice kind.
    install({});
    answerRefreshes({});
    presentation = wizard->presentation();
    EXPECT_EQ(presentation.kind, Kind::voiceMissing);
    ASSERT_TRUE(presentation.unusableVoiceEngine);
    EXPECT_TRUE(presentation.typedPracticeOffered);
    // "Check again" asks the catalogue anew.
    const std::size_t before = catalogue->refreshes.size();
    // The action's future is not waited for, since the refresh it starts is answered only after
    // the count is read.
    wizard->performPrimaryAction(Action::recheckVoices).ignore();
    scheduler.runUntilIdle();
    EXPECT_EQ(catalogue->refreshes.size(), before + 1);
    answerRefreshes({});

    // Repaired: the saved voice is back, nothing is unusable.
    const SystemVoice espeak(QStringLiteral("espeak-ng:en-us+f3"), QStringLiteral("English (America), Female 3"),
                             QStringLiteral("en-US"), female, VoiceQuality::basic);
    install({espeak, flite});
    answerRefreshes({espeak, flite});
    // The saved female voice is listed again, so both the notice and the offer to type disappear
    // without a restart of the wizard.
    EXPECT_FALSE(wizard->presentation().unusableVoiceEngine);
    EXPECT_FALSE(wizard->presentation().typedPracticeOffered);
}

// Flite's female voice is on this computer but damaged. Choosing a first voice, the learner is told
// that this voice cannot be used (not that it is missing, nor that Flite's voices cannot be, since
// Flite still speaks with RMS), with no typed practice: the other voices stay to choose from. Set up
// with that voice, the learner may practise by typing, although Flite still lists other voices.
TEST_F(OnboardingWizardTest, ADamagedVoiceOfTheStepIsNamedAndTypingStandsInOnlyForASavedOne) {
    const SystemVoice slt(QStringLiteral("flite:cmu_us_slt"), QStringLiteral("Flite SLT"), QStringLiteral("en-US"),
                          female, VoiceQuality::enhanced);
    const SystemVoice rms(QStringLiteral("flite:cmu_us_rms"), QStringLiteral("Flite RMS"), QStringLiteral("en-US"),
                          male, VoiceQuality::enhanced);
    const SystemVoice espeak(QStringLiteral("espeak-ng:en-us+f3"), QStringLiteral("English (America), Female 3"),
                             QStringLiteral("en-US"), female, VoiceQuality::basic);
    configure(SpeechInputSetup(true, true, false));
    // The second list holds the voices that are present but damaged. The refresh must be answered
    // with the same two lists.
    install({espeak, rms}, {slt});
    start(std::nullopt, std::nullopt, true, true);
    answerRefreshes({espeak, rms}, {slt});
    auto presentation = wizard->presentation();
    EXPECT_EQ(presentation.stage, OnboardingStage::femaleVoice);
    EXPECT_EQ(presentation.kind, Kind::voiceSelection);
    ASSERT_TRUE(presentation.unusableVoiceEngine);
    EXPECT_EQ(presentation.unusableVoiceEngine->name, "Flite");
    // Flite still lists RMS, so the damaged voice is named along with its engine. When an engine
    // lists nothing at all, this list stays empty.
    EXPECT_EQ(presentation.unusableVoices, std::vector<SystemVoice>{slt});
    EXPECT_EQ(presentation.damagedVoices, std::vector<SystemVoice>{slt});
    EXPECT_FALSE(presentation.typedPracticeOffered);
    // Performing an action that the panel does not offer has no effect.
    perform(Action::practiseByTyping);
    EXPECT_EQ(practises, 0);

    // Reinstalled: listed again, nothing damaged.
    install({espeak, slt, rms});
    answerRefreshes({espeak, slt, rms});
    EXPECT_FALSE(wizard->presentation().unusableVoiceEngine);
    EXPECT_TRUE(wizard->presentation().unusableVoices.empty());
    EXPECT_TRUE(wizard->presentation().damagedVoices.empty());
}

TEST_F(OnboardingWizardTest, ASavedVoiceFoundDamagedIsUnusableWithTypedPracticeMeanwhile) {
    const SystemVoice slt(QStringLiteral("flite:cmu_us_slt"), QStringLiteral("Flite SLT"), QStringLiteral("en-US"),
                          female, VoiceQuality::enhanced);
    const SystemVoice rms(QStringLiteral("flite:cmu_us_rms"), QStringLiteral("Flite RMS"), QStringLiteral("en-US"),
                          male, VoiceQuality::enhanced);
    // The damage is the same as in the test before, but here SLT is the saved female voice. That
    // alone makes typed practice available.
    configure(SpeechInputSetup(true, true, false), slt.id(), rms.id());
    install({rms}, {slt});
    start(std::nullopt, std::nullopt, true, true);
    answerRefreshes({rms}, {slt});
    const auto presentation = wizard->presentation();
    EXPECT_EQ(presentation.stage, OnboardingStage::femaleVoice);
    ASSERT_TRUE(presentation.unusableVoiceEngine);
    EXPECT_EQ(presentation.unusableVoiceEngine->name, "Flite");
    // RMS is still listed, so a working voice of the same engine does not withdraw the offer.
    EXPECT_TRUE(presentation.typedPracticeOffered);
    perform(Action::practiseByTyping);
    EXPECT_EQ(practises, 1);
}

TEST_F(OnboardingWizardTest, TypedPracticeIsOfferedOnlyWhereTheWizardCanLeadThere) {
    // A wizard without the way to typed practice (a voice change, a dialect being switched) still
    // says why the voices cannot be used, without the action.
    configure(SpeechInputSetup(true, true, false), QStringLiteral("espeak-ng:en-us+f3"),
              QStringLiteral("espeak-ng:en-us+m3"));
    install({});
    // Started without the way to typed practice, unlike the tests above with the same saved
    // voices.
    start();
    answerRefreshes({});
    const auto presentation = wizard->presentation();
    ASSERT_TRUE(presentation.unusableVoiceEngine);
    EXPECT_FALSE(presentation.typedPracticeOffered);
    perform(Action::practiseByTyping);
    EXPECT_EQ(practises, 0);
}

// Passing a dialect and a gender to start opens the wizard for changing that single voice. Neither
// back nor the confirmation leads to another step; both hand over to the owner.
TEST_F(OnboardingWizardTest, VoiceChangeOnlyLeavesAtOnceOnBackAndAfterTheConfirmation) {
    const std::vector<SystemVoice> installed = {usVoice("f1", female), usVoice("m1", male)};
    configure(SpeechInputSetup(true, true, false), QStringLiteral("f1"), QStringLiteral("m1"));
    install(installed);
    start(EnglishDialect::us, male);
    answerRefreshes(installed);
    EXPECT_EQ(wizard->stage(), OnboardingStage::maleVoice);
    EXPECT_TRUE(wizard->presentation().voiceChangeOnly);

    settle(scheduler, wizard->back());
    EXPECT_EQ(backs, 1);
    // No microphone check was running, so the channel is never called, not even to stop.
    EXPECT_EQ(microphoneChannel.callCount(), 0);

    wizard->selectVoice(installed[1]);
    // The confirmation ends in the finish callback instead of the summary, and the stage stays on
    // the male voice.
    perform(Action::selectVoice);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(wizard->stage(), OnboardingStage::maleVoice);
}

TEST_F(OnboardingWizardTest, TheHandOffToTheVoiceListIsRecordedOnce) {
    const std::vector<SystemVoice> installed = {usVoice("f1", female)};
    configure(SpeechInputSetup(true, false, false));
    install(installed);
    start();
    passSpeech();
    // Drops what was recorded up to the passed speech check, so that the first event left is the
    // start of the hand-off.
    diagnostics->events.clear();
    perform(Action::continueToVoices);
    answerRefreshes(installed);
    EXPECT_EQ(diagnostics->eventCount(QStringLiteral("terminal_list")), 1);
    EXPECT_EQ(diagnostics->eventCount(QStringLiteral("complete")), 1);
    EXPECT_EQ(diagnostics->events.front(), QStringLiteral("begin"));
    EXPECT_TRUE(diagnostics->events.contains(QStringLiteral("flow_created")));
    EXPECT_TRUE(diagnostics->events.contains(QStringLiteral("start_called")));

    // A later empty list records no further terminal event in the same window.
    install({});
    answerRefreshes({});
    EXPECT_EQ(kind(), Kind::voiceMissing);
    EXPECT_EQ(diagnostics->eventCount(QStringLiteral("terminal_settings")), 0);
    // Both lists, the full one and the later empty one, are recorded as catalogue results.
    EXPECT_GE(diagnostics->selectionCount(QStringLiteral("catalog_available")), 2);
}

TEST_F(OnboardingWizardTest, AVoiceListThatNeverArrivesBecomesTheMissingPanel) {
    configure(SpeechInputSetup(true, true, false));
    // Nothing is settled at the start, because the test needs to see the busy panel before the
    // deadline is reached.
    start(std::nullopt, std::nullopt, /*settleAll=*/false);
    EXPECT_EQ(kind(), Kind::voiceSelection);
    EXPECT_TRUE(wizard->presentation().busy);
    // Stops one millisecond short of the deadline, where the wizard must still be waiting; the
    // next millisecond reaches it.
    scheduler.advance(VoiceSelectionSession::firstSnapshotDeadline - Milliseconds(1));
    EXPECT_EQ(kind(), Kind::voiceSelection);
    scheduler.advance(Milliseconds(1));
    // Lets the continuations run that carry the timeout to the presentation.
    scheduler.flushMicrotasks();
    EXPECT_EQ(kind(), Kind::voiceMissing);
    EXPECT_NE(wizard->presentation().failure, nullptr);
    EXPECT_EQ(diagnostics->selectionCount(QStringLiteral("catalog_error")), 1);
}

TEST_F(OnboardingWizardTest, EveryNewPreviewAttemptIsRecordedOnce) {
    const std::vector<SystemVoice> installed = {usVoice("f1", female)};
    configure(SpeechInputSetup(true, true, false));
    install(installed);
    start();
    answerRefreshes(installed);
    const Future<void> preview = wizard->voicePreview()->preview(installed[0]);
    scheduler.runUntilIdle();
    ASSERT_FALSE(synthesis->previews.empty());
    synthesis->previews.back().started->completeException(StateError(QStringLiteral("no audio")));
    // The failed preview does not make its future fail; the error shows up in the diagnostics
    // below instead.
    settle(scheduler, preview);
    // One attempt leaves two records, the last of them carrying the failed outcome and the type of
    // the error.
    ASSERT_EQ(diagnostics->selectionCount(QStringLiteral("voice_preview")), 2);
    EXPECT_EQ(diagnostics->selections.back().outcome, QStringLiteral("failed"));
    EXPECT_EQ(diagnostics->selections.back().errorCode, QStringLiteral("StateError"));
    settle(scheduler, wizard->voicePreview()->stopAndClear());  // a change without a new attempt
    EXPECT_EQ(diagnostics->selectionCount(QStringLiteral("voice_preview")), 2);
}

// Disposes the wizard while a voice flow is live, then changes the catalogue. A session that still
// listened would raise the rebuild count.
TEST_F(OnboardingWizardTest, RemovalDisposesEverySessionAndStopsRebuilding) {
    const std::vector<SystemVoice> installed = {usVoice("f1", female)};
    configure(SpeechInputSetup(true, true, false));
    install(installed);
    start();
    answerRefreshes(installed);
    const auto flow = wizard->voiceFlow();
    ASSERT_NE(flow, nullptr);
    wizard->dispose();
    scheduler.runUntilIdle();
    // The speech flow can still be read after disposal and reports its final state, whereas the
    // voice flow is dropped altogether.
    EXPECT_EQ(wizard->speechFlow()->state().status, SpeechInputSetupStatus::disposed);
    EXPECT_EQ(wizard->voiceFlow(), nullptr);
    // Read after the scheduler has run dry, so rebuilds caused by the disposal itself are not
    // counted.
    const int before = rebuilds;
    install({});
    EXPECT_EQ(rebuilds, before);
    EXPECT_TRUE(reports.empty());
}

}  // namespace
}  // namespace quorbel::test
