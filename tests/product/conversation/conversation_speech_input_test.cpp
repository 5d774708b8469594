// The spoken turn on the virtual clock with a scripted recognizer: the published states from the
// start to the finished draft, the start's and the stop's failures and what reaches the caller,
// the cut, the repair and the paragraph split with their journal, cancelling and disposing while
// a speech input is pending, and a journal that cannot be written.
#include "tests/product/models/qstring_printer.h"

#include "product/language_model/learner_message_limit.h"
#include "product/services/speech_input/speech_recognition_failure.h"
#include "tests/product/conversation/conversation_test_support.h"

namespace quorbel {
namespace {

using test::q;
using test::settle;

// The same code is treated differently by phase: kNoSpeechCode gives failed feedback when the
// start fails, but noSpeech feedback when the stop fails.
const QString kNoSpeechCode = q("speech_native_error.kAFAssistantErrorDomain.1110");
const QString kTransientCode = q("speech_native_error.kAFAssistantErrorDomain.1101");

// Gives an exact word count for the split threshold: words(3) is "word0 word1 word2". Numbering
// restarts at word0 with each call.
QString words(int count) {
    QStringList list;
    for (int i = 0; i < count; ++i) {
        list.append(QStringLiteral("word%1").arg(i));
    }
    return list.join(QLatin1Char(' '));
}

SpeechRecognitionSnapshot snapshotOf(const QString& transcript) {
    SpeechRecognitionSnapshot snapshot;
    snapshot.transcript = transcript;
    return snapshot;
}

TranscriptRepairResult repairedAs(const QString& display) {
    TranscriptRepairResult result;
    result.displayTranscript = display;
    return result;
}

SpeechRecognitionResult resultOf(const QString& transcript) {
    SpeechRecognitionResult result;
    result.transcript = transcript;
    return result;
}

// "<status>" or "<status>:<text>" or "<status>/<feedback>" for each published state.
std::vector<QString> describe(const std::vector<ConversationState>& states) {
    std::vector<QString> out;
    for (const auto& state : states) {
        QString line = conversationStatusName(state.status());
        if (!state.text().isEmpty()) {
            // The text comes before the feedback, so a state with both would read
            // "idle:Hello/failed". Feedback other than the two kinds below adds nothing to the
            // line.
            line += QLatin1Char(':') + state.text();
        }
        if (state.speechInputFeedback() == SpeechInputFeedback::noSpeech) {
            line += q("/noSpeech");
        } else if (state.speechInputFeedback() == SpeechInputFeedback::failed) {
            line += q("/failed");
        }
        out.push_back(line);
    }
    return out;
}

// An exception_ptr can only be looked into by rethrowing it. A null pointer means success, a
// Failure shows its message, and anything else falls through to a bare "fails", so an unexpected
// exception type cannot match a row that names a code.
QString outcomeText(const std::exception_ptr& error) {
    if (!error) {
        return q("completes");
    }
    try {
        std::rethrow_exception(error);
    } catch (const Failure& failure) {
        return q("fails ") + failure.message();
    } catch (...) {
    }
    return q("fails");
}

// The recognizer's starts, stops, cancels and checks are recorded as promises that the test
// answers by hand, which lets it look at the session in between. listen() expects exactly one
// recorded start, so a test that listens again has to clear `recognizer->starts` first.
class ConversationSpeechInputTest : public test::ConversationSessionFixture {
protected:
    // Starts a speech input and lets the recognizer start: the session is listening afterwards.
    void listen(const std::shared_ptr<ConversationSession>& session) {
        Future<void> started = session->startSpeechInput();
        scheduler.flushMicrotasks();
        // A failed ASSERT leaves only this helper, not the test that called it, so later failures
        // in the same test may merely follow from this one.
        ASSERT_EQ(recognizer->starts.size(), 1u);
        recognizer->starts.back()->complete();
        settle(scheduler, started);
        ASSERT_EQ(session->state().status(), ConversationStatus::listening);
    }

    // Stops with the recognizer's final transcript and answers the finished text.
    QString finish(const std::shared_ptr<ConversationSession>& session, const QString& transcript) {
        Future<QString> stopped = session->stopSpeechInput();
        // The stop must reach the recognizer before stops.back() can be answered.
        scheduler.flushMicrotasks();
        recognizer->stops.back()->complete(resultOf(transcript));
        return settle(scheduler, stopped);
    }
};

TEST_F(ConversationSpeechInputTest, SpokenTurnFollowsTheLiveTranscriptAndLeavesTheRepairedDraft) {
    auto session = open();
    std::vector<QString> snapshots;
    session->speechSnapshots().listen([&](const SpeechRecognitionSnapshot& s) { snapshots.push_back(s.transcript); });
    // The repair differs from the raw transcript only by the final full stop, which is enough to
    // tell below which of the two texts was used where.
    repair->result = repairedAs(q("I went to the store yesterday."));

    Future<void> started = session->startSpeechInput();
    scheduler.flushMicrotasks();
    ASSERT_EQ(recognizer->starts.size(), 1u);
    // A snapshot during the start is passed on but not yet shown as listening.
    recognizer->stream.add(snapshotOf(q("I went")));
    scheduler.flushMicrotasks();
    EXPECT_EQ(describe(published), (std::vector<QString>{q("idle")}));
    recognizer->starts.back()->complete();
    settle(scheduler, started);
    recognizer->stream.add(snapshotOf(q("I went to the store yesterday")));
    scheduler.flushMicrotasks();

    const QString text = finish(session, q("I went to the store yesterday"));
    EXPECT_EQ(text, q("I went to the store yesterday."));
    // While recognizing, the state still shows the last live text. The repaired draft replaces it
    // only on the return to idle, so the composer has no empty step in between.
    EXPECT_EQ(describe(published), (std::vector<QString>{
                                       q("idle"),
                                       q("listening:I went"),
                                       q("listening:I went to the store yesterday"),
                                       q("recognizing:I went to the store yesterday"),
                                       q("idle:I went to the store yesterday."),
                                   }));
    EXPECT_EQ(snapshots, (std::vector<QString>{q("I went"), q("I went to the store yesterday")}));

    // No message has been sent yet, so the tutor's greeting is the context handed to the repair.
    ASSERT_EQ(repair->requests.size(), 1u);
    EXPECT_EQ(repair->requests[0].finalizationId, q("stt-1"));
    EXPECT_EQ(repair->requests[0].previousTutorContext, test::personaTutor().greetingAt(0));
    // The journal keeps the recognizer's own words, without the full stop the repair added. With
    // six words the turn is too short for a split, so the splitter is not called and the entry has
    // no split part.
    ASSERT_EQ(transcriptStore->diagnostics.size(), 1u);
    EXPECT_EQ(transcriptStore->diagnostics[0].rawTranscript, q("I went to the store yesterday"));
    EXPECT_FALSE(transcriptStore->diagnostics[0].paragraphSplit.has_value());
    EXPECT_TRUE(splitter->texts.empty());
    // The repair's usage reaches the tutor's ledger.
    const auto ledger = store->data()->conversationLedgerFor(test::personaTutor().id());
    ASSERT_TRUE(ledger);
    EXPECT_EQ(ledger->usageTotal(), ModelUsage(30, 60, 20, 0.0002, 0));
}

TEST_F(ConversationSpeechInputTest, StartFailuresEndInFeedbackAndOnlySomeReachTheCaller) {
    // `act` makes the pending start fail, `outcome` is what the caller sees in the form of
    // outcomeText(), `states` includes the idle state published on opening, and `journalled`
    // counts the failures saved.
    struct Case {
        const char* name;
        std::function<void()> act;
        QString outcome;
        std::vector<QString> states;
        std::size_t journalled;
    };
    // The returned action looks up starts.back() when it runs, since no start exists yet while the
    // table is built. It holds a copy of the code because the parameter may refer to a temporary
    // that is gone by then.
    const auto failStart = [this](const QString& code) {
        return [this, code]() {
            recognizer->starts.back()->completeException(ExternalCapabilityFailure(code));
        };
    };
    const std::vector<Case> cases = {
        {"no speech at start", failStart(kNoSpeechCode), q("completes"), {q("idle"), q("idle/failed")}, 1},
        {"transient", failStart(kTransientCode), q("completes"), {q("idle"), q("idle/failed")}, 1},
        {"audio input busy", failStart(q("audio_input_busy")), q("fails audio_input_busy"),
         {q("idle"), q("idle/failed")}, 1},
        {"conflict", failStart(q("speech_native_error.kAFAssistantErrorDomain.1100")),
         q("fails speech_native_error.kAFAssistantErrorDomain.1100"), {q("idle"), q("idle/failed")}, 1},
        // The recognizer never answers the start: the bound ends it, and the bounded recognition
        // journals the time-out itself.
        {"start time-out", [this]() { scheduler.advance(7000); },
         q("completes"), {q("idle"), q("idle/failed")}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorders are shared by all rows and must be emptied before open(), because the
        // expected states begin with the idle state that opening publishes.
        published.clear();
        speechFailures->saved.clear();
        recognizer->starts.clear();
        auto session = open();
        Future<void> started = session->startSpeechInput();
        // Some rows end this future with an error. The test reads that error itself further down,
        // so it must not count as unhandled.
        started.ignore();
        scheduler.flushMicrotasks();
        ASSERT_EQ(recognizer->starts.size(), 1u);
        c.act();
        scheduler.flushMicrotasks();
        ASSERT_TRUE(started.isCompleted());
        EXPECT_EQ(outcomeText(started.error()), c.outcome);
        EXPECT_EQ(describe(published), c.states);
        // The state carries the failure in every row, also where the caller's future completes
        // normally. A caller therefore can't judge by the future alone whether listening began.
        EXPECT_TRUE(session->state().speechFailure());
        EXPECT_EQ(speechFailures->saved.size(), c.journalled);
        // The feedback goes away when the composer dismisses it; the session takes a new start.
        session->clearSpeechInputFeedback();
        EXPECT_EQ(describe({session->state()}), (std::vector<QString>{q("idle")}));
        settle(scheduler, session->dispose());
    }
}

// "Check again" on the speech notice: the model is looked at without listening; the notice's
// failure stays while the model is still missing (the newest failure when it changed), and goes
// once it is there or the check cannot tell; a check of anything else does nothing.
TEST_F(ConversationSpeechInputTest, CheckAgainLooksAtTheSpeechModelWithoutListening) {
    const QString missing = q("speech_native_error.kLSRErrorDomain.201");
    const QString damaged = q("speech_native_error.kLSRErrorDomain.102");
    const auto notSetUp = [](const QString& code) {
        return std::make_exception_ptr(ExternalCapabilityFailure(code));
    };
    // Needs a non-null pointer, because std::rethrow_exception has no defined behaviour for null.
    // The cleared state is therefore compared through describe() below. A failure of another type
    // answers "none".
    const auto failureCode = [](const std::exception_ptr& failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const ExternalCapabilityFailure& capability) {
            return capability.code();
        } catch (...) {
        }
        return q("none");
    };
    auto session = open();
    Future<void> started = session->startSpeechInput();
    started.ignore();
    scheduler.flushMicrotasks();
    recognizer->starts.back()->completeError(notSetUp(missing));
    scheduler.runUntilIdle();
    ASSERT_EQ(failureCode(session->state().speechFailure()), missing);

    // `published` tells whether the check may put out a new state. A check that finds the same
    // failure again must stay silent.
    struct Check {
        const char* name;
        std::function<void(Promise<void>&)> answer;
        // The failure the state carries after it (none: the default state).
        std::optional<QString> failure;
        bool published;
    };
    // The rows run on one session and build on each other. The first finds the code the start
    // left, so nothing changes. The second replaces `missing` with `damaged` and publishes. The
    // third clears the notice, which also sets up the step after the loop, where no failure is
    // left to check.
    const std::vector<Check> checks{
        {"still missing", [&](Promise<void>& check) { check.completeError(notSetUp(missing)); }, missing, false},
        {"damaged now", [&](Promise<void>& check) { check.completeError(notSetUp(damaged)); }, damaged, true},
        {"set up now", [](Promise<void>& check) { check.complete(); }, std::nullopt, true},
    };
    for (const Check& check : checks) {
        SCOPED_TRACE(check.name);
        // Emptied for each row, so that `published.empty()` speaks of this check alone.
        published.clear();
        Future<void> checking = session->recheckSpeechRecognition();
        scheduler.flushMicrotasks();
        ASSERT_FALSE(recognizer->checks.empty());
        check.answer(*recognizer->checks.back());
        settle(scheduler, checking);
        EXPECT_EQ(published.empty(), !check.published);
        if (check.failure) {
            EXPECT_EQ(session->state().speechInputFeedback(), SpeechInputFeedback::failed);
            EXPECT_EQ(failureCode(session->state().speechFailure()), *check.failure);
        } else {
            EXPECT_EQ(describe({session->state()}), (std::vector<QString>{q("idle")}));
        }
    }
    // Three rows made three checks, while the single start is the one that failed before the loop.
    // Checking again must not open the microphone.
    EXPECT_EQ(recognizer->checks.size(), 3u);
    EXPECT_EQ(recognizer->starts.size(), 1u) << "nothing listened";

    // Without a set-up failure there is nothing to look at.
    settle(scheduler, session->recheckSpeechRecognition());
    // The count stays at three: without a set-up failure in the state, the call completes without
    // asking the recognizer.
    EXPECT_EQ(recognizer->checks.size(), 3u);

    // A check that cannot tell (it never answers) gives way to the next start, as before.
    started = session->startSpeechInput();
    started.ignore();
    scheduler.flushMicrotasks();
    recognizer->starts.back()->completeError(notSetUp(damaged));
    scheduler.runUntilIdle();
    Future<void> unanswered = session->recheckSpeechRecognition();
    unanswered.ignore();
    // Moves the virtual clock by the same limit that bounds the check. The promise in `checks` is
    // left unanswered, so only the time-out can end the wait, and it must do so without an error
    // for the caller.
    scheduler.advance(SpeechRecognitionLimits::standard().checkTimeout.count());
    scheduler.runUntilIdle();
    ASSERT_TRUE(unanswered.isCompleted());
    EXPECT_FALSE(unanswered.error());
    EXPECT_EQ(describe({session->state()}), (std::vector<QString>{q("idle")}));

    // The learner moved on while the check ran (typing instead): its answer changes nothing.
    started = session->startSpeechInput();
    started.ignore();
    scheduler.flushMicrotasks();
    recognizer->starts.back()->completeError(notSetUp(damaged));
    scheduler.runUntilIdle();
    // The notice is dismissed while this check is still open. Its late answer reports a missing
    // model, and taking it over would bring back a notice the learner has already closed.
    Future<void> overtaken = session->recheckSpeechRecognition();
    scheduler.flushMicrotasks();
    session->clearSpeechInputFeedback();
    recognizer->checks.back()->completeError(notSetUp(missing));
    settle(scheduler, overtaken);
    EXPECT_EQ(describe({session->state()}), (std::vector<QString>{q("idle")}));
    settle(scheduler, session->dispose());
}

TEST_F(ConversationSpeechInputTest, MissingPermissionReportsOnceAndNeverListens) {
    // Set before the session opens, so the very first start meets the missing permission.
    permissions->speechRecognition = false;
    auto session = open();
    // The start completes normally: the missing permission is told through the report, not through
    // an error. No new state is published, and neither the recognizer nor the speech output is
    // touched.
    settle(scheduler, session->startSpeechInput());
    EXPECT_EQ(permissionReports, 1);
    EXPECT_EQ(describe(published), (std::vector<QString>{q("idle")}));
    EXPECT_TRUE(recognizer->starts.empty());
    EXPECT_EQ(synthesis->stops, 0);
}

TEST_F(ConversationSpeechInputTest, AJournalThatCannotBeWrittenNeverStrandsTheSession) {
    speechFailures->failing = true;
    auto session = open();
    // At start.
    Future<void> started = session->startSpeechInput();
    scheduler.flushMicrotasks();
    recognizer->starts.back()->completeException(ExternalCapabilityFailure(kTransientCode));
    // settle() would throw if the start ended in an error. Neither the transient failure nor the
    // journal's own failure may reach the caller here.
    settle(scheduler, started);
    EXPECT_EQ(describe({session->state()}), (std::vector<QString>{q("idle/failed")}));
    // At stop: the session leaves recognizing with the failure shown.
    recognizer->starts.clear();
    // The session takes a new start straight from the failed state, without the feedback being
    // cleared first.
    listen(session);
    Future<QString> stopped = session->stopSpeechInput();
    stopped.ignore();
    scheduler.flushMicrotasks();
    recognizer->stops.back()->completeException(ExternalCapabilityFailure(kNoSpeechCode));
    scheduler.flushMicrotasks();
    ASSERT_TRUE(stopped.isCompleted());
    // The caller gets the recognizer's failure. The journal's error must not take its place, or
    // the reason for the empty turn would be lost.
    EXPECT_EQ(outcomeText(stopped.error()), q("fails ") + kNoSpeechCode);
    EXPECT_EQ(describe({session->state()}), (std::vector<QString>{q("idle/noSpeech")}));
    // One entry for the failed start and one for the failed stop: the session goes on trying to
    // write after the first attempt failed.
    EXPECT_EQ(speechFailures->saved.size(), 2u);
    // And the transcript journal: the learner keeps the text.
    transcriptStore->failing = true;
    recognizer->starts.clear();
    listen(session);
    EXPECT_EQ(finish(session, q("Hello there")), q("Hello there"));
    EXPECT_EQ(describe({session->state()}), (std::vector<QString>{q("idle:Hello there")}));
}

TEST_F(ConversationSpeechInputTest, StopOutcomesCutRepairAndSplit) {
    const QString fortyWords = words(40);
    // The halves are both word0 to word19, so this text differs from `fortyWords` in more than the
    // break. An answer equal to it can only have come from the splitter.
    const QString splitText = words(20) + q("\n\n") + words(20);
    // `script` prepares the fakes and may be empty. `splitStatus` and `splitCode` are what the
    // journal must hold, which need not be what the splitter itself reported.
    struct Case {
        const char* name;
        QString transcript;
        std::function<void()> script;
        QString answer;
        std::optional<QString> splitStatus;  // none: no split ran
        std::optional<QString> splitCode;
    };
    const std::vector<Case> cases = {
        {"only spaces", q("   \n "), {}, QString(), std::nullopt, std::nullopt},
        {"39 words are never split", words(39), {}, words(39), std::nullopt, std::nullopt},
        {"40 words split",
         fortyWords,
         [this, splitText]() {
             splitter->result = ParagraphSplitResult{splitText, ParagraphSplitStatus::applied, std::nullopt,
                                                       std::nullopt, 1, 0};
         },
         splitText, q("applied"), std::nullopt},
        {"a split above the limit is not used",
         fortyWords,
         [this]() {
             // The splitter claims `applied`, but its 9500 characters are more than a learner
             // message may have. The session keeps the forty words and journals `unchanged` with
             // its own code, so the entry tells what was done with the text and not what the
             // splitter said.
             splitter->result = ParagraphSplitResult{QString(9500, QLatin1Char('a')), ParagraphSplitStatus::applied,
                                                       std::nullopt, std::nullopt, 1, 0};
         },
         fortyWords, q("unchanged"), q("paragraphs_over_limit")},
        {"a split that throws",
         fortyWords,
         [this]() {
             // An exception from the splitter must not cost the learner the turn: the text stays
             // whole, and the failure shows only in the journal.
             splitter->error = std::make_exception_ptr(StateError(q("boom")));
         },
         fortyWords, q("failed"), q("unexpected_paragraph_split_failure")},
        // The filter took back every edit and the model left nothing to show: the raw text stays.
        {"a blank repair falls back to the raw text",
         q("I has two cat"),
         [this]() {
             // Two spaces are not an empty string, so the fallback has to look for blank text. A
             // plain isEmpty() test would leave the learner with a draft of spaces.
             TranscriptRepairResult reverted = repairedAs(q("  "));
             reverted.reversions.push_back(TranscriptRepairReversion(q("keep_grammar"), q("has"), q("have")));
             repair->result = reverted;
         },
         q("I has two cat"), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        published.clear();
        transcriptStore->diagnostics.clear();
        // A script sets only what its own row needs, so the rest must be put back first. Otherwise
        // the over-long split or the thrown error would carry over into the rows after it.
        splitter->result.reset();
        splitter->error = nullptr;
        splitter->texts.clear();
        repair->result.reset();
        recognizer->starts.clear();
        // Calling an empty std::function throws std::bad_function_call, and the rows written with
        // `{}` have no script.
        if (c.script) {
            c.script();
        }
        auto session = open();
        listen(session);
        const QString answer = finish(session, c.transcript);
        EXPECT_EQ(answer, c.answer);
        // A transcript of spaces and line breaks counts as nothing heard. The stop still
        // completes, with an empty string, and no transcript is journalled. This differs from a
        // stop that the recognizer itself fails, which ends in an error.
        if (c.answer.isEmpty()) {
            EXPECT_EQ(describe({session->state()}), (std::vector<QString>{q("idle/noSpeech")}));
            EXPECT_TRUE(transcriptStore->diagnostics.empty());
        } else {
            EXPECT_EQ(session->state().text(), c.answer);
            ASSERT_EQ(transcriptStore->diagnostics.size(), 1u);
            const auto& split = transcriptStore->diagnostics[0].paragraphSplit;
            // Checks both directions: 39 words must leave no split entry, and 40 words must leave
            // one even when the split was not used.
            EXPECT_EQ(split.has_value(), c.splitStatus.has_value());
            if (split && c.splitStatus) {
                EXPECT_EQ(split->status, *c.splitStatus);
                // Both sides are optionals, so a row without a code also demands that the journal
                // has none.
                EXPECT_EQ(split->errorCode, c.splitCode);
            }
        }
        settle(scheduler, session->dispose());
    }
}

TEST_F(ConversationSpeechInputTest, ATranscriptOverTheLimitIsCutAndFinalizationsAreNumbered) {
    auto session = open();
    listen(session);
    EXPECT_EQ(finish(session, q("   ")), QString());  // takes no number
    recognizer->starts.clear();
    listen(session);
    const QString sentence = q("This is one sentence of the long turn. ");
    QString longText;
    // The sentence has 39 characters with its trailing space, so the loop stops after 244 rounds
    // at 9516 characters, which is over the limit.
    while (longText.size() < 9500) {
        longText += sentence;
    }
    const QString answer = finish(session, longText);
    EXPECT_LE(answer.size(), kLearnerMessageLimit);
    // The cut falls at the end of a sentence. One made exactly at the limit could stop in the
    // middle of a word.
    EXPECT_TRUE(answer.endsWith(q("turn.")));
    // The blank turn asked for no repair, so the long one is the first request and gets the first
    // number. The repair is handed the text after the cut, not the 9516 characters.
    ASSERT_EQ(repair->requests.size(), 1u);
    EXPECT_EQ(repair->requests[0].finalizationId, q("stt-1"));
    EXPECT_LE(repair->requests[0].rawTranscript.size(), kLearnerMessageLimit);
    recognizer->starts.clear();
    listen(session);
    finish(session, q("Again."));
    // The number goes up by one for each turn that is finalized within the session, and the blank
    // turn left no gap.
    EXPECT_EQ(repair->requests.back().finalizationId, q("stt-2"));
}

TEST_F(ConversationSpeechInputTest, CancelWhileRecognizingDropsTheLateResult) {
    auto session = open();
    listen(session);
    Future<QString> stopped = session->stopSpeechInput();
    // Lets the stop reach the recognizer, whose answer is then held back so that the cancel
    // overtakes it.
    scheduler.flushMicrotasks();
    ASSERT_EQ(session->state().status(), ConversationStatus::recognizing);
    Future<void> cancelled = session->cancelPendingSpeechInput();
    // Idle is out before the recognizer has answered the cancel.
    EXPECT_EQ(session->state().status(), ConversationStatus::idle);
    scheduler.flushMicrotasks();
    ASSERT_EQ(recognizer->cancels.size(), 1u);
    recognizer->cancels.back()->complete();
    scheduler.flushMicrotasks();
    ASSERT_TRUE(cancelled.isCompleted());
    // Counted after the cancel has finished, so any state published by the late result would show
    // as a difference.
    const std::size_t before = published.size();
    // The recognizer still answers the old stop with text. The waiting caller gets an empty
    // string, and the words go neither to the state nor to the repair, since they belong to a turn
    // the learner gave up.
    recognizer->stops.back()->complete(resultOf(q("Too late")));
    EXPECT_EQ(settle(scheduler, stopped), QString());
    EXPECT_EQ(published.size(), before);
    EXPECT_TRUE(repair->requests.empty());
    // A new start is allowed at once.
    recognizer->starts.clear();
    listen(session);
}

TEST_F(ConversationSpeechInputTest, StopAndClearAreRefusedOrIgnoredOutsideTheirStates) {
    auto session = open();
    // Nothing is listening yet, so the stop is refused by the call itself.
    EXPECT_THROW(session->stopSpeechInput(), StateError);
    listen(session);
    // There is no feedback to clear while listening. The call must be ignored and not reset the
    // state to idle, which would hide a recognizer that is still running.
    session->clearSpeechInputFeedback();
    EXPECT_EQ(session->state().status(), ConversationStatus::listening);
    // Typed text and a second start are refused while a spoken turn is open, so the draft has one
    // source at a time.
    EXPECT_THROW(session->sendText(q("typed")), StateError);
    EXPECT_THROW(session->startSpeechInput(), StateError);
}

TEST_F(ConversationSpeechInputTest, UnansweredRecognizerCallsEndWithinTheirBounds) {
    // A stop that never answers: the bound ends it as a failure and the session leaves recognizing.
    auto session = open();
    listen(session);
    Future<QString> stopped = session->stopSpeechInput();
    stopped.ignore();
    // Moves the virtual clock past the bound on the stop; the recorded stop is left unanswered
    // throughout.
    scheduler.advance(60000);
    scheduler.flushMicrotasks();
    ASSERT_TRUE(stopped.isCompleted());
    // Unlike the start's time-out, the stop's reaches the caller as an error, because there is no
    // text to answer with. The feedback is `failed` and not `noSpeech`.
    EXPECT_TRUE(stopped.error());
    EXPECT_EQ(describe({session->state()}), (std::vector<QString>{q("idle/failed")}));

    // Dispose and cancel while listening, with a recognizer that never answers the cancel.
    for (const bool dispose : {true, false}) {
        SCOPED_TRACE(dispose ? "dispose" : "cancel");
        recognizer->starts.clear();
        auto other = open();
        listen(other);
        // Both ways of ending have to cancel the recognizer, and that promise stays open in this
        // test. Only the bound on the cancel can complete the future.
        Future<void> ended = dispose ? other->dispose() : other->cancel();
        ended.ignore();
        scheduler.advance(10000);
        scheduler.flushMicrotasks();
        ASSERT_TRUE(ended.isCompleted());
        // A cancel that runs into its bound is not reported: the caller asked for an end and gets
        // one.
        EXPECT_FALSE(ended.error());
        EXPECT_EQ(other->state().status(), dispose ? ConversationStatus::disposed : ConversationStatus::idle);
        if (dispose) {
            // Disposed is final, so even cancelling a pending input is refused from then on. A
            // session that was only cancelled is idle instead.
            EXPECT_THROW(other->startSpeechInput(), StateError);
            EXPECT_THROW(other->cancelPendingSpeechInput(), StateError);
        }
    }
}

}  // namespace
}  // namespace quorbel
