/*
 * Drives the conversation screen's state through its public actions, with fakes standing in for
 * the language model, speech recognition, speech output, scrolling and frames. A typical test
 * seeds the history, shows the screen, lets the first work finish with run(), then acts and checks
 * the composer mode, the draft, the store and the log. The fakes' answers are scripted beforehand
 * or completed by hand, so the states between a request and its answer can be checked too. Seeding
 * comes before show(), because an empty main conversation starts the greeting.
 */
#include "tests/product/screens/conversation_screen_state_test_support.h"

#include "foundation/files/file_operations.h"
#include "product/l10n/shared_english_texts.h"
#include "product/reporting/product_error_journal.h"
#include "product/services/conversation/conversation_focus.h"
#include "product/services/profile/profile_speech_input_session.h"

namespace quorbel {
namespace {

using namespace test;

class ConversationScreenStateTest : public test::ConversationScreenStateFixture {};

// --- Creation and the fresh greeting.

TEST_F(ConversationScreenStateTest, EmptyMainConversationSpeaksTheGreetingPlanAfterTheFirstFrame) {
    // Nothing is seeded, so the history is empty and the greeting is planned. Showing the screen
    // only schedules it; speaking waits for the frame that run() brings.
    show();
    EXPECT_FALSE(screen->freshGreetingDone());
    // events() gives the log in short form, the event's name and its stage or reason joined by a
    // slash. The raw line checked at the end of the test shows the full form of this same entry.
    EXPECT_EQ(events(), (std::vector<QString>{q("sequence_scheduled/greeting")}));
    EXPECT_TRUE(synthesis->utterances.empty());  // nothing before the frame
    run();
    EXPECT_EQ(synthesis->texts(),
              (QStringList{screen->freshGreeting(), sharedText(SharedText::namesNoticeSpokenTitle),
                           sharedText(SharedText::namesNoticeBody)}));
    EXPECT_TRUE(screen->freshGreetingDone());
    EXPECT_EQ(events(), (std::vector<QString>{q("sequence_scheduled/greeting"), q("sequence_started/greeting"),
                                              q("sequence_finished/complete")}));
    EXPECT_EQ(logLines.front(),
              q("event=sequence_scheduled tutor=") + personaTutor().id() + q(" stage=greeting error_type=none"));
}

TEST_F(ConversationScreenStateTest, GreetingRules) {
    struct Case {
        const char* name;
        bool training;
        bool suppressed;
        int exchanges;
        // Records a dialect change without an exchange. Such a marker fills the conversation but
        // does not count as history, so the greeting is still scheduled.
        bool markerOnly;
        QString firstEvent;
    };
    // The rows also fix which reason wins. A training counts as existing history even with no
    // exchange seeded, but when the greeting is suppressed as well, navigation_suppressed is
    // logged, so suppression takes precedence.
    const std::vector<Case> cases = {
        {"markers only", false, false, 0, true, q("sequence_scheduled/greeting")},
        {"real exchange", false, false, 1, false, q("sequence_not_scheduled/existing_history")},
        {"suppressed", false, true, 0, false, q("sequence_not_scheduled/navigation_suppressed")},
        {"training", true, false, 0, false, q("sequence_not_scheduled/existing_history")},
        {"training suppressed", true, true, 0, false, q("sequence_not_scheduled/navigation_suppressed")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // From the second row on, the previous screen is removed and its remaining work is run off
        // before the log is cleared. Otherwise its late events could end up in front of the new
        // screen's first one.
        if (screen) {
            screen->remove();
            run();
        }
        logLines.clear();
        // The store is shared by the rows, so each starts from an empty conversation; seeding zero
        // exchanges then leaves it empty.
        settle(scheduler, store->clearConversation(personaTutor().id(), std::nullopt));
        seedExchanges(c.exchanges);
        if (c.markerOnly) {
            settle(scheduler, store->recordDialectChange(EnglishDialect::uk, q("US → UK"), personaTutor().id()));
        }
        auto setup = setupFor(c.training ? std::optional(q("turn-x")) : std::nullopt);
        setup.greetingSuppressed = c.suppressed;
        show(setup);
        ASSERT_FALSE(events().empty());
        EXPECT_EQ(events().front(), c.firstEvent);
        // When nothing is scheduled, the greeting counts as done right after show(), with no frame
        // needed. Code waiting for the greeting is therefore not held up by a conversation that
        // has none.
        EXPECT_EQ(screen->freshGreetingDone(), c.firstEvent != q("sequence_scheduled/greeting"));
    }
}

TEST_F(ConversationScreenStateTest, AGreetingThatCannotBeSpokenIsLoggedAndEnds) {
    configure(UserConfiguration(EnglishDialect::us, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                learnerProfile()));
    // The configuration has no voice for either gender, so the sequence can be scheduled and
    // started but has nothing to speak with.
    show();
    run();
    EXPECT_TRUE(screen->freshGreetingDone());
    const auto names = events();
    // Scheduled, started, speech failed, finished. The failure does not leave the sequence
    // hanging: it still ends as complete, and freshGreetingDone() becomes true.
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[2], q("speech_failed/active"));
    // The log line has the same index as its event and carries a real error type in place of none.
    EXPECT_FALSE(logLines[2].endsWith(q("error_type=none")));
    EXPECT_EQ(names[3], q("sequence_finished/complete"));
}

TEST_F(ConversationScreenStateTest, ASendDuringTheGreetingEndsIt) {
    languageModel->reply(test::plainReply(q("Nice to meet you.")));
    show();
    // A single frame, not run(): the greeting has to be under way when the message is sent, and
    // run() would play it to its end.
    frames->pump();  // the greeting starts
    screen->controller()->setText(q("Hello there"));
    // The result is not awaited, because the interruption must have happened by the time send()
    // returns. The checks below stand before run() for that reason.
    screen->send().ignore();
    EXPECT_TRUE(screen->freshGreetingDone());
    EXPECT_EQ(events().back(), q("sequence_interrupted/learner_sent_message"));
    run();
}

TEST_F(ConversationScreenStateTest, PostFrameStartsRunOnlyWhileShown) {
    seedExchanges(1);
    auto setup = setupFor();
    setup.freshEntry = true;
    setup.replyToSpeakAfterAdvertisement = test::plainReply(q("Held back reply."));
    show(setup);
    // Removed before the first frame, while both the held back reply and the reveal of the history
    // are still waiting for it. run() then brings the frames, and neither may act on a screen that
    // is gone.
    screen->remove();
    run();
    EXPECT_TRUE(synthesis->utterances.empty());
    EXPECT_TRUE(scroll->jumps.empty());  // the reveal of the history stops too
}

TEST_F(ConversationScreenStateTest, ReplyAfterAdvertisementIsSpokenAndAnExistingHistoryRevealed) {
    seedExchanges(2);
    // The end of the history, set before the screen is shown so that the reveal has somewhere to
    // go. The position checked last must equal it.
    scroll->extent = 900;
    auto setup = setupFor();
    setup.replyToSpeakAfterAdvertisement = test::plainReply(q("Held back reply."));
    show(setup);
    frames->pump();
    scheduler.advance(400);  // the animated reveal
    run();
    EXPECT_TRUE(synthesis->texts().contains(q("Held back reply.")));
    EXPECT_EQ(scroll->position, 900);
}

// --- Removal.

TEST_F(ConversationScreenStateTest, RemovalDisposesDictationThenConversationThenSettings) {
    show();
    // These pointers are kept so that the objects can still be asked whether they were disposed
    // once the screen has let go of them.
    auto flow = screen->flow();
    auto settings = screen->settings();
    auto controller = screen->controller();
    // The dictation goes first: at that moment neither session is disposed.
    bool flowDisposedBefore = true;
    // Both flags start as true, the failing value. If the dictation were never disposed the
    // callback would not run, and the checks below would fail instead of passing by accident.
    bool settingsDisposedBefore = true;
    // Runs inside remove(), at the moment the dictation is disposed, and records how far the
    // removal has come. It refers to locals of this test, so the removal has to happen within it.
    dictation->onDispose = [&]() {
        flowDisposedBefore = flow->isDisposed();
        settingsDisposedBefore = settings->isDisposed();
    };
    screen->remove();
    EXPECT_TRUE(dictation->disposed);
    EXPECT_FALSE(flowDisposedBefore);
    EXPECT_FALSE(settingsDisposedBefore);
    EXPECT_TRUE(flow->isDisposed());
    EXPECT_TRUE(settings->isDisposed());
    EXPECT_TRUE(controller->isDisposed());
    EXPECT_TRUE(screen->historyEndScroller()->isDisposed());
    // A state arriving after removal changes nothing.
    const int before = rebuilds;
    // Delivers what was still queued when the screen went. The rebuild count must stand still, as
    // a notification here would reach a widget that is no longer shown.
    run();
    EXPECT_EQ(rebuilds, before);
    EXPECT_EQ(screen->conversationState().status(), ConversationStatus::idle);
}

// --- State handling.

TEST_F(ConversationScreenStateTest, ATypedTurnClearsTheDraftOnWaitingAndReplacesTheControllerWhenSpeaking) {
    seedExchanges(1);
    languageModel->reply(test::plainReply(q("Good to hear.")));
    show();
    run();
    auto first = screen->controller();
    first->setText(q("  I am fine  "));
    Future<void> sent = screen->send();
    EXPECT_EQ(screen->composerMode(), ComposerMode::idle);
    std::vector<QString> seen;
    // Notes the status and the draft at each notification. The waiting phase is over by the time
    // the turn settles, so this record is the way to prove that the draft was empty during it.
    screen->addListener([&]() {
        seen.push_back(conversationStatusName(screen->conversationState().status()) + q(":") +
                       screen->controller()->text());
    });
    run();
    settle(scheduler, sent);
    // The draft had two spaces on either side; the request carries the trimmed text.
    EXPECT_EQ(languageModel->requests.back().userMessage, q("I am fine"));
    // A new controller replaces the old one, which is disposed. Code that keeps a controller
    // across a turn holds a dead one, so it should ask the screen again.
    EXPECT_NE(screen->controller(), first);
    EXPECT_TRUE(first->isDisposed());
    EXPECT_GE(screen->fieldFocus().focusRequests(), 1);
    // An entry that ends at the colon means waiting with an empty draft.
    EXPECT_TRUE(std::find(seen.begin(), seen.end(), q("waiting:")) != seen.end());
    EXPECT_EQ(store->data()->conversationFor(personaTutor().id()).back().inputChannel(), LearnerInputChannel::typed);
}

TEST_F(ConversationScreenStateTest, SubmitLimits) {
    struct Case {
        QString text;
        bool sends;
    };
    // With the four spaces this is 9004 characters long, yet it is sent: the limit of 9000 applies
    // to the trimmed text. The row of 9001 letters is one over and is refused, and the row of
    // spaces trims to nothing.
    const QString padded = q("  ") + QString(9000, QLatin1Char('a')) + q("  ");
    for (const auto& c : {Case{q("   "), false}, Case{QString(9001, QLatin1Char('a')), false}, Case{padded, true}}) {
        SCOPED_TRACE(c.text.size());
        // The rows share one screen, made on the first pass. The history is seeded so that no
        // greeting runs alongside the submits.
        if (!screen) {
            seedExchanges(1);
            show();
            run();
        }
        // Scripted for the refused rows too, so a missing request there comes from the limit and
        // not from a model without an answer. Unused replies are cleared at the end of the pass,
        // or the next one would inherit them.
        languageModel->reply(test::plainReply(q("Thanks.")));
        const auto before = languageModel->requests.size();
        screen->submit(c.text).ignore();
        run();
        EXPECT_EQ(languageModel->requests.size() > before, c.sends);
        languageModel->steps.clear();
    }
}

TEST_F(ConversationScreenStateTest, StateHandlingTable) {
    seedExchanges(1);
    const auto turn = store->data()->conversationFor(personaTutor().id()).back();
    show();
    run();
    // Some other text, so that the restored draft is seen to replace it.
    screen->controller()->setText(q("draft"));

    // Restore-draft puts the text back; with a pending action message it does not.
    publish(ConversationState::restoredDraft(q("stopped turn")));
    EXPECT_EQ(screen->controller()->text(), q("stopped turn"));

    // Listening → recording; recognizing → awaiting the transcript; a failure → idle.
    publish(ConversationState::withStatus(ConversationStatus::listening, q("so")));
    EXPECT_EQ(screen->composerMode(), ComposerMode::recording);
    publish(ConversationState::withStatus(ConversationStatus::recognizing, q("so")));
    EXPECT_EQ(screen->composerMode(), ComposerMode::awaitingTranscript);
    publish(ConversationState::failed(q("so"), nullptr, true));
    EXPECT_EQ(screen->composerMode(), ComposerMode::idle);
    // A failed message hides the composer although its mode is idle. The two are separate: the
    // mode alone does not tell whether the field can be seen.
    EXPECT_FALSE(screen->composerShown());

    // Waiting closes the clear confirmation and clears the draft.
    publish(ConversationState());
    screen->toggleClearAfterInterrupt();
    // Lets the work started by the toggle finish before the draft is typed, so that the waiting
    // state published next is what clears the text.
    run();
    screen->controller()->setText(q("typed"));
    publish(ConversationState::withStatus(ConversationStatus::waiting, q("typed")));
    EXPECT_FALSE(screen->clearOpen());
    EXPECT_TRUE(screen->controller()->text().isEmpty());
    EXPECT_TRUE(screen->isBusy());
    EXPECT_FALSE(screen->composerShown());

    // The advertisement flag calls onTurnCompleted once per screen.
    publish(ConversationState::advertisementDue(turn));
    // The same state twice, as can happen when a state is published again. The second one must not
    // count the turn as completed once more.
    publish(ConversationState::advertisementDue(turn));
    EXPECT_EQ(completedTurns.size(), 1u);
    EXPECT_TRUE(screen->advertisementShown());
}

TEST_F(ConversationScreenStateTest, ALiveTranscriptOf9000CharactersStopsTheRecording) {
    // The two sides of the limit: 8999 characters keep recording, 9000 stop it.
    for (int length : {8999, 9000}) {
        SCOPED_TRACE(length);
        if (!screen) {
            seedExchanges(1);
            show();
            run();
        }
        // Back to idle first, so the second row enters listening anew and does not continue the
        // recording of the row before.
        publish(ConversationState());
        publish(ConversationState::withStatus(ConversationStatus::listening, QString(length, QLatin1Char('b'))));
        // Stopping asks the session for the transcript; the session was not listening, so it refuses
        // and the composer returns to idle.
        run();
        EXPECT_EQ(screen->composerMode(), length >= 9000 ? ComposerMode::idle : ComposerMode::recording);
    }
}

TEST_F(ConversationScreenStateTest, ActionMessagesLeaveTheDraftAloneAndAFailedOneIsRetriedNotEdited) {
    seedExchanges(1);
    show();
    run();
    screen->controller()->setText(q("my own draft"));
    // Three failures are queued for one action, so a repeated attempt within the turn fails as
    // well and the turn ends as failed. Whatever is left over is cleared before the retry below.
    languageModel->fail(std::make_exception_ptr(StateError(q("broken"))));
    languageModel->fail(std::make_exception_ptr(StateError(q("broken"))));
    languageModel->fail(std::make_exception_ptr(StateError(q("broken"))));
    screen->changeTopic().ignore();
    run();
    ASSERT_EQ(screen->conversationState().status(), ConversationStatus::failed);
    // The text of an action is remembered apart from the draft. That is what lets the retry send
    // it again without touching what the learner was typing.
    EXPECT_EQ(screen->pendingActionMessage(), conversationTopicChangeMessage());
    EXPECT_EQ(screen->controller()->text(), q("my own draft"));

    languageModel->steps.clear();
    languageModel->reply(test::plainReply(q("Let's talk about travel.")));
    const auto before = languageModel->requests.size();
    screen->retryFailedMessage().ignore();
    run();
    // Checked with ASSERT before back() is read, so that the next line looks at the retry's
    // request and not at one from the failed turn.
    ASSERT_GT(languageModel->requests.size(), before);
    EXPECT_EQ(languageModel->requests.back().userMessage, conversationTopicChangeMessage());
    EXPECT_EQ(screen->controller()->text(), q("my own draft"));
    // Cleared once the retry succeeds. If it stayed, a later restored draft would be taken for an
    // action's text and not be put back.
    EXPECT_FALSE(screen->pendingActionMessage());
}

TEST_F(ConversationScreenStateTest, EditingAFailedTypedMessagePutsItBackAndFocusesTheField) {
    seedExchanges(1);
    show();
    run();
    for (int i = 0; i < 3; ++i) {
        languageModel->fail(std::make_exception_ptr(StateError(q("broken"))));
    }
    screen->controller()->setText(q("Where is the station?"));
    screen->send().ignore();
    run();
    ASSERT_EQ(screen->conversationState().status(), ConversationStatus::failed);
    // Counted after the failed turn, since sending can ask for focus on its own account; only the
    // difference from here on matters.
    const int focusBefore = screen->fieldFocus().focusRequests();
    screen->editFailedMessage();
    EXPECT_EQ(screen->conversationState().status(), ConversationStatus::idle);
    // The edit takes two frames. After the first the text is back but focus has not been
    // requested; the request comes with the second. Asking for both after one frame would miss the
    // focus.
    frames->pump();
    EXPECT_EQ(screen->controller()->text(), q("Where is the station?"));
    EXPECT_EQ(screen->fieldFocus().focusRequests(), focusBefore);
    frames->pump();
    EXPECT_EQ(screen->fieldFocus().focusRequests(), focusBefore + 1);
}

TEST_F(ConversationScreenStateTest, PickingTheCurrentModeOnlyClosesTheMenu) {
    seedExchanges(1);
    show();
    run();
    screen->toggleModeMenu();
    ASSERT_TRUE(screen->modeMenuOpen());
    // The current mode is read from the history and is null when the history names none. The test
    // allows for both cases.
    const auto* current = ConversationFocusSummary::fromHistory(screen->history()).mode();
    const auto* choice = current ? current : ConversationModeChoice::all()[0];
    const auto before = languageModel->requests.size();
    screen->pickMode(*choice).ignore();
    run();
    EXPECT_FALSE(screen->modeMenuOpen());
    // With a current mode, picking it again sends nothing. Without one, the first choice in the
    // list is new to the conversation, so a request must go out.
    EXPECT_EQ(languageModel->requests.size() > before, current == nullptr);
}

// --- The spoken turn.

TEST_F(ConversationScreenStateTest, DictationFillsTheDraftAndIsSentOnTheSpeechChannel) {
    seedExchanges(1);
    show();
    run();
    screen->startRecording().ignore();
    // Processing covers the time between asking for the microphone and the recogniser's answer;
    // recording begins only after that answer.
    EXPECT_EQ(screen->composerMode(), ComposerMode::processing);
    // Flushing microtasks is enough for the request to reach the fake. The start is bounded in
    // time, so it is answered by hand before the scheduler is run any further.
    scheduler.flushMicrotasks();
    ASSERT_EQ(recognizer->starts.size(), 1u);
    recognizer->starts.back()->complete();
    run();
    ASSERT_EQ(screen->composerMode(), ComposerMode::recording);
    screen->stopRecording().ignore();
    EXPECT_EQ(screen->composerMode(), ComposerMode::awaitingTranscript);
    scheduler.flushMicrotasks();
    SpeechRecognitionResult result;
    result.transcript = q("I walked to work");
    recognizer->stops.back()->complete(result);
    run();
    // The transcript lands in the draft and waits there; it leaves only with send(), so the
    // learner can still correct it.
    EXPECT_EQ(screen->composerMode(), ComposerMode::transcribed);
    EXPECT_EQ(screen->controller()->text(), q("I walked to work"));
    languageModel->reply(test::plainReply(q("Great.")));
    screen->send().ignore();
    run();
    // The channel follows from how the draft came about, not from how it was sent: the same send()
    // stored a typed turn in the earlier test.
    EXPECT_EQ(store->data()->conversationFor(personaTutor().id()).back().inputChannel(),
              LearnerInputChannel::speech);
}

TEST_F(ConversationScreenStateTest, DictationThatRecognisesNothingKeepsTheTypedDraft) {
    seedExchanges(1);
    show();
    run();
    screen->controller()->setText(q("half a sentence I typed"));
    screen->startRecording().ignore();
    scheduler.flushMicrotasks();
    recognizer->starts.back()->complete();
    run();
    screen->stopRecording().ignore();
    scheduler.flushMicrotasks();
    // A default result has an empty transcript. The mode then returns to idle and not to
    // transcribed, and the text typed before the recording stays.
    recognizer->stops.back()->complete(SpeechRecognitionResult{});
    run();
    EXPECT_EQ(screen->composerMode(), ComposerMode::idle);
    EXPECT_EQ(screen->controller()->text(), q("half a sentence I typed"));
}

TEST_F(ConversationScreenStateTest, HeaderActionsInterruptARecordingAndFollowTheirRules) {
    seedExchanges(1);
    show();
    run();
    screen->startRecording().ignore();
    scheduler.flushMicrotasks();
    recognizer->starts.back()->complete();
    run();
    ASSERT_EQ(screen->composerMode(), ComposerMode::recording);
    screen->openProfileMenu();
    // The mode is idle before anything is run, so the menu does not open over a composer that
    // still shows a recording. The session itself comes to rest in the run() below.
    EXPECT_EQ(screen->composerMode(), ComposerMode::idle);
    EXPECT_TRUE(screen->profileOpen());
    run();
    EXPECT_EQ(screen->conversationState().status(), ConversationStatus::idle);

    // Opening the dialect menu closes the profile popover: the two do not stay open together.
    screen->setDialectOpen(true);
    EXPECT_TRUE(screen->dialectOpen());
    EXPECT_FALSE(screen->profileOpen());
    screen->pickDialect(EnglishDialect::uk).ignore();
    EXPECT_FALSE(screen->dialectOpen());
    EXPECT_EQ(dialects, std::vector<EnglishDialect>({EnglishDialect::uk}));

    // Confirming without an open question does nothing. The finish callback runs only after
    // requestFinish() has opened the question, so a stray confirmation cannot end the
    // conversation.
    screen->confirmFinish();
    EXPECT_EQ(finishes, 0);
    screen->requestFinish();
    EXPECT_TRUE(screen->finishOpen());
    screen->confirmFinish();
    EXPECT_EQ(finishes, 1);

    // While a reply is awaited the dialect menu and the profile popover stay closed.
    run();
    // The three actions that follow return without opening anything or calling back, since a reply
    // is on its way and they would change what it depends on.
    publish(ConversationState::withStatus(ConversationStatus::waiting, q("x")));
    screen->setDialectOpen(true);
    screen->openProfileMenu();
    screen->requestVoiceChangeAfterInterrupt();
    EXPECT_FALSE(screen->dialectOpen());
    EXPECT_FALSE(screen->profileOpen());
    EXPECT_EQ(voiceChanges, 0);
}

TEST_F(ConversationScreenStateTest, FinishInATrainingLeavesAtOnce) {
    // Passing a turn's id makes this a training. There requestFinish() calls back directly and
    // opens no question, unlike in the main conversation tested above.
    show(setupFor(q("turn-1")));
    screen->requestFinish();
    EXPECT_EQ(finishes, 1);
    EXPECT_FALSE(screen->finishOpen());
}

TEST_F(ConversationScreenStateTest, AFailedClearKeepsTheConversationUsable) {
    seedExchanges(2);
    show();
    run();
    // Makes one save fail. The second confirmation further down therefore succeeds without
    // resetting anything.
    failingSaves = 1;
    settle(scheduler, screen->confirmClear());
    run();
    EXPECT_TRUE(screen->clearFailed());
    EXPECT_EQ(screen->conversationState().status(), ConversationStatus::idle);
    EXPECT_TRUE(screen->composerShown());
    // The history still holds both exchanges: after a failed clear the screen goes on showing what
    // the store still has.
    EXPECT_EQ(screen->history().size(), 2u);
    EXPECT_TRUE(synthesis->utterances.empty());  // no greeting after a failed clear

    // The retry removes the failure notice and the history, and the emptied conversation is
    // greeted like a new one. No greeting ran before, as the history was seeded.
    settle(scheduler, screen->confirmClear());
    run();
    EXPECT_FALSE(screen->clearFailed());
    EXPECT_TRUE(screen->history().empty());
    EXPECT_FALSE(synthesis->utterances.empty());  // the new greeting
}

// Failures of what the learner asked for never vanish: what the screen shows already (a refusal by
// the daily limit, whose notice is on screen) is not reported again; the rest goes to the error
// reporter, also where the screen says only that something failed.
TEST_F(ConversationScreenStateTest, ActionFailuresThatNoStateShowsAreReported) {
    seedExchanges(2);
    show();
    run();

    // The clear fails on a data folder that cannot be written: the composer says so, the journal
    // keeps why.
    failingSaves = 1;
    settle(scheduler, screen->confirmClear());
    run();
    EXPECT_TRUE(screen->clearFailed());
    // The list grows over the whole test, so the later checks include this entry as well.
    EXPECT_EQ(reportedErrors(), (std::vector<QString>{q("FileSystemException")}));

    // A message that cannot leave because the tutor has no voice in this dialect: it goes back
    // into the composer, and why it did not leave is reported.
    configure(UserConfiguration(EnglishDialect::us, q("us-female"), std::nullopt, std::nullopt, std::nullopt,
                                learnerProfile()));
    settle(scheduler, screen->submit(q("Shall we talk about trains?")));
    run();
    // The voice is checked before the model is asked, so no request is spent on a turn that could
    // not be spoken.
    EXPECT_TRUE(languageModel->requests.empty());
    EXPECT_EQ(reportedErrors(), (std::vector<QString>{q("FileSystemException"), q("StateError")}));

    // Refused by the daily limit, which the limit notice shows: nothing more is reported.
    configure(UserConfiguration(EnglishDialect::us, q("us-female"), q("us-male"), std::nullopt, std::nullopt,
                                learnerProfile()));
    // The voices are configured again before the limit is reached, which leaves the limit as the
    // sole reason for the refusal.
    daily->limitReached(DailyLimitScope::device);
    settle(scheduler, screen->submit(q("Shall we talk about trains?")));
    run();
    EXPECT_EQ(reportedErrors().size(), 2U);
}

// A reply that arrives but cannot be saved (the state file cannot be replaced): the screen says
// so, and the failure is recorded once, where the reply's failures are kept, not as an error that
// nothing handled; the usage of the turn, which cannot be saved either, adds nothing.
TEST_F(ConversationScreenStateTest, AReplyThatCannotBeSavedIsShownAndRecordedOnceAsHandled) {
    const QString journal = QDir(folder.path()).filePath(q("unhandled-ui-errors.jsonl"));
    // Sends unhandled errors to a file in the test's own folder. Reading that file at the end
    // shows whether the failure slipped past the screen's handling.
    settle(scheduler, ProductErrorReporter::initialize([journal]() { return ProductErrorJournal::openAt(journal); }));
    seedExchanges(2);
    show();
    run();
    // A folder in the state file's place: every replacement of the file fails its rename.
    ASSERT_TRUE(QFile::remove(path));
    // Creates the folder together with one inside it, so it is not empty either. This happens
    // after seeding and showing, because those need a state file that can be written.
    ASSERT_TRUE(QDir().mkpath(path + q("/in-the-way")));
    const std::size_t diagnosticsBefore = failureStore->diagnostics.size();
    languageModel->reply(test::plainReply(q("That sounds lovely.")));
    Future<void> submitted = screen->submit(q("I went to the park."));
    run();
    // The submit completes even though the save failed; the failure is told through the
    // conversation's state and not by a future that stays open.
    ASSERT_TRUE(submitted.isCompleted());

    const ConversationState& shown = screen->conversationState();
    ASSERT_EQ(shown.status(), ConversationStatus::failed);
    // An exception_ptr gives up its type only when rethrown. The second catch turns another kind
    // of exception into a test failure instead of letting it escape.
    try {
        std::rethrow_exception(shown.error());
    } catch (const TutorReplyFailure& failure) {
        EXPECT_EQ(failure.failureClass(), TutorReplyFailureClass::dataPersistence);
    } catch (...) {
        ADD_FAILURE() << "the screen shows another failure";
    }
    // Exactly one more than before: the turn's usage, which cannot be saved either, must not add a
    // second diagnostic.
    ASSERT_EQ(failureStore->diagnostics.size(), diagnosticsBefore + 1);
    EXPECT_EQ(failureStore->diagnostics.back().event, TutorReplyFailureEvent::dataSaveFailed);
    EXPECT_EQ(reportedErrors(), std::vector<QString>());
    scheduler.runUntilIdle();
    // A journal that was never created and one that is empty both read as an empty string here, so
    // either passes. The scheduler is drained first so that a late write would be seen.
    EXPECT_EQ(QString::fromUtf8(readFileBytes(journal).value_or(QByteArray())), QString());
}

// --- Translations.

TEST_F(ConversationScreenStateTest, TranslationsRefusedByTheDailyLimit) {
    seedExchanges(1);
    show();
    run();
    daily->limitReached(DailyLimitScope::device);
    const auto turn = screen->history().back();
    screen->translateTutorReply(turn).ignore();
    screen->translateStaticTutorText(q("greeting-translation"), q("Hello")).ignore();
    run();
    // The two kinds differ when the limit refuses them. The tutor's reply is marked as failed
    // under its turn's id, while the static text leaves no failure mark.
    EXPECT_EQ(screen->failedReplyTranslations().count(turn.id()), 1u);
    // Neither kind may stay pending, since a pending entry keeps a later request for the same text
    // from starting.
    EXPECT_TRUE(screen->pendingReplyTranslations().empty());
    EXPECT_TRUE(screen->failedStaticTranslations().empty());
    EXPECT_TRUE(screen->pendingStaticTranslations().empty());
}

TEST_F(ConversationScreenStateTest, AStaticTranslationIsKeptByKey) {
    seedExchanges(1);
    show();
    run();
    screen->translateStaticTutorText(q("notice-translation"), q("Names")).ignore();
    screen->translateStaticTutorText(q("notice-translation"), q("Names")).ignore();  // already running
    scheduler.flushMicrotasks();
    // Two requests under one key led to a single call to the model, because the key was already
    // pending when the second came.
    ASSERT_EQ(languageModel->translationCalls.size(), 1u);
    EXPECT_EQ(screen->pendingStaticTranslations().count(q("notice-translation")), 1u);
    languageModel->translationCalls.back()->complete(q("Imiona"));
    run();
    // Once answered, the key moves from the pending set to the finished translations.
    EXPECT_EQ(screen->staticTranslations().at(q("notice-translation")), q("Imiona"));
    EXPECT_TRUE(screen->pendingStaticTranslations().empty());
}

TEST_F(ConversationScreenStateTest, LowTimeIsAnnouncedAndABlockedLimitClosesTheModeMenu) {
    seedExchanges(1);
    show();
    run();
    screen->toggleModeMenu();
    // 540 seconds left is low enough for an announcement but does not block anything, so the open
    // menu stays. Reaching the limit is what closes it and takes the focus actions away.
    daily->remainingSecondsObserved(9 * 60, std::nullopt);
    EXPECT_EQ(announcements.size(), 1u);
    EXPECT_TRUE(screen->modeMenuOpen());
    daily->limitReached(DailyLimitScope::service);
    EXPECT_FALSE(screen->modeMenuOpen());
    EXPECT_FALSE(screen->focusActionsAvailable());
}

// --- The profile edit.

TEST_F(ConversationScreenStateTest, NameEditWithTheSameNameEndsWithoutSaving) {
    seedExchanges(1);
    show();
    run();
    screen->startProfileEdit(ProfileEdit::name).ignore();
    EXPECT_EQ(screen->profileEdit(), ProfileEdit::name);
    // The field starts with the stored name, and it does so before anything is run.
    EXPECT_EQ(screen->profileController()->text(), learnerProfile().name());
    // The spaces are trimmed before the comparison, so this counts as the same name: the edit ends
    // without asking the model.
    screen->profileController()->setText(q("  ") + learnerProfile().name() + q(" "));
    screen->saveProfileEdit().ignore();
    run();
    EXPECT_EQ(screen->profileEdit(), ProfileEdit::none);
    EXPECT_TRUE(languageModel->nameSentences.empty());
}

TEST_F(ConversationScreenStateTest, NameEditRefusedThenAccepted) {
    seedExchanges(1);
    show();
    run();
    screen->startProfileEdit(ProfileEdit::name).ignore();
    screen->profileController()->setText(q("call me whatever"));
    screen->saveProfileEdit().ignore();
    scheduler.flushMicrotasks();
    ASSERT_EQ(languageModel->nameCalls.size(), 1u);
    // An empty optional means that no name was found in the sentence. The edit stays open with an
    // error, so the learner can answer again.
    languageModel->nameCalls.back()->complete(std::nullopt);
    run();
    EXPECT_EQ(screen->profileEdit(), ProfileEdit::name);
    EXPECT_EQ(screen->profileError(), AppLocalizations::of()->profileNameParseError());
    // The error belongs to the answer that was refused and disappears as soon as the draft
    // changes, without waiting for another save.
    screen->clearProfileErrorForChangedDraft(q("x"));
    EXPECT_FALSE(screen->profileError());

    screen->profileController()->setText(q("My name is Ola"));
    screen->saveProfileEdit().ignore();
    scheduler.flushMicrotasks();
    languageModel->nameCalls.back()->complete(q("Ola"));
    run();
    EXPECT_EQ(screen->profileEdit(), ProfileEdit::none);
    // What is saved is the name the model returned, not the whole sentence typed into the field.
    EXPECT_EQ(screen->profile()->name(), q("Ola"));
}

TEST_F(ConversationScreenStateTest, ProfileDictation) {
    seedExchanges(1);
    show();
    run();
    // Only spaces: the name error, the answer as it was.
    screen->startProfileEdit(ProfileEdit::name).ignore();
    screen->profileController()->setText(q("typed"));
    // One action serves as a switch: it starts a recording when none runs and, pressed again
    // below, stops it. Both directions pass through processing until the dictation answers.
    screen->microphoneAction().ignore();
    EXPECT_EQ(screen->composerMode(), ComposerMode::processing);
    // The fake does not change its own status, so it is set before the start completes; the screen
    // then finds a session that is recording when the answer arrives.
    dictation->state.status = test::FakeProfileDictation::Status::recording;
    dictation->starts.back()->complete();
    run();
    ASSERT_EQ(screen->composerMode(), ComposerMode::recording);
    screen->microphoneAction().ignore();
    EXPECT_EQ(screen->composerMode(), ComposerMode::processing);
    // Trimmed, this is empty and counts as no answer: the error is shown and the typed text is
    // left as it was.
    dictation->stops.back()->complete(q("   "));
    run();
    EXPECT_EQ(screen->composerMode(), ComposerMode::idle);
    EXPECT_EQ(screen->profileError(), AppLocalizations::of()->profileNameParseError());
    EXPECT_EQ(screen->profileController()->text(), q("typed"));

    // A recognised name replaces the answer.
    screen->startProfileRecording().ignore();
    dictation->starts.back()->complete();
    run();
    screen->stopProfileRecording().ignore();
    dictation->stops.back()->complete(q(" Ola "));
    run();
    EXPECT_EQ(screen->composerMode(), ComposerMode::transcribed);
    // The surrounding spaces are gone, and the recognised text has taken the place of the typed
    // one.
    EXPECT_EQ(screen->profileController()->text(), q("Ola"));

    // A transcript that arrives after the edit was cancelled is dropped.
    screen->startProfileRecording().ignore();
    dictation->starts.back()->complete();
    run();
    screen->stopProfileRecording().ignore();
    // Cancelled while the stop is still unanswered. The transcript completed below then belongs to
    // an edit that no longer exists.
    screen->cancelProfileEdit().ignore();
    run();
    ASSERT_EQ(screen->profileEdit(), ProfileEdit::none);
    dictation->stops.back()->complete(q("Late"));
    run();
    // The field was emptied by the cancellation and must stay so. A late transcript written into
    // it would turn up in the next edit.
    EXPECT_TRUE(screen->profileController()->text().isEmpty());
    EXPECT_EQ(screen->composerMode(), ComposerMode::idle);
}

TEST_F(ConversationScreenStateTest, ProfileSpeechInputSessionDictatesTheNameAndIsDisposedWithTheScreen) {
    seedExchanges(1);
    ConversationScreenSetup setup = setupFor();
    // Replaces the fake dictation with the one built from the conversation service, so the path
    // from the screen down to the fake recogniser is exercised.
    setup.startProfileInput = profileDictationOf(setup.conversationService);
    ASSERT_TRUE(setup.startProfileInput);
    show(std::move(setup));
    run();
    ASSERT_TRUE(screen->hasProfileDictation());
    // This local hides the fixture's fake of the same name for the rest of the test. The cast is
    // needed to reach the session, which the general interface does not show.
    auto dictation = std::dynamic_pointer_cast<ProfileSessionDictation>(screen->profileDictation());
    ASSERT_TRUE(dictation);
    // Held by the test as well, so that the session can still be asked for its state after the
    // screen has been removed.
    const std::shared_ptr<ProfileSpeechInputSession> session = dictation->session();

    screen->startProfileEdit(ProfileEdit::name).ignore();
    run();
    screen->microphoneAction().ignore();
    EXPECT_EQ(screen->composerMode(), ComposerMode::processing);
    scheduler.flushMicrotasks();  // the recognizer's start is bounded in time: answered at once
    ASSERT_EQ(recognizer->starts.size(), 1u);
    recognizer->starts.back()->complete();
    run();
    ASSERT_EQ(session->currentState().status, ProfileSpeechInputStatus::recording);
    ASSERT_EQ(screen->composerMode(), ComposerMode::recording);
    // The live level reaches the meter while the name is dictated.
    const MicrophoneReading loud = MicrophoneReading::silent().withSample(0.6, 0.7);
    recognizer->stream.add(SpeechRecognitionSnapshot{.transcript = q("My"), .elapsed = std::chrono::milliseconds(400), .reading = loud});
    run();
    EXPECT_EQ(screen->microphoneReading(), loud);

    screen->microphoneAction().ignore();
    EXPECT_EQ(screen->composerMode(), ComposerMode::processing);
    scheduler.flushMicrotasks();
    ASSERT_EQ(recognizer->stops.size(), 1u);
    SpeechRecognitionResult result;
    result.transcript = q("  My name is Ola \n");
    recognizer->stops.back()->complete(result);
    run();
    EXPECT_EQ(screen->composerMode(), ComposerMode::transcribed);
    // Spaces and the line break are trimmed, but the sentence stays whole. Finding the name in it
    // is left to the save, where the model is asked.
    EXPECT_EQ(screen->profileController()->text(), q("My name is Ola"));
    EXPECT_FALSE(screen->profileError());

    // The screen's removal disposes the session it made.
    screen->remove();
    run();
    EXPECT_TRUE(session->isDisposed());
    EXPECT_EQ(session->currentState().status, ProfileSpeechInputStatus::disposed);
}

TEST_F(ConversationScreenStateTest, LevelEdit) {
    seedExchanges(1);
    show();
    run();
    screen->startProfileEdit(ProfileEdit::level).ignore();
    // The edit opens with the stored level selected, so saving without a choice would keep it.
    EXPECT_EQ(screen->selectedLevel(), learnerProfile().englishLevel());
    screen->selectLevel(EnglishLevel::advanced);
    settle(scheduler, screen->saveLevelProfileEdit());
    run();
    EXPECT_EQ(screen->profileEdit(), ProfileEdit::none);
    EXPECT_EQ(screen->profile()->englishLevel(), EnglishLevel::advanced);
    // With no level selected nothing is saved.
    settle(scheduler, screen->saveLevelProfileEdit());
    EXPECT_EQ(screen->profileEdit(), ProfileEdit::none);
}

TEST_F(ConversationScreenStateTest, StartingAnEditDropsTheProfileQuestionTranslations) {
    seedExchanges(1);
    show();
    run();
    screen->startProfileEdit(ProfileEdit::name).ignore();
    run();
    // The key belongs to a profile question, which ties the translation to the edit that is open
    // now.
    screen->translateStaticTutorText(q("profile-question-name-translation"), q("What is your name?")).ignore();
    scheduler.flushMicrotasks();
    languageModel->translationCalls.back()->complete(q("Jak masz na imię?"));
    run();
    ASSERT_EQ(screen->staticTranslations().count(q("profile-question-name-translation")), 1u);
    const int generation = screen->profileEditGeneration();
    screen->startProfileEdit(ProfileEdit::level).ignore();
    // The number goes up with each start, also when one edit directly replaces another as here, so
    // work begun for the earlier edit can be told from the current one.
    EXPECT_EQ(screen->profileEditGeneration(), generation + 1);
    EXPECT_TRUE(screen->staticTranslations().empty());
}

TEST_F(ConversationScreenStateTest, ProfileQuestionReplayNeedsAVoice) {
    seedExchanges(1);
    show();
    run();
    settle(scheduler, screen->replayProfileQuestion(q("What is your name?")));
    ASSERT_EQ(dictation->replays.size(), 1u);
    // The fake records the text and the voice id joined by a bar. The id has to be the configured
    // one for the current dialect and the tutor's gender.
    EXPECT_EQ(dictation->replays.back(), q("What is your name?|") + *store->data()->userConfiguration()->voiceId(
                                                                       EnglishDialect::us, personaTutor().voiceGender()));
    configure(UserConfiguration(EnglishDialect::us, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                learnerProfile()));
    // Without a voice the call itself throws and returns no failed future, so there is nothing to
    // settle. A caller that handles only the future would miss this error.
    EXPECT_THROW(screen->replayProfileQuestion(q("What is your name?")), StateError);
}

}  // namespace
}  // namespace quorbel
