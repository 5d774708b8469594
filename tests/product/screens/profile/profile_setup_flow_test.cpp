// The profile interview without a window: each question spoken once per field, the typed and the
// dictated name, a refused permission, dictation failures, the level save and its failure, the
// question translation, and removal in the middle of a recording.
#include "tests/product/screens/profile/profile_setup_test_support.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using test::q;
using test::settle;
using Status = ProfileSetupStatus;

// The expected questions are built by profileQuestion() for the female tutor, so the tests follow
// its wording and do not hold copies of it.
class ProfileSetupFlowTest : public test::ProfileSetupFixture {
protected:
    QString nameQuestion() const { return profileQuestion(ProfileField::name, femaleTutor()); }
    QString levelQuestion() const { return profileQuestion(ProfileField::level, femaleTutor()); }
    static std::shared_ptr<const AppLocalizations> texts() { return AppLocalizations::of(); }
};

TEST_F(ProfileSetupFlowTest, EachQuestionIsSpokenOnceAndTheNameMovesTheInterviewOn) {
    auto flow = makeFlow();
    EXPECT_EQ(flow->field(), ProfileField::name);
    scheduler.runUntilIdle();
    EXPECT_TRUE(spoken().isEmpty()) << "nothing is spoken before the first frame";

    flow->shown();
    flow->setDraft(q("My name"));
    // Two edits after the first frame show that a changed draft does not speak the question again.
    flow->setDraft(q("My name is Zofia"));
    EXPECT_EQ(spoken(), (QStringList{nameQuestion()}));
    EXPECT_TRUE(nameQuestion().contains(femaleTutor().nameInEnglish()));

    // Two quick presses start one extraction.
    flow->submitText();
    // Comes before any microtask has run, so the second press meets a submission that has barely
    // begun.
    flow->submitText();
    scheduler.flushMicrotasks();
    // An assertion and not an expectation, because the lines below index into the recorded
    // requests.
    ASSERT_EQ(model->names.size(), 1u);
    EXPECT_EQ(model->nameSentences[0], q("My name is Zofia"));
    EXPECT_TRUE(flow->submissionLocked());
    EXPECT_FALSE(flow->canSubmit());
    // The field is locked during the extraction, and the microphone does nothing.
    flow->setDraft(q("My name is Zosia"));
    EXPECT_EQ(flow->draft(), q("My name is Zofia"));
    flow->startRecognition();
    scheduler.flushMicrotasks();
    EXPECT_TRUE(recognizer->starts.empty());

    // The extraction stays open until the test completes it, which is what made the locked state
    // above observable. A name in the optional moves the interview on; an empty optional asks for
    // a correction instead.
    model->names[0]->complete(std::optional<QString>(q("Zofia")));
    scheduler.runUntilIdle();
    EXPECT_EQ(flow->field(), ProfileField::level);
    EXPECT_EQ(flow->state().name(), q("Zofia"));
    EXPECT_TRUE(flow->draft().isEmpty());
    EXPECT_FALSE(flow->submitting());
    ASSERT_FALSE(focusRequests.empty());
    EXPECT_EQ(focusRequests.front(), std::nullopt) << "the name field gives up the focus";
    // The level question follows once, after the name question.
    EXPECT_EQ(spoken(), (QStringList{nameQuestion(), levelQuestion()}));
    // Choosing a level saves the profile at once, with no separate submit step.
    flow->selectLevel(EnglishLevel::intermediate);
    scheduler.runUntilIdle();
    EXPECT_EQ(flow->state().status(), Status::completed);
    EXPECT_EQ(store->data()->userConfiguration()->userProfile(), UserProfile(q("Zofia"), EnglishLevel::intermediate));
    // Still the two questions from before: completing the interview speaks nothing more.
    EXPECT_EQ(spoken().size(), 2);
    flow->dispose();
}

TEST_F(ProfileSetupFlowTest, WithoutAVoiceTheQuestionsAreShownButNotSpoken) {
    // The dialect is British while both American voices remain saved. The silence below shows that
    // these do not step in for the female tutor.
    settle(scheduler, store->saveConfiguration(UserConfiguration(EnglishDialect::uk, q("us-f"), q("us-m"), q(""), q("uk-m"))));
    auto flow = makeFlow();
    flow->shown();
    // Even an explicit replay stays silent, while the question text is still available to show.
    flow->replayQuestion();
    EXPECT_TRUE(spoken().isEmpty());
    EXPECT_EQ(flow->currentQuestion(), nameQuestion());
    flow->dispose();
}

TEST_F(ProfileSetupFlowTest, DictationPutsTheTrimmedTranscriptIntoTheFieldForReview) {
    auto flow = makeFlow();
    flow->shown();
    flow->setDraft(q("typed before"));
    startRecording(*flow);
    EXPECT_EQ(recognizer->starts.size(), 1u);
    // A snapshot in the middle of the recording: its level shows at once as a peak of 0.6, while
    // its partial text "Zo" leaves no trace in the draft checked after the recording ends.
    recognizer->stream.add(SpeechRecognitionSnapshot{q("Zo"), std::chrono::milliseconds(500),
                                                     MicrophoneReading::silent().withSample(0.6, 0.6)});
    scheduler.flushMicrotasks();
    EXPECT_EQ(flow->microphoneReading().peak(), 0.6);

    // Only spaces: the name error, the field as it was.
    finishRecording(*flow, q("   "));
    EXPECT_EQ(flow->composerMode(), ProfileComposerMode::idle);
    EXPECT_EQ(flow->draft(), q("typed before"));
    EXPECT_EQ(flow->errorLine(), texts()->profileNameParseError());
    EXPECT_FALSE(flow->transcribed());

    startRecording(*flow);
    EXPECT_EQ(flow->inputError(), std::nullopt) << "a new dictation clears the error";
    // Spaces and the line break are cut at both ends, and the spaces between the words stay. The
    // draft and the session's name text must agree, so both are checked.
    finishRecording(*flow, q("  My name is Zofia \n"));
    EXPECT_EQ(flow->draft(), q("My name is Zofia"));
    EXPECT_EQ(flow->state().nameText(), q("My name is Zofia"));
    EXPECT_TRUE(flow->transcribed());
    EXPECT_TRUE(flow->canSubmit());
    // Editing the dictated text makes it a typed draft again.
    flow->setDraft(q("My name is Zosia"));
    EXPECT_FALSE(flow->transcribed());
    flow->dispose();
}

TEST_F(ProfileSetupFlowTest, DictationFailuresShowTheirErrorLines) {
    auto flow = makeFlow();
    flow->shown();

    // A start that times out.
    flow->startRecognition();
    // The request has to reach the recognizer first, since back() on an empty list of starts would
    // be undefined.
    settleSpeechHandOff();
    recognizer->starts.back()->completeException(
        SpeechRecognitionTimeout(q("start"), std::chrono::milliseconds(4000)));
    scheduler.runUntilIdle();
    EXPECT_EQ(flow->composerMode(), ProfileComposerMode::idle);
    EXPECT_EQ(flow->errorLine(), texts()->profileSpeechRecognitionError());

    // Any other failed start: back to idle without a new error line.
    flow->setDraft(q(""));
    // A successful dictation removes the line left by the timeout. Without it, the check after the
    // busy start could not tell a new error from the old one.
    startRecording(*flow);
    finishRecording(*flow, q("Zofia"));
    EXPECT_EQ(flow->errorLine(), std::nullopt);
    flow->startRecognition();
    settleSpeechHandOff();
    // The kind of exception decides: a SpeechRecognitionTimeout gives an error line, while this
    // StateError on start gives none. The same StateError on a stop does show the line, as the
    // last case here proves.
    recognizer->starts.back()->completeException(StateError(q("busy")));
    scheduler.runUntilIdle();
    EXPECT_EQ(flow->composerMode(), ProfileComposerMode::idle);
    EXPECT_EQ(flow->errorLine(), std::nullopt);

    // A stop that fails.
    startRecording(*flow);
    flow->stopRecognition();
    settleSpeechHandOff();
    EXPECT_EQ(flow->composerMode(), ProfileComposerMode::processing);
    flow->stopRecognition();  // only while recording
    recognizer->stops.back()->completeException(StateError(q("recognizer gone")));
    scheduler.runUntilIdle();
    EXPECT_EQ(flow->composerMode(), ProfileComposerMode::idle);
    EXPECT_EQ(flow->errorLine(), texts()->profileSpeechRecognitionError());
    // Typing does not clear the screen's own error line.
    flow->setDraft(q("Zofia"));
    EXPECT_EQ(flow->errorLine(), texts()->profileSpeechRecognitionError());
    flow->dispose();
}

TEST_F(ProfileSetupFlowTest, ARefusedPermissionIsShownInsteadOfARecording) {
    // The refusal is met before the recognizer is asked, so the list of starts stays empty and the
    // mode returns to idle.
    permissions->speechRecognition = false;
    auto flow = makeFlow();
    flow->shown();
    flow->startRecognition();
    scheduler.runUntilIdle();
    EXPECT_TRUE(recognizer->starts.empty());
    EXPECT_EQ(flow->composerMode(), ProfileComposerMode::idle);
    EXPECT_EQ(flow->errorLine(), texts()->onboardingSpeechPermissionBody());
    // Nothing waits for a stop that could only fail.
    flow->stopRecognition();
    scheduler.runUntilIdle();
    EXPECT_TRUE(recognizer->stops.empty());
    flow->dispose();
}

TEST_F(ProfileSetupFlowTest, NameCorrectionAndFailedExtractionKeepTheDraftAndShowTheNameError) {
    auto flow = makeFlow();
    flow->shown();
    // The last argument is the model's answer. No name found leads to nameNeedsCorrection, while
    // the exception further down leads to failed; both show the same error line, so the status is
    // what tells them apart.
    submitName(*flow, q("hello there"), std::nullopt);
    EXPECT_EQ(flow->state().status(), Status::nameNeedsCorrection);
    EXPECT_EQ(flow->field(), ProfileField::name);
    EXPECT_EQ(flow->draft(), q("hello there"));
    EXPECT_EQ(flow->errorLine(), texts()->profileNameParseError());
    // The draft changing clears the session's error.
    flow->setDraft(q("I am Zofia"));
    scheduler.flushMicrotasks();
    // Unlike a dictation error, which stays while the user types, this one goes as soon as the
    // draft differs.
    EXPECT_EQ(flow->errorLine(), std::nullopt);

    flow->submitText();
    scheduler.flushMicrotasks();
    model->names.back()->completeException(StateError(q("worker down")));
    scheduler.runUntilIdle();
    EXPECT_EQ(flow->state().status(), Status::failed);
    EXPECT_EQ(flow->errorLine(), texts()->profileNameParseError());
    // Status::failed covers both a failed extraction and a failed save, and levelSaveFailed()
    // separates the two.
    EXPECT_FALSE(flow->levelSaveFailed());
    EXPECT_EQ(spoken(), (QStringList{nameQuestion()})) << "the name question is not asked again";
    flow->dispose();
}

TEST_F(ProfileSetupFlowTest, AFailedSaveCanBeTriedAgainWithAnotherLevel) {
    auto flow = makeFlow();
    flow->shown();
    submitName(*flow, q("Zofia"), q("Zofia"));
    // Set after the name has gone through. One failure is allowed for, so the first save fails and
    // the retry succeeds.
    failingSaves = 1;
    // The delay keeps the save open long enough to see the saving status and to press another
    // level meanwhile. Advancing the clock by 20 ms later carries it past these 10 ms.
    saveDelayMs = 10;
    flow->selectLevel(EnglishLevel::beginner);
    scheduler.flushMicrotasks();
    EXPECT_EQ(flow->state().status(), Status::saving);
    flow->selectLevel(EnglishLevel::advanced);  // refused while saving
    scheduler.runUntilIdle();
    scheduler.advance(20);
    scheduler.runUntilIdle();
    EXPECT_EQ(flow->state().status(), Status::failed);
    EXPECT_TRUE(flow->levelSaveFailed());
    // Still the first choice: the press of advanced during the save was dropped, not queued for
    // later.
    EXPECT_EQ(flow->state().englishLevel(), EnglishLevel::beginner);
    EXPECT_EQ(flow->errorLine(), texts()->profileSaveError());

    flow->selectLevel(EnglishLevel::elementary);
    scheduler.runUntilIdle();
    scheduler.advance(20);
    scheduler.runUntilIdle();
    EXPECT_EQ(flow->state().status(), Status::completed);
    EXPECT_EQ(store->data()->userConfiguration()->userProfile(), UserProfile(q("Zofia"), EnglishLevel::elementary));
    flow->dispose();
}

TEST_F(ProfileSetupFlowTest, TheQuestionIsTranslatedOnceAndAFailureCanBeRetried) {
    auto flow = makeFlow();
    flow->shown();
    flow->translateQuestion();
    // Requested again while the first is still open, so the model must receive a single request.
    flow->translateQuestion();
    scheduler.flushMicrotasks();
    ASSERT_EQ(model->translations.size(), 1u);
    EXPECT_EQ(model->translationTexts[0], nameQuestion());
    EXPECT_TRUE(flow->questionTranslationLoading());
    EXPECT_FALSE(flow->canTranslateQuestion());
    model->translations[0]->completeException(StateError(q("worker down")));
    scheduler.runUntilIdle();
    EXPECT_TRUE(flow->questionTranslationFailed());
    EXPECT_TRUE(flow->canTranslateQuestion());

    flow->translateQuestion();
    scheduler.flushMicrotasks();
    // The retry is a new request with its own completion, so the answer goes to index 1 and the
    // failed one at index 0 is left alone.
    ASSERT_EQ(model->translations.size(), 2u);
    model->translations[1]->complete(q("Jak masz na imię?"));
    scheduler.runUntilIdle();
    EXPECT_EQ(flow->questionTranslation(), q("Jak masz na imię?"));
    // The source id ties the translation to the name question. Once the interview moves to the
    // level, no translation is shown until one is requested for that question.
    EXPECT_EQ(flow->state().questionTranslationSourceId(), q("profile-question-name"));
    flow->translateQuestion();
    scheduler.flushMicrotasks();
    EXPECT_EQ(model->translations.size(), 2u) << "a translation shown is not asked again";

    // The level question has a translation of its own.
    submitName(*flow, q("Zofia"), q("Zofia"));
    EXPECT_EQ(flow->questionTranslation(), std::nullopt);
    flow->translateQuestion();
    scheduler.flushMicrotasks();
    EXPECT_EQ(model->translationTexts.back(), levelQuestion());
    flow->dispose();
}

TEST_F(ProfileSetupFlowTest, RemovalDuringARecordingCancelsItAndALateResultChangesNothing) {
    auto flow = makeFlow();
    flow->shown();
    startRecording(*flow);
    // Leaves a stop unanswered at the moment of removal, so that its result can arrive after the
    // flow is disposed.
    flow->stopRecognition();
    settleSpeechHandOff();
    // Taken before dispose(), so a rebuild caused by the removal itself would be noticed as well
    // as one caused by the late result.
    const int before = rebuilds;
    flow->dispose();
    scheduler.runUntilIdle();
    // Disposal sends a cancel even though a stop is already on its way.
    ASSERT_FALSE(recognizer->cancels.empty());
    recognizer->cancels.back()->complete();
    scheduler.runUntilIdle();
    EXPECT_TRUE(flow->speechSession()->isDisposed());
    EXPECT_TRUE(flow->setupSession()->isDisposed());
    // The late answer carries a usable name on purpose: an empty draft afterwards shows that it
    // was ignored and not merely blank.
    recognizer->stops.back()->complete(SpeechRecognitionResult{q("Zofia"), MicrophoneReading::silent(), {}});
    scheduler.runUntilIdle();
    EXPECT_TRUE(flow->draft().isEmpty());
    EXPECT_EQ(rebuilds, before);
    // A disposed flow ignores the back action too; the next test shows the same call counting once
    // on a live flow.
    flow->goBack();
    EXPECT_EQ(backPresses, 0);
}

TEST_F(ProfileSetupFlowTest, TheBackActionReturnsToTutorSelection) {
    auto flow = makeFlow();
    // Works before shown(), so leaving the screen does not depend on the first frame.
    flow->goBack();
    EXPECT_EQ(backPresses, 1);
    flow->dispose();
}

}  // namespace
}  // namespace quorbel
