// The conversation session on the virtual clock with a scripted language model: the states of a
// turn, the checks of a send and where they fail, the outcomes of the retry boundary, cancelling
// and clearing in every status, retry and edit of a failed turn, training commits, the
// advertisement pause, the background dialect detection and the spoken reply.
#include "tests/product/models/qstring_printer.h"

#include "product/language_model/language_model_exception.h"
#include "product/language_model/learner_message_limit.h"
#include "product/services/conversation/conversation_request_budget.h"
#include "product/services/diagnostics/tutor_reply_failure_diagnostics.h"
#include "product/services/speech/speech_plan.h"
#include "tests/product/conversation/conversation_test_support.h"

#include <QFile>

namespace quorbel {
namespace {

using test::q;
using test::settle;

// Used as the key of the conversation in the store, as the conversation id in diagnostics and as
// the start of each request id.
const QString kTutor = test::personaTutor().id();

// Most cases need just the code. The fields add what changes the outcome, such as a daily limit
// scope, a cause code or a repair instruction.
LanguageModelException modelFailure(const char* code, LanguageModelFailureFields fields = {}) {
    return LanguageModelException(q(code), std::move(fields));
}

// Rethrows the stored exception to get at its real type. A Failure becomes "<type>: <message>",
// and anything else becomes "unknown".
QString errorText(const std::exception_ptr& error) {
    try {
        // The pointer must not be null, since rethrowing a null exception_ptr is undefined;
        // callers check or know that there is an error.
        std::rethrow_exception(error);
    } catch (const Failure& failure) {
        return failure.typeName() + QStringLiteral(": ") + failure.message();
    } catch (...) {
    }
    return QStringLiteral("unknown");
}

// "throws <type>: <message>" when the call throws at once, "fails <type>: <message>" when its
// future fails, "completes" otherwise.
template <class Call>
QString outcomeOf(VirtualScheduler& scheduler, Call call) {
    Future<void> future;
    try {
        // This catches a throw from the call itself, before a future exists. An exception that is
        // not a Failure is let through and fails the test.
        future = call();
    } catch (const Failure& failure) {
        return QStringLiteral("throws ") + failure.typeName() + QStringLiteral(": ") + failure.message();
    }
    // Nobody listens to this future while the scheduler runs; its error is read directly below.
    future.ignore();
    scheduler.runUntilIdle();
    // A fourth outcome beside the three named above. With the scheduler idle, a future still open
    // waits for something the test itself holds back.
    if (!future.isCompleted()) {
        return QStringLiteral("pending");
    }
    if (auto error = future.error()) {
        return QStringLiteral("fails ") + errorText(error);
    }
    return QStringLiteral("completes");
}

// An empty result means either no error or an error of another type, so callers compare the status
// as well.
std::optional<TutorReplyFailureClass> failureClassOf(const ConversationState& state) {
    if (!state.error()) {
        return std::nullopt;
    }
    try {
        std::rethrow_exception(state.error());
    } catch (const TutorReplyFailure& failure) {
        return failure.failureClass();
    } catch (...) {
    }
    return std::nullopt;
}

QStringList journalLines(const QString& path) {
    QFile file(path);
    // A journal that was never created counts as one without records, which lets a test expect
    // zero lines either way.
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // One record per line. The newline after the last record would give an empty extra part, which
    // is skipped.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

class ConversationSessionTest : public test::ConversationSessionFixture {};

// ---------------------------------------------------------------------------------------------
// The typed turn from send to spoken reply.

TEST_F(ConversationSessionTest, TypedTurnPublishesItsStatesCommitsAndSpeaksParagraphsWithTheirPauses) {
    // The reply is scripted before the send, because the session asks the model while the send is
    // being settled. Blank lines in the reply separate the paragraphs that are spoken one by one.
    auto session = open();
    languageModel->reply(test::correctedReply(q("That sounds lovely.\n\nThe harbour is old.\n\nWhat did you eat?"),
                                              q("I went to the harbour."), std::nullopt));
    // The virtual time before the send is the base for the offsets of the utterances below.
    const std::int64_t start = scheduler.nowMs();
    settle(scheduler, session->sendText(q("  I go to the harbour yesterday.  ")));

    EXPECT_EQ(statuses(), (std::vector<QString>{q("sending"), q("waiting"), q("saving"), q("speaking"), q("completed")}));
    // The trimmed message stays in the state while the turn is sending, waiting and saving. Once
    // the turn is committed the text is empty and the state carries the turn instead.
    EXPECT_EQ(published[0].text(), q("I go to the harbour yesterday."));
    EXPECT_EQ(published[1].text(), q("I go to the harbour yesterday."));
    EXPECT_EQ(published[2].text(), q("I go to the harbour yesterday."));
    ASSERT_TRUE(published[3].turn());
    EXPECT_TRUE(published[3].text().isEmpty());
    EXPECT_EQ(published[3].turn()->id(), q("turn-1"));
    EXPECT_EQ(published[4].turn(), published[3].turn());

    // The turn and its usage are in the store and in the file.
    const ConversationTurns& turns = store->data()->conversationFor(kTutor);
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].userMessage(), q("I go to the harbour yesterday."));
    EXPECT_EQ(turns[0].inputChannel(), LearnerInputChannel::typed);
    // The ledger holds the usage of one model request, as this is the first turn of the
    // conversation.
    EXPECT_EQ(store->data()->conversationLedgerFor(kTutor)->usageTotal(), ModelUsage(100, 900, 50, 0.001, 0));
    EXPECT_TRUE(fileHolds(*store->data()));

    // Three paragraphs, the first two with the 550 ms pause; the correction two seconds after the
    // last paragraph has ended, under the grammar title.
    ASSERT_EQ(synthesis->utterances.size(), 5u);
    const auto& spoken = synthesis->utterances;
    EXPECT_EQ(synthesis->texts(), (QStringList{q("That sounds lovely."), q("The harbour is old."), q("What did you eat?"),
                                               correctionTitleSpeech(CorrectionKind::grammar),
                                               correctionFormSpeech(q("I went to the harbour."))}));
    EXPECT_EQ(spoken[0].postUtteranceDelay, std::chrono::microseconds(550000));
    EXPECT_EQ(spoken[1].postUtteranceDelay, std::chrono::microseconds(550000));
    // The third paragraph has no delay of its own. The two seconds before the correction are
    // waited outside the synthesizer, so they pass only when a correction follows.
    EXPECT_FALSE(spoken[2].postUtteranceDelay);
    EXPECT_FALSE(spoken[3].postUtteranceDelay);
    // Each utterance lasts 1000 ms. The paragraphs start at 0, 1550 and 3100 ms, the last one ends
    // at 4100, the title starts two seconds later at 6100 and the corrected form at 7100.
    EXPECT_EQ(spoken[0].startMs - start, 0);
    EXPECT_EQ(spoken[1].startMs - spoken[0].startMs, 1550);
    EXPECT_EQ(spoken[2].startMs - spoken[1].startMs, 1550);
    EXPECT_EQ(spoken[3].startMs - spoken[2].startMs, 1000 + 2000);
    EXPECT_EQ(spoken[4].startMs - spoken[3].startMs, 1000);
    EXPECT_TRUE(failureStore->diagnostics.empty());
}

// A correction whose form holds nothing but spaces is treated as none when speaking, so neither
// its title nor its form follows "Right.".
TEST_F(ConversationSessionTest, AReplyWithoutCorrectionEndsAfterItsLastParagraphAndABlankFormIsNotSpoken) {
    auto session = open();
    languageModel->reply(test::plainReply(q("Good.\n\nTell me more.")));
    languageModel->reply(test::correctedReply(q("Right."), q("   "), CorrectionKind::natural));
    settle(scheduler, session->sendText(q("Hello.")));
    settle(scheduler, session->sendText(q("Hello again.")));
    EXPECT_EQ(synthesis->texts(), (QStringList{q("Good."), q("Tell me more."), q("Right.")}));
    EXPECT_EQ(published.back().status(), ConversationStatus::completed);
}

TEST_F(ConversationSessionTest, ListenersReceiveOnlyWhatIsPublishedAfterTheySubscribed) {
    auto session = open();
    EXPECT_EQ(session->state().status(), ConversationStatus::idle);
    languageModel->reply(test::plainReply(q("Fine.")));
    settle(scheduler, session->sendText(q("Hi.")));
    // The subscription starts after the turn is over. The stream does not repeat the last state to
    // a new listener, so a late listener has to read state() to learn that the turn completed.
    std::vector<ConversationStatus> late;
    StreamSubscription subscription =
        session->states().listen([&late](const ConversationState& state) { late.push_back(state.status()); });
    scheduler.runUntilIdle();
    EXPECT_TRUE(late.empty());
    subscription.cancel();
    EXPECT_EQ(session->state().status(), ConversationStatus::completed);
}

// ---------------------------------------------------------------------------------------------
// The checks of sendText, in their order and on their channel.

TEST_F(ConversationSessionTest, SendChecksComeInTheirOrderEachOnItsChannel) {
    // One character over the limit, which gives the "9001 > 9000" in the expected message. The
    // text below is 9002 characters long with its two spaces but passes, so the limit applies to
    // the trimmed message.
    const QString tooLong = QString(kLearnerMessageLimit + 1, QLatin1Char('a'));
    const QString atLimit = QStringLiteral("  ") + QString(kLearnerMessageLimit, QLatin1Char('a'));
    // Some cases break two checks at once to show which comes first: a too long text on a disposed
    // session reports the length, and a running turn is reported before the daily limit. The
    // expected text also tells a throw at the call ("throws") from a failed future ("fails").
    const struct {
        const char* name;
        std::function<void(ConversationSession&)> arrange;
        QString text;
        QString expected;
    } cases[] = {
        {"too long before disposed", [](ConversationSession& s) { s.dispose().ignore(); }, tooLong,
         q("fails LearnerMessageTooLongException: 9001 > 9000")},
        {"disposed", [](ConversationSession& s) { s.dispose().ignore(); }, q("Hi."),
         q("throws StateError: Conversation flow is disposed.")},
        {"turn in waiting before the daily limit",
         [this](ConversationSession& s) {
             languageModel->hold();
             s.sendText(q("First.")).ignore();
             scheduler.flushMicrotasks();
             daily->limitReached(DailyLimitScope::device);
         },
         q("Hi."), q("throws StateError: Wait for the active learner turn to finish.")},
        {"daily limit", [this](ConversationSession&) { daily->limitReached(DailyLimitScope::service); }, q("Hi."),
         q("fails DailyLimitBlockedException: DailyLimitBlockedException")},
        {"message of exactly the limit", [this](ConversationSession&) { languageModel->reply(test::plainReply(q("Ok."))); },
         atLimit, q("completes")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new limit, installed before its session opens. Otherwise a limit
        // reached in one case would block the cases after it.
        daily = std::make_shared<DailyUsageLimit>();
        services.dailyUsageLimit = daily;
        auto session = open();
        c.arrange(*session);
        scheduler.flushMicrotasks();
        // Arranging may already have published states, such as those of the first send or of the
        // disposal, so just the later ones are examined.
        const std::size_t before = published.size();
        const QString outcome = outcomeOf(scheduler, [&]() { return session->sendText(c.text); });
        EXPECT_EQ(outcome.toStdString(), c.expected.toStdString());
        if (c.expected != q("completes")) {
            // Refused before the operation: no state of its own.
            for (std::size_t i = before; i < published.size(); ++i) {
                EXPECT_NE(published[i].text(), c.text.trimmed());
            }
        }
    }
}

TEST_F(ConversationSessionTest, PreparationFailuresFailTheFutureAndLeaveTheStateAsItWas) {
    const struct {
        const char* name;
        std::function<void()> arrange;
        QString text;
        QString expected;
    } cases[] = {
        {"blank text", [] {}, q(" \n\t "), q("fails ArgumentError: must not be empty")},
        {"no profile",
         [this] { configure(UserConfiguration(EnglishDialect::us, q("us-female"), q("us-male"))); }, q("Hi."),
         q("fails StateError: A complete user profile is required for conversation.")},
        {"no voice of the tutor's gender in the current dialect",
         [this] {
             // The US male voice is set, but the dialect is UK and its male voice is a blank. The
             // send fails rather than borrow the other dialect's voice, and a blank id counts as
             // no voice.
             configure(UserConfiguration(EnglishDialect::uk, q("us-female"), q("us-male"), q("uk-female"), q(" "),
                                         test::learnerProfile()));
         },
         q("Hi."), q("fails StateError: The tutor voice is not configured for this dialect.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        auto session = open();
        // A failed preparation must publish nothing, not even sending. The error reaches the
        // caller through the future alone, and no request goes to the model.
        const std::size_t before = published.size();
        EXPECT_EQ(outcomeOf(scheduler, [&]() { return session->sendText(c.text); }), c.expected);
        EXPECT_EQ(published.size(), before);
        EXPECT_EQ(session->state().status(), ConversationStatus::idle);
        EXPECT_TRUE(languageModel->requests.empty());
        // Puts back a complete configuration, since the store is shared by the cases and a
        // leftover gap would decide the next one.
        configure(UserConfiguration(EnglishDialect::us, q("us-female"), q("us-male"), q("uk-female"), q("uk-male"),
                                    test::learnerProfile()));
    }
}

TEST_F(ConversationSessionTest, AnUnloadedStoreOrMissingConfigurationFailsTheSend) {
    // This store lives in memory: loading yields an empty state and saving does nothing. That
    // makes the unloaded state and the missing configuration reachable one after the other.
    auto unloaded = ApplicationStateStore::create([]() { return makeReadyFuture(ApplicationState()); },
                                                  [](ApplicationState) { return makeReadyFuture(); });
    services.store = unloaded;
    auto session = open();
    EXPECT_EQ(outcomeOf(scheduler, [&]() { return session->sendText(q("Hi.")); }),
              q("fails StateError: Application data must load before conversation."));
    // Loading the store removes the first obstacle and uncovers the next for the same session. The
    // session looks at the store on each send rather than once when it opens.
    settle(scheduler, unloaded->load());
    EXPECT_EQ(outcomeOf(scheduler, [&]() { return session->sendText(q("Hi.")); }),
              q("fails StateError: User configuration is required for conversation."));
}

// ---------------------------------------------------------------------------------------------
// The boundary's outcomes.

TEST_F(ConversationSessionTest, BoundaryOutcomesBecomeTheirStatesAndDiagnostics) {
    // The cause code decides whether a failed repair is tried again. Without one the first attempt
    // is the last, while "invalid_json" leads to three attempts.
    const auto repairFailed = [](std::optional<QString> cause) {
        LanguageModelFailureFields fields;
        fields.causeCode = std::move(cause);
        return modelFailure("tutor_reply_repair_failed", fields);
    };
    LanguageModelFailureFields limitFields;
    // With a limit scope, the http_429 failure is an answer to the learner and not a fault. The
    // turn returns to idle with the draft restored, and nothing is written to the diagnostics.
    limitFields.dailyLimitScope = DailyLimitScope::device;
    // Each error stands for one attempt, and the diagnostics hold one event per attempt plus a
    // final one: three errors give four events. Automatic retries and canRetry are separate:
    // http_400 is attempted once, yet the learner may send it again.
    const struct {
        const char* name;
        std::vector<std::exception_ptr> errors;
        bool failingStore;
        QString lastStatus;
        std::optional<TutorReplyFailureClass> failureClass;
        bool canRetry;
        std::vector<QString> events;
    } cases[] = {
        {"policy answer", {std::make_exception_ptr(modelFailure("http_429", limitFields))}, false, q("idle"),
         std::nullopt, true, {}},
        {"recorder failed", {std::make_exception_ptr(modelFailure("worker_timeout"))}, true, q("failed"),
         TutorReplyFailureClass::dataPersistence, false, {}},
        {"exhausted",
         {std::make_exception_ptr(modelFailure("worker_timeout")), std::make_exception_ptr(modelFailure("worker_timeout")),
          std::make_exception_ptr(modelFailure("worker_timeout"))},
         false, q("failed"), TutorReplyFailureClass::timeout, true,
         {q("attemptFailed"), q("attemptFailed"), q("attemptFailed"), q("retriesExhausted")}},
        {"repair failed, not retryable", {std::make_exception_ptr(repairFailed(std::nullopt))}, false, q("failed"),
         TutorReplyFailureClass::productValidation, false, {q("attemptFailed"), q("retriesExhausted")}},
        {"repair failed, exhausted",
         {std::make_exception_ptr(repairFailed(q("invalid_json"))), std::make_exception_ptr(repairFailed(q("invalid_json"))),
          std::make_exception_ptr(repairFailed(q("invalid_json")))},
         false, q("failed"), TutorReplyFailureClass::productValidation, true,
         {q("attemptFailed"), q("attemptFailed"), q("attemptFailed"), q("retriesExhausted")}},
        {"http 400, not retryable", {std::make_exception_ptr(modelFailure("http_400"))}, false, q("failed"),
         TutorReplyFailureClass::http, true, {q("attemptFailed"), q("retriesExhausted")}},
        {"an error of another kind, exhausted",
         {std::make_exception_ptr(StateError(q("odd"))), std::make_exception_ptr(StateError(q("odd"))),
          std::make_exception_ptr(StateError(q("odd")))},
         false, q("failed"), TutorReplyFailureClass::transport, true,
         {q("attemptFailed"), q("attemptFailed"), q("attemptFailed"), q("retriesExhausted")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        published.clear();
        failureStore->diagnostics.clear();
        // When the failure of an attempt cannot be recorded, the turn ends at once as a data
        // persistence failure. It makes no second attempt, although worker_timeout is normally
        // retried.
        failureStore->failing = c.failingStore;
        for (const auto& error : c.errors) {
            languageModel->fail(error);
        }
        auto session = open();
        // The future completes even though the reply failed, because a failure at this boundary is
        // told through the published state. A preparation failure or a failed save makes the
        // future fail instead.
        EXPECT_EQ(outcomeOf(scheduler, [&]() { return session->sendText(q(" My message. ")); }), q("completes"));
        ASSERT_FALSE(published.empty());
        const std::vector<QString> expectedStatuses{q("sending"), q("waiting"), c.lastStatus};
        EXPECT_EQ(statuses(), expectedStatuses);
        const ConversationState& last = published.back();
        EXPECT_EQ(last.text(), q("My message."));
        EXPECT_EQ(failureClassOf(last), c.failureClass);
        EXPECT_EQ(last.canRetry(), c.canRetry);
        // The draft is restored just in the case that ends in idle. A failed state keeps the
        // message itself, for retrying or editing.
        EXPECT_EQ(last.restoreDraft(), c.lastStatus == q("idle"));
        EXPECT_EQ(failureStore->events(), c.events);
        if (!c.events.empty()) {
            const TutorReplyFailureDiagnostic& final = failureStore->diagnostics.back();
            EXPECT_EQ(final.conversationId, kTutor);
            // The final diagnostic counts the attempts made, which equals the number of scripted
            // errors.
            EXPECT_EQ(final.attempts, static_cast<int>(c.errors.size()));
            EXPECT_TRUE(final.requestId.startsWith(kTutor + QLatin1Char('-')));
        }
        EXPECT_TRUE(store->data()->conversationFor(kTutor).empty());
        // All scripted steps are used up. A leftover step would mean fewer attempts than expected
        // and would also answer the next case's request.
        EXPECT_TRUE(languageModel->steps.empty());
    }
}

// The repair instructions of failed attempts are gathered for the next attempt. The first failure
// brings one and the timeout brings none, so the second and third requests carry the same text
// with a single instruction.
TEST_F(ConversationSessionTest, RetriedAttemptsCarryEachRepairInstructionOnce) {
    auto session = open();
    LanguageModelFailureFields a;
    a.repairInstruction = q("Return the reply key.");
    LanguageModelFailureFields b;
    b.repairInstruction = q("Keep the reply under 80 words.");
    languageModel->fail(std::make_exception_ptr(modelFailure("invalid_tutor_reply", a)));
    languageModel->fail(std::make_exception_ptr(modelFailure("worker_timeout")));
    languageModel->reply(test::plainReply(q("Fine.")));
    settle(scheduler, session->sendText(q("Hi.")));
    ASSERT_EQ(languageModel->requests.size(), 3u);
    // There is nothing to repair before the first attempt, so it carries no instruction.
    EXPECT_FALSE(languageModel->requests[0].attemptInstruction);
    const QString once = q("Repair the next candidate using every instruction below. Do not mention these "
                           "instructions.\n- Return the reply key.");
    EXPECT_EQ(languageModel->requests[1].attemptInstruction, once);
    EXPECT_EQ(languageModel->requests[2].attemptInstruction, once);

    // Calls the gathering function directly with an error without an instruction and with a
    // repeated one. The instructions keep the order of their first appearance: a, b, with the
    // second a dropped.
    const std::vector<std::exception_ptr> errors{std::make_exception_ptr(modelFailure("x", a)),
                                                 std::make_exception_ptr(StateError(q("no instruction"))),
                                                 std::make_exception_ptr(modelFailure("y", b)),
                                                 std::make_exception_ptr(modelFailure("z", a))};
    EXPECT_EQ(repairPreamble(errors), once + q("\n- Keep the reply under 80 words."));
}

TEST_F(ConversationSessionTest, GuardsClearAFalseCorrectionAndWriteTheirJournals) {
    auto session = open();
    {
        test::ScriptedLanguageModel::Step step;
        // The corrected form is exactly what the learner is about to send, so there is nothing to
        // correct and the guard removes the correction before the turn is stored.
        step.reply = test::correctedReply(q("Nice!\n\nWhat next?"), q("I like tea."), CorrectionKind::grammar);
        // The step is built by hand to include the reply as it was before the question got its own
        // paragraph. The session writes that earlier text to the question journal.
        step.replyBeforeQuestionGuard = q("Nice! What next?");
        languageModel->steps.push_back(step);
    }
    settle(scheduler, session->sendText(q("I like tea.")));
    // The guard works before the commit, so neither the form nor the explanation of the false
    // correction reaches the store.
    const TutorReply& stored = store->data()->conversationFor(kTutor)[0].tutorReply();
    EXPECT_FALSE(stored.correctionEnglishForm());
    EXPECT_FALSE(stored.correctionExplanation());
    // Nothing but the reply is spoken: the correction is gone.
    EXPECT_EQ(synthesis->texts(), (QStringList{q("Nice!"), q("What next?")}));

    const QStringList correctionLines = journalLines(services.correctionGuardStore->path());
    // The size is asserted because the record is indexed next. The reason in it must say that the
    // two texts were identical.
    ASSERT_EQ(correctionLines.size(), 1);
    EXPECT_TRUE(correctionLines[0].contains(q("\"reason\":\"identical\""))) << correctionLines[0].toStdString();
    EXPECT_TRUE(correctionLines[0].contains(q("\"conversationId\":\"ambrose-tellwick\"")));
    const QStringList questionLines = journalLines(services.questionParagraphGuardStore->path());
    ASSERT_EQ(questionLines.size(), 1);
    EXPECT_TRUE(questionLines[0].contains(q("\"replyBefore\":\"Nice! What next?\"")));

    // A reply whose correction the guard kept, and one without a correction, write nothing more.
    languageModel->reply(test::correctedReply(q("Good."), q("I went home."), CorrectionKind::grammar));
    languageModel->reply(test::plainReply(q("Good.")));
    settle(scheduler, session->sendText(q("I go home.")));
    settle(scheduler, session->sendText(q("I went home.")));
    EXPECT_EQ(journalLines(services.correctionGuardStore->path()).size(), 1);
    EXPECT_EQ(journalLines(services.questionParagraphGuardStore->path()).size(), 1);
}

TEST_F(ConversationSessionTest, AGuardJournalThatCannotBeWrittenCostsTheTurnNothing) {
    // On Linux no folder can be created below /proc, so writing this journal fails for any user.
    // The turn must still complete, because the journal is only diagnostic.
    services.correctionGuardStore = std::make_shared<const FileTutorCorrectionGuardDiagnosticStore>(
        q("/proc/quorbel-no-such-folder/guard.jsonl"));
    auto session = open();
    languageModel->reply(test::correctedReply(q("Nice!"), q("I like tea."), CorrectionKind::grammar));
    settle(scheduler, session->sendText(q("I like tea.")));
    EXPECT_EQ(published.back().status(), ConversationStatus::completed);
}

// ---------------------------------------------------------------------------------------------
// Cancel and clear in every status.

class ConversationCancelTest : public ConversationSessionTest {
protected:
    // Drives a send into `status` and leaves it there; answers the send's future.
    Future<void> reach(ConversationSession& session, ConversationStatus status) {
        // Each case sets up one obstacle that stops the turn in the wanted status: a gate before
        // the send, a held reply, a slow save or a long utterance. It has to be in place before
        // sendText is called.
        switch (status) {
        case ConversationStatus::sending:
            beforeSendGate = std::make_shared<Promise<void>>();
            break;
        case ConversationStatus::waiting:
            heldReply = languageModel->hold();
            break;
        case ConversationStatus::saving:
            saveDelayMs = 500;
            languageModel->reply(test::plainReply(q("Saved reply.")));
            break;
        case ConversationStatus::speaking:
            synthesis->utteranceMs = 5000;
            languageModel->reply(test::plainReply(q("First paragraph.\n\nSecond paragraph.")));
            break;
        default:
            break;
        }
        Future<void> sent = session.sendText(q("Hello there."));
        sent.ignore();
        scheduler.flushMicrotasks();
        // One millisecond is far less than the 500 ms save and the 5000 ms utterance, so either is
        // still under way when the status is checked.
        scheduler.advance(1);
        EXPECT_EQ(session.state().status(), status);
        // Saves started later, such as that of a clear, run without the delay.
        saveDelayMs = 0;
        // The future is handed back so that a test can check how the interrupted send ends; a test
        // that does not care may drop it.
        return sent;
    }

    // Lets everything that is still pending end.
    void finishEverything() {
        // The promises are completed if the test set them up and they are still open; one that has
        // already been completed is left alone.
        if (beforeSendGate && !beforeSendGate->isCompleted()) {
            beforeSendGate->complete();
        }
        if (heldReply && !heldReply->isCompleted()) {
            // A reply that arrives after the turn was cancelled or cleared. The tests use it to
            // see that a late answer changes neither the states nor the stored turns.
            heldReply->complete(test::ScriptedLanguageModel::accepted(test::plainReply(q("Late reply."))));
        }
        scheduler.runUntilIdle();
    }

    // Set just by the waiting case. Tests that run several cases reset it between them, so that
    // finishEverything does not act on the promise of an earlier case.
    std::shared_ptr<Promise<AcceptedTutorReply>> heldReply;
};

TEST_F(ConversationCancelTest, CancelInEachStatusPublishesIdleAndNothingLater) {
    // What remains depends on how far the turn had come. Before the request there is neither turn
    // nor usage. While waiting, the late reply is dropped but its usage counts. From saving on,
    // the commit goes through, so the turn stays.
    const struct {
        ConversationStatus status;
        std::size_t turnsAfter;
        bool usageRecorded;
    } cases[] = {
        {ConversationStatus::sending, 0, false},
        {ConversationStatus::waiting, 0, true},
        {ConversationStatus::saving, 1, true},
        {ConversationStatus::speaking, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(conversationStatusName(c.status).toStdString());
        // The store is shared by the cases, so each starts with an empty conversation; otherwise
        // the turn of an earlier case would be counted in turnsAfter.
        settle(scheduler, store->clearConversation(kTutor, std::nullopt));
        published.clear();
        heldReply.reset();
        beforeSendGate.reset();
        auto session = open();
        Future<void> sent = reach(*session, c.status);
        const int stopsBefore = synthesis->stops;
        settle(scheduler, session->cancel());
        EXPECT_EQ(published.back().status(), ConversationStatus::idle);
        // A cancel by the learner does not put the text back into the composer, unlike the daily
        // limit answer, which also ends in idle.
        EXPECT_FALSE(published.back().restoreDraft());
        if (c.status == ConversationStatus::speaking) {
            // Cancelling while speaking must silence the synthesizer at once rather than let the
            // current utterance run out.
            EXPECT_GT(synthesis->stops, stopsBefore);
        }
        const std::size_t afterCancel = published.size();
        // The late reply, the slow save and the long utterance all come to their end here. None of
        // them may publish another state over the idle one.
        finishEverything();
        EXPECT_EQ(published.size(), afterCancel) << conversationStatusName(published.back().status()).toStdString();
        EXPECT_TRUE(sent.isCompleted());
        // A cancelled send is not an error for its caller: the future completes normally.
        EXPECT_FALSE(sent.error());
        EXPECT_EQ(store->data()->conversationFor(kTutor).size(), c.turnsAfter);
        const ConversationLedgerPtr ledger = store->data()->conversationLedgerFor(kTutor);
        // The ledger may be missing altogether, which counts as no usage, so the pointer is tested
        // first.
        EXPECT_EQ(ledger && !ledger->usageTotal().isEmpty(), c.usageRecorded);
        // Nothing was said after the cancel.
        for (const auto& utterance : synthesis->utterances) {
            EXPECT_NE(utterance.text, q("Second paragraph."));
        }
        // The session takes the next turn.
        languageModel->reply(test::plainReply(q("Next.")));
        settle(scheduler, session->sendText(q("Again.")));
        EXPECT_EQ(published.back().status(), ConversationStatus::completed);
    }
}

// Clearing goes further than cancelling. A reply that was being saved disappears too, and the
// usage of a late reply is not recorded, since the ledger it belonged to is gone.
TEST_F(ConversationCancelTest, ClearInEachStatusEmptiesTheConversationAndDropsTheTurnsUsage) {
    const ConversationStatus statusesToClear[] = {ConversationStatus::idle, ConversationStatus::sending,
                                                  ConversationStatus::waiting, ConversationStatus::saving,
                                                  ConversationStatus::speaking, ConversationStatus::completed};
    for (const ConversationStatus status : statusesToClear) {
        SCOPED_TRACE(conversationStatusName(status).toStdString());
        // Earlier exchanges make sure that there is something to clear even in the idle case.
        seedExchanges(2);
        published.clear();
        heldReply.reset();
        beforeSendGate.reset();
        auto session = open();
        if (status == ConversationStatus::completed) {
            languageModel->reply(test::plainReply(q("Done.")));
            settle(scheduler, session->sendText(q("Hi.")));
        } else if (status != ConversationStatus::idle) {
            reach(*session, status);
        }
        // The states of the interrupted turn differ from case to case, so just those published
        // from here on are compared. A clear gives saving and completed in every status.
        const std::size_t before = published.size();
        settle(scheduler, session->cancelAndClearConversation());
        const std::vector<QString> all = statuses();
        EXPECT_EQ(std::vector<QString>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
                  (std::vector<QString>{q("saving"), q("completed")}));
        EXPECT_TRUE(published.back().text().isEmpty());
        // The completed state of a clear carries neither text nor turn, which tells it apart from
        // the completed state of a reply.
        EXPECT_FALSE(published.back().turn());
        finishEverything();
        // The two states of the clear are the last ones, even after the late reply or the delayed
        // save has ended.
        EXPECT_EQ(published.size(), before + 2);
        EXPECT_TRUE(store->data()->conversationFor(kTutor).empty());
        // The ledger is absent rather than empty. Usage stored after the clear would have created
        // it again.
        EXPECT_FALSE(store->data()->conversationLedgerFor(kTutor));
        EXPECT_TRUE(fileHolds(*store->data()));
    }
}

TEST_F(ConversationCancelTest, CancelWhileTheBoundaryWaitsBetweenAttemptsEndsWithoutAFinalDiagnostic) {
    auto session = open();
    languageModel->fail(std::make_exception_ptr(modelFailure("worker_timeout")));
    languageModel->reply(test::plainReply(q("Never asked.")));
    Future<void> sent = session->sendText(q("Hello."));
    scheduler.flushMicrotasks();
    // After 100 ms the first attempt has failed and been recorded, and the second has not started.
    // The cancel therefore falls into the wait between the two.
    scheduler.advance(100);
    EXPECT_EQ(failureStore->events(), (std::vector<QString>{q("attemptFailed")}));
    settle(scheduler, session->cancel());
    settle(scheduler, sent);
    // The second scripted reply is never requested. There is no retriesExhausted event either,
    // because the learner ended the turn and not the retry limit.
    EXPECT_EQ(languageModel->requests.size(), 1u);
    EXPECT_EQ(failureStore->events(), (std::vector<QString>{q("attemptFailed")}));
    EXPECT_EQ(statuses(), (std::vector<QString>{q("sending"), q("waiting"), q("idle")}));
}

TEST_F(ConversationCancelTest, AFailedClearPublishesFailedAndCannotBeEdited) {
    seedExchanges(1);
    auto session = open();
    // The next save fails and later ones work again. The failed clear must leave the conversation
    // in the store as it was, here with its one exchange.
    failingSaves = 1;
    const Future<void> cleared = session->cancelAndClearConversation();
    EXPECT_EQ(test::failureOf(scheduler, cleared), q("FileSystemException: Cannot write to file"));
    EXPECT_EQ(statuses(), (std::vector<QString>{q("saving"), q("failed")}));
    EXPECT_TRUE(published.back().text().isEmpty());
    EXPECT_EQ(store->data()->conversationFor(kTutor).size(), 1u);
    // The failed state of a clear holds no learner message, so there is nothing to hand back for
    // editing although the status is failed.
    EXPECT_THROW(session->editFailedMessage(), StateError);
}

// ---------------------------------------------------------------------------------------------
// A failed reply, retried and edited.

TEST_F(ConversationSessionTest, AFailedReplyCanBeEditedOnceOrSentAgain) {
    auto session = open();
    // Three failures use up the three attempts of one send, so the turn ends as failed instead of
    // being rescued by a retry.
    for (int i = 0; i < 3; ++i) {
        languageModel->fail(std::make_exception_ptr(modelFailure("worker_transport")));
    }
    settle(scheduler, session->sendText(q("Where is the station?")));
    ASSERT_EQ(session->state().status(), ConversationStatus::failed);
    EXPECT_TRUE(session->state().canRetry());

    // Edit: the text goes back to the composer, once.
    EXPECT_EQ(session->editFailedMessage(), q("Where is the station?"));
    scheduler.runUntilIdle();
    EXPECT_EQ(published.back().status(), ConversationStatus::idle);
    try {
        session->editFailedMessage();
        ADD_FAILURE() << "edited twice";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), q("There is no failed learner message to edit."));
    }

    // Retry: the same text sent again is an ordinary turn.
    for (int i = 0; i < 3; ++i) {
        languageModel->fail(std::make_exception_ptr(modelFailure("worker_transport")));
    }
    settle(scheduler, session->sendText(q("Where is the station?")));
    // The reply is scripted after the failed send has settled. Added earlier, it would still come
    // after the three failures, but the send would not be seen to fail on its own.
    languageModel->reply(test::plainReply(q("Straight ahead.")));
    // There is no separate retry call: the text kept in the failed state is sent as a new message.
    // The failed sends stored nothing, so the conversation ends with one turn.
    settle(scheduler, session->sendText(session->state().text()));
    EXPECT_EQ(published.back().status(), ConversationStatus::completed);
    const ConversationTurns& turns = store->data()->conversationFor(kTutor);
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].userMessage(), q("Where is the station?"));
}

// ---------------------------------------------------------------------------------------------
// Interrupting a spoken reply, and the mend for a send that fails in preparation meanwhile.

TEST_F(ConversationSessionTest, ANewSendInterruptsTheSpokenReplyAndTheOlderTurnStaysQuiet) {
    auto session = open();
    // With utterances of five seconds, the first paragraph is still being spoken ten milliseconds
    // after the send.
    synthesis->utteranceMs = 5000;
    languageModel->reply(test::plainReply(q("One.\n\nTwo.\n\nThree.")));
    Future<void> first = session->sendText(q("First."));
    scheduler.flushMicrotasks();
    scheduler.advance(10);
    ASSERT_EQ(session->state().status(), ConversationStatus::speaking);

    languageModel->reply(test::plainReply(q("Answer.")));
    settle(scheduler, session->sendText(q("Second.")));
    settle(scheduler, first);
    // The list has a single completed, that of the second turn. The interrupted turn ends without
    // publishing anything, because its state would overwrite that of the turn that replaced it.
    EXPECT_EQ(statuses(), (std::vector<QString>{q("sending"), q("waiting"), q("saving"), q("speaking"), q("sending"),
                                                q("waiting"), q("saving"), q("speaking"), q("completed")}));
    EXPECT_EQ(synthesis->texts(), (QStringList{q("One."), q("Answer.")}));
    // The interrupted reply was committed before it was spoken, so the new exchange is the second
    // turn.
    EXPECT_EQ(published.back().turn()->id(), q("turn-2"));
}

TEST_F(ConversationSessionTest, ASendFailingInPreparationWhileSpeakingLeavesNoSpeakingStateBehind) {
    // Both sends are refused during preparation, but by then they have already interrupted the
    // spoken reply. Without a correction of the state, the session would keep saying speaking
    // although nothing is being spoken.
    const struct {
        const char* name;
        QString text;
        std::function<void()> arrange;
    } cases[] = {
        {"blank text", q("   "), [] {}},
        {"no voice", q("Hi."),
         [this] {
             // Saved without letting the spoken reply run on.
             store->saveConfiguration(UserConfiguration(EnglishDialect::us, q("us-female"), q(""), q("uk-female"),
                                                        q("uk-male"), test::learnerProfile()))
                 .ignore();
             scheduler.flushMicrotasks();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The voice case leaves a configuration without a US male voice, so each case begins with
        // a complete one.
        configure(UserConfiguration(EnglishDialect::us, q("us-female"), q("us-male"), q("uk-female"), q("uk-male"),
                                    test::learnerProfile()));
        published.clear();
        auto session = open();
        synthesis->utteranceMs = 5000;
        languageModel->reply(test::plainReply(q("One.\n\nTwo.")));
        Future<void> first = session->sendText(q("First."));
        first.ignore();
        scheduler.flushMicrotasks();
        scheduler.advance(10);
        ASSERT_EQ(session->state().status(), ConversationStatus::speaking);
        c.arrange();
        // Taken just before the failing send. The count must stay the same, so neither the second
        // paragraph nor anything of the refused message is spoken.
        const std::size_t spokenBefore = synthesis->utterances.size();

        const Future<void> failing = session->sendText(c.text);
        // Failure is the common type of both errors here, the one for blank text and the one for
        // the missing voice.
        EXPECT_THROW(settle(scheduler, failing), Failure);
        settle(scheduler, first);
        EXPECT_EQ(published.back().status(), ConversationStatus::idle);
        EXPECT_EQ(session->state().status(), ConversationStatus::idle);
        EXPECT_EQ(synthesis->utterances.size(), spokenBefore);
        // The first turn stays committed; the session takes a new send.
        EXPECT_FALSE(store->data()->conversationFor(kTutor).empty());
        configure(UserConfiguration(EnglishDialect::us, q("us-female"), q("us-male"), q("uk-female"), q("uk-male"),
                                    test::learnerProfile()));
        languageModel->reply(test::plainReply(q("Fine.")));
        settle(scheduler, session->sendText(q("Next.")));
        EXPECT_EQ(published.back().status(), ConversationStatus::completed);
        // The synthesizer is shared, so the length of an utterance goes back to one second for the
        // next case.
        synthesis->utteranceMs = 1000;
    }
}

TEST_F(ConversationSessionTest, APlaybackFailureKeepsTheTurnAndPublishesPlaybackFailed) {
    auto session = open();
    // The second paragraph fails in the synthesizer. It is still listed among the texts, because
    // it was handed over, while the third is never tried.
    synthesis->failing = q("Two.");
    languageModel->reply(test::plainReply(q("One.\n\nTwo.\n\nThree.")));
    const Future<void> sent = session->sendText(q("Hi."));
    EXPECT_EQ(test::failureOf(scheduler, sent), q("StateError: The synthesizer failed."));
    // A status of its own, apart from failed: the reply was received and stored, and just its
    // speech is missing. The same error is given to the caller and kept in the state.
    EXPECT_EQ(published.back().status(), ConversationStatus::playbackFailed);
    EXPECT_EQ(errorText(published.back().error()), q("StateError: The synthesizer failed."));
    EXPECT_EQ(synthesis->texts(), (QStringList{q("One."), q("Two.")}));
    EXPECT_EQ(store->data()->conversationFor(kTutor).size(), 1u);
}

// Listen pressed while the turn still speaks: during the reply, in the pause before its correction,
// or during the correction. The replay silences the rest of the turn; nothing of the turn comes
// after it, nothing stops it, and the turn completes.
TEST_F(ConversationSessionTest, AReplayDuringTheSequenceEndsItAndTheTurnStillCompletes) {
    auto session = open();
    // With utterances of one second, the second paragraph runs from 1550 to 2550 ms, the pause
    // before the correction from 4100 to 6100 and the title from 6100 to 7100. The moments 1600,
    // 5000 and 6500 fall inside them.
    const struct {
        const char* moment;
        std::int64_t atMs;
        QStringList spokenBefore;
    } cases[] = {
        {"the second paragraph", 1600, {q("One."), q("Two.")}},
        {"the pause before the correction", 5000, {q("One."), q("Two."), q("Three.")}},
        {"the correction's title", 6500,
         {q("One."), q("Two."), q("Three."), correctionTitleSpeech(CorrectionKind::grammar)}},
    };
    for (const auto& replayDuring : cases) {
        SCOPED_TRACE(replayDuring.moment);
        // One session and one synthesizer serve all cases, so the texts of the previous case are
        // removed first.
        synthesis->utterances.clear();
        languageModel->reply(test::correctedReply(q("One.\n\nTwo.\n\nThree."), q("I went."), CorrectionKind::grammar));
        Future<void> sent = session->sendText(q("I go."));
        scheduler.flushMicrotasks();
        scheduler.advance(replayDuring.atMs);
        Future<void> replayed = session->replayTutorText(q("Replayed."));
        // Lets the replay take over, including the stop that silences the turn, before the stops
        // are counted. Any later stop would cut off the replay.
        scheduler.flushMicrotasks();
        const int stopsAtReplay = synthesis->stops;
        settle(scheduler, sent);
        settle(scheduler, replayed);
        // Ten seconds are longer than anything left of the turn, so a paragraph or correction that
        // had wrongly survived would be spoken by now.
        scheduler.advance(10000);
        EXPECT_EQ(synthesis->texts(), replayDuring.spokenBefore + QStringList{q("Replayed.")});
        EXPECT_EQ(synthesis->stops, stopsAtReplay) << "the replay was stopped";
        EXPECT_EQ(published.back().status(), ConversationStatus::completed);
    }
}

// ---------------------------------------------------------------------------------------------
// Commits: training, the advertisement pause, the state file that cannot be written.

TEST_F(ConversationSessionTest, ATrainingTurnIsCommittedToItsTrainingConversationWithoutUsageOrDetection) {
    // Training starts from a stored turn that has a correction. This is the first turn of the
    // conversation, so its id is "turn-1".
    settle(scheduler, store->commitTutorReply(kTutor, q("I go home."),
                                              test::correctedReply(q("Ok."), q("I went home."), CorrectionKind::grammar),
                                              LearnerInputChannel::speech, ModelUsage::zero(), {}));
    // Three more exchanges bring the main conversation to the four turns that the last request
    // carries as background.
    seedExchanges(3);
    settle(scheduler, store->startOrResumeTraining(q("Let's practise: I went home."), q("turn-1"), kTutor));
    // A copy, because the commits below change what the store holds and the main conversation is
    // compared with its state from before the training.
    const ApplicationState before = *store->data();
    auto session = open(test::personaTutor(), q("turn-1"));
    EXPECT_EQ(session->openingUserMessage(), q("Let's practise: I went home."));
    // Five exchanges would start a dialect detection in the main conversation, so an empty
    // detector afterwards shows that training turns do not count for it.
    for (int i = 0; i < 5; ++i) {
        languageModel->reply(test::plainReply(q("Say it again.")));
        settle(scheduler, session->sendText(q("I went home. %1").arg(i)));
        EXPECT_EQ(published.back().status(), ConversationStatus::completed);
    }
    const ConversationTurns trainingTurns = session->history();
    ASSERT_EQ(trainingTurns.size(), 5u);
    EXPECT_EQ(trainingTurns[0].userMessage(), q("I went home. 0"));
    EXPECT_EQ(trainingTurns[0].inputChannel(), LearnerInputChannel::typed);
    EXPECT_EQ(store->data()->conversationFor(kTutor), before.conversationFor(kTutor));
    // Training turns do count as completed turns, but they change neither the main conversation
    // nor its recorded usage.
    EXPECT_EQ(store->data()->completedTurnCount(), before.completedTurnCount() + 5);
    EXPECT_EQ(store->data()->conversationLedgerFor(kTutor)->usageTotal(),
              before.conversationLedgerFor(kTutor)->usageTotal());
    EXPECT_TRUE(detector->requests.empty());
    // The request is a training one on the source turn, with the main conversation as background.
    const auto& context = std::get<TrainingConversationPromptContext>(languageModel->requests.back().promptContext);
    EXPECT_EQ(context.sourceTurn.id(), q("turn-1"));
    EXPECT_EQ(context.mainTurns.size(), 4u);
    // Five turns were sent, but the last request was built before its own turn existed, so it
    // carries the four before it.
    EXPECT_EQ(context.trainingTurns.size(), 4u);
    EXPECT_EQ(context.openingUserMessage, q("Let's practise: I went home."));
    EXPECT_TRUE(fileHolds(*store->data()));
}

TEST_F(ConversationSessionTest, EveryTenthCompletedTurnPausesForTheAdvertisementBeforeSpeaking) {
    // Eight stored exchanges make the sends below the ninth, tenth and eleventh, so the pause
    // falls on the second of them.
    seedExchanges(8);
    auto session = open();
    languageModel->reply(test::plainReply(q("Ninth.")));
    languageModel->reply(test::plainReply(q("Tenth.")));
    languageModel->reply(test::plainReply(q("Eleventh.")));
    settle(scheduler, session->sendText(q("9")));
    EXPECT_FALSE(published.back().showAdvertisement());
    settle(scheduler, session->sendText(q("10")));
    const ConversationState paused = published.back();
    // The tenth turn is committed and completes without going through its speech. The reply stays
    // unspoken until the advertisement is over.
    EXPECT_EQ(paused.status(), ConversationStatus::completed);
    EXPECT_TRUE(paused.showAdvertisement());
    EXPECT_EQ(paused.turn()->id(), q("turn-10"));
    EXPECT_EQ(synthesis->texts(), (QStringList{q("Ninth.")}));

    const std::size_t before = published.size();
    // Speaks the held reply of the turn that is already complete. No state is published for it, so
    // a listener cannot learn from the stream that it is being spoken.
    settle(scheduler, session->speakTurnAfterAdvertisement(paused.turn()->tutorReply()));
    EXPECT_EQ(synthesis->texts(), (QStringList{q("Ninth."), q("Tenth.")}));
    EXPECT_EQ(published.size(), before);
    EXPECT_TRUE(synthesis->marks.contains(q("advertisement_resume")));

    settle(scheduler, session->sendText(q("11")));
    EXPECT_FALSE(published.back().showAdvertisement());
    EXPECT_EQ(synthesis->texts().back(), q("Eleventh."));
}

TEST_F(ConversationSessionTest, AStateFileThatCannotBeWrittenFailsTheTurnAndLosesNothing) {
    // Two earlier exchanges show that a failed write costs nothing that was already stored.
    seedExchanges(2);
    const QByteArray fileBefore = fileBytes();
    auto session = open();
    languageModel->reply(test::plainReply(q("Lost?")));
    // Only the first save fails, which is the one that commits the reply. The usage saved
    // afterwards therefore reaches the file.
    failingSaves = 1;
    const Future<void> sent = session->sendText(q("Keep me."));
    // Unlike a failure at the model, a failed save also fails the future, while the failed state
    // and the diagnostic are published as well.
    EXPECT_EQ(test::failureOf(scheduler, sent), q("FileSystemException: Cannot write to file"));
    EXPECT_EQ(statuses(), (std::vector<QString>{q("sending"), q("waiting"), q("saving"), q("failed")}));
    EXPECT_EQ(published.back().text(), q("Keep me."));
    EXPECT_EQ(failureClassOf(published.back()), TutorReplyFailureClass::dataPersistence);
    // The learner may send the message again, in contrast to a failure of the diagnostics store,
    // which is also classed as data persistence.
    EXPECT_TRUE(published.back().canRetry());
    EXPECT_EQ(failureStore->events(), (std::vector<QString>{q("dataSaveFailed")}));
    // The commit was undone in memory too: the store shows the two earlier turns, not a third that
    // the file lacks.
    EXPECT_EQ(store->data()->conversationFor(kTutor).size(), 2u);
    // The earlier turns are intact in the file; the send's usage went in afterwards.
    const ApplicationState loaded = settle(scheduler, ApplicationStateStore::loadApplicationState(path));
    // The file is read by a fresh load and compared with the store, so a difference between memory
    // and disk would show.
    EXPECT_EQ(loaded.conversationFor(kTutor), store->data()->conversationFor(kTutor));
    EXPECT_NE(fileBytes(), QByteArray());
    EXPECT_FALSE(fileBefore.isEmpty());
    // The session is free: the edit and the retry work.
    EXPECT_EQ(session->editFailedMessage(), q("Keep me."));
    languageModel->reply(test::plainReply(q("Kept.")));
    settle(scheduler, session->sendText(q("Keep me.")));
    // Two earlier exchanges and the message that was finally kept. The failed attempt left no
    // duplicate.
    EXPECT_EQ(store->data()->conversationFor(kTutor).size(), 3u);
}

// ---------------------------------------------------------------------------------------------
// Background dialect detection.

TEST_F(ConversationSessionTest, EveryFifthExchangeStartsOneDetectionOverTheLastFive) {
    // Three exchanges and a dialect marker. The marker is no exchange: if it were counted, the
    // first send below would be the fifth and would start the detection too early.
    seedExchanges(3);
    settle(scheduler, store->recordDialectChange(EnglishDialect::uk, q("Now British English."), kTutor));
    auto session = open();
    languageModel->reply(test::plainReply(q("Fourth.")));
    languageModel->reply(test::plainReply(q("Fifth.")));
    languageModel->reply(test::plainReply(q("Sixth.")));
    settle(scheduler, session->sendText(q("My fourth.")));
    EXPECT_TRUE(detector->requests.empty());
    settle(scheduler, session->sendText(q("My fifth."), LearnerInputChannel::speech));
    ASSERT_EQ(detector->requests.size(), 1u);
    const DialectDetectionRequest& request = detector->requests[0];
    // The detection is asked about the dialect in force now, the one set by the change above.
    EXPECT_EQ(request.dialect, EnglishDialect::uk);
    // The request holds the learner's side of the last five exchanges, oldest first, with the
    // marker left out.
    EXPECT_EQ(request.learnerTexts(), (QStringList{q("Earlier message 1."), q("Earlier message 2."),
                                                   q("Earlier message 3."), q("My fourth."), q("My fifth.")}));
    // The channel of each message travels along: the earlier exchanges and the fifth were spoken,
    // the fourth was typed.
    EXPECT_EQ(request.messages[0].channel, LearnerInputChannel::speech);
    EXPECT_EQ(request.messages[3].channel, LearnerInputChannel::typed);
    EXPECT_EQ(request.messages[4].channel, LearnerInputChannel::speech);
    settle(scheduler, session->sendText(q("My sixth.")));
    // The sixth exchange starts nothing new; detection comes with every fifth exchange, not with
    // each one after the fifth.
    EXPECT_EQ(detector->requests.size(), 1u);
    // Its usage went to the ledger under the fifth exchange.
    const ConversationLedgerPtr ledger = store->data()->conversationLedgerFor(kTutor);
    // Three sends at the same price plus the detection. The exchanges that were put into the store
    // beforehand add no usage.
    EXPECT_EQ(ledger->usageTotal(), ModelUsage(100, 900, 50, 0.001, 0) + ModelUsage(100, 900, 50, 0.001, 0) +
                                        ModelUsage(100, 900, 50, 0.001, 0) + detector->usage);
}

TEST_F(ConversationSessionTest, NoDetectionWhileTheDailyLimitBlocks) {
    seedExchanges(4);
    auto session = open();
    // The held reply leaves the turn waiting, so the limit can be reached after the send has
    // passed its own check.
    auto held = languageModel->hold();
    Future<void> sent = session->sendText(q("My fifth."));
    scheduler.flushMicrotasks();
    ASSERT_EQ(session->state().status(), ConversationStatus::waiting);
    daily->limitReached(DailyLimitScope::service);
    held->complete(test::ScriptedLanguageModel::accepted(test::plainReply(q("Fifth."))));
    settle(scheduler, sent);
    // A turn that was already under way is still committed as the fifth. Only the background
    // request that would follow it is left out.
    EXPECT_EQ(store->data()->conversationFor(kTutor).size(), 5u);
    EXPECT_TRUE(detector->requests.empty());
}

TEST_F(ConversationSessionTest, ADetectionOutlivesItsSessionButNotAClear) {
    seedExchanges(4);
    auto session = open();
    // The open promise keeps the detection running after the turn has completed, so the session
    // can be disposed while the detection is still out.
    detector->pending = std::make_shared<Promise<DialectDetectionResult>>();
    languageModel->reply(test::plainReply(q("Fifth.")));
    settle(scheduler, session->sendText(q("My fifth.")));
    ASSERT_EQ(detector->requests.size(), 1u);
    settle(scheduler, session->dispose());
    // Taken after the disposal and before the detection ends, so the difference below is the usage
    // of the detection alone.
    const ModelUsage before = store->data()->conversationLedgerFor(kTutor)->usageTotal();
    // The detection ends as a failure after three attempts, and the number appears again in the
    // diagnostic. A failed detection has still used the model, so its usage counts.
    detector->pending->complete(DialectDetectionFailed(modelFailure("worker_timeout"), 3));
    scheduler.runUntilIdle();
    // After the session ended: the usage and the failure are still recorded.
    EXPECT_EQ(store->data()->conversationLedgerFor(kTutor)->usageTotal(), before + detector->usage);
    ASSERT_EQ(failureStore->diagnostics.size(), 1u);
    EXPECT_EQ(failureStore->diagnostics[0].event, TutorReplyFailureEvent::retriesExhausted);
    EXPECT_EQ(failureStore->diagnostics[0].attempts, 3);

    // A detection whose conversation was cleared meanwhile stores no usage.
    seedExchanges(4);
    // A second session is needed because the first one is disposed and refuses new sends.
    auto second = open();
    detector->pending = std::make_shared<Promise<DialectDetectionResult>>();
    languageModel->reply(test::plainReply(q("Fifth again.")));
    settle(scheduler, second->sendText(q("My fifth again.")));
    ASSERT_EQ(detector->requests.size(), 2u);
    settle(scheduler, second->cancelAndClearConversation());
    detector->pending->complete(DialectDetectionSucceeded({}));
    scheduler.runUntilIdle();
    // The clear removed the ledger. Adding usage now would create a ledger for an empty
    // conversation, so the late result is discarded.
    EXPECT_FALSE(store->data()->conversationLedgerFor(kTutor));
}

// ---------------------------------------------------------------------------------------------
// The history window against the request budget.

TEST_F(ConversationSessionTest, TheWindowDropsTheOldestExchangesThatDoNotFitTheBudget) {
    // A frame of 300,000 characters and twenty exchanges of 5,000: the stored window (all twenty,
    // under the jump limits) does not fit; the search starts at the kept window (the newest six)
    // and settles on the newest three, the most that fit.
    languageModel->frameCharacters = 300000;
    // Each exchange has 2,500 characters on either side, which makes the 5,000 mentioned above.
    // The turns get the indexes 0 to 19.
    for (int i = 0; i < 20; ++i) {
        settle(scheduler, store->commitTutorReply(kTutor, QString(2500, QLatin1Char('m')),
                                                  test::plainReply(QString(2500, QLatin1Char('r'))),
                                                  LearnerInputChannel::typed, ModelUsage::zero(), {}));
    }
    auto session = open();
    languageModel->reply(test::plainReply(q("Fine.")));
    languageModel->reply(test::plainReply(q("Fine.")));
    settle(scheduler, session->sendText(q("Hi.")));
    const auto& context = std::get<MainConversationPromptContext>(languageModel->requests[0].promptContext);
    // Index 17 leaves the turns 17, 18 and 19, which is 15,000 characters on top of the frame of
    // 300,000.
    EXPECT_EQ(context.historyWindowStart, 17);
    EXPECT_LE(languageModel->measureTutorReplyRequest(languageModel->requests[0]).characters,
              kTutorReplyRequestCharacterBudget);
    // The start is stored in the ledger with the turn, so the next send can begin from the window
    // that was used and not from the whole conversation.
    EXPECT_EQ(store->data()->conversationLedgerFor(kTutor)->historyWindowStart(), 17);

    // When not even the newest exchange fits, no history is sent.
    languageModel->frameCharacters = 319995;
    settle(scheduler, session->sendText(q("Hi.")));
    const auto& empty = std::get<MainConversationPromptContext>(languageModel->requests[1].promptContext);
    // The first send added a turn, so there are 21 with the indexes 0 to 20. A start of 21 lies
    // just past the last one and means an empty window.
    EXPECT_EQ(empty.historyWindowStart, 21);

    // A window that fits is measured once.
    languageModel->frameCharacters = 1000;
    settle(scheduler, store->clearConversation(kTutor, std::nullopt));
    seedExchanges(5);
    // The counter also includes the measurements of the two sends above, so it starts again at
    // zero.
    languageModel->measurements = 0;
    languageModel->reply(test::plainReply(q("Fine.")));
    settle(scheduler, session->sendText(q("Hi.")));
    EXPECT_EQ(languageModel->measurements, 1);
}

TEST_F(ConversationSessionTest, ATrainingConversationAlwaysSendsItsNewestExchange) {
    // Both the main turn and the training turn below are larger than the space left in a request.
    // The main turns serve as background and can all be dropped, but the newest training exchange
    // is sent even when it is too large.
    settle(scheduler, store->commitTutorReply(kTutor, QString(300000, QLatin1Char('m')),
                                              test::correctedReply(q("Ok."), q("I went."), CorrectionKind::grammar),
                                              LearnerInputChannel::typed, ModelUsage::zero(), {}));
    settle(scheduler, store->startOrResumeTraining(q("Practise."), q("turn-1"), kTutor));
    settle(scheduler, store->commitTrainingTutorReply(q("turn-1"), kTutor, test::plainReply(QString(400000, QLatin1Char('r'))),
                                                      q("Huge.")));
    auto session = open(test::personaTutor(), q("turn-1"));
    languageModel->reply(test::plainReply(q("Fine.")));
    settle(scheduler, session->sendText(q("Hi.")));
    const auto& context = std::get<TrainingConversationPromptContext>(languageModel->requests[0].promptContext);
    EXPECT_TRUE(context.mainTurns.empty());
    ASSERT_EQ(context.trainingTurns.size(), 1u);
    EXPECT_EQ(context.trainingTurns[0].userMessage(), q("Huge."));
}

// ---------------------------------------------------------------------------------------------
// Lifecycle: the first entry's activity, disposal.

TEST_F(ConversationSessionTest, TheFirstSendOfAFreshConversationDrawsTheTutorsActivity) {
    const Tutor base = test::personaTutor();
    // The same tutor with one activity added. The id is unchanged, so it uses the same
    // conversation, and a single activity makes the random draw predictable.
    const Tutor withActivity(base.id(), base.displayName(), base.englishName(), base.voiceGender(),
                             base.personaInstruction(), base.greeting(), {}, {q("I was mending a boat.")});
    auto session = open(withActivity);
    languageModel->reply(test::plainReply(q("Hello!")));
    settle(scheduler, session->sendText(q("Hi.")));
    // The drawn activity is stored and also goes into the request of the same send, so the first
    // reply can already refer to it.
    EXPECT_EQ(store->data()->preConversationActivityFor(kTutor), q("I was mending a boat."));
    const auto& context = std::get<MainConversationPromptContext>(languageModel->requests[0].promptContext);
    EXPECT_EQ(context.preConversationActivity, q("I was mending a boat."));

    // A clear draws again; a tutor without activities leaves none.
    settle(scheduler, session->cancelAndClearConversation());
    EXPECT_EQ(store->data()->preConversationActivityFor(kTutor), q("I was mending a boat."));
    auto plain = open();
    // This session's tutor has no activities, so its clear removes the stored one instead of
    // leaving the text of the earlier draw.
    settle(scheduler, plain->cancelAndClearConversation());
    EXPECT_FALSE(store->data()->preConversationActivityFor(kTutor));
}

TEST_F(ConversationSessionTest, ADisposedSessionRefusesEveryCallAndClosesItsStates) {
    auto session = open();
    bool closed = false;
    std::vector<ConversationStatus> seen;
    // The listener's third callback reports the end of the stream. It must come after the disposed
    // state, which is the last state delivered.
    session->states().listen([&](const ConversationState& state) { seen.push_back(state.status()); }, {},
                             [&]() { closed = true; });
    settle(scheduler, session->dispose());
    // A second disposal completes quietly and publishes no second disposed state.
    settle(scheduler, session->dispose());
    EXPECT_EQ(seen, (std::vector<ConversationStatus>{ConversationStatus::disposed}));
    EXPECT_TRUE(closed);

    const QString disposed = q("StateError: Conversation flow is disposed.");
    // sendText throws from the call itself, while the four calls below report the same error
    // through their futures. A caller has to be ready for both.
    EXPECT_EQ(outcomeOf(scheduler, [&]() { return session->sendText(q("Hi.")); }), q("throws ") + disposed);
    EXPECT_EQ(outcomeOf(scheduler, [&]() { return session->cancel(); }), q("fails ") + disposed);
    EXPECT_EQ(outcomeOf(scheduler, [&]() { return session->cancelAndClearConversation(); }), q("fails ") + disposed);
    EXPECT_EQ(outcomeOf(scheduler, [&]() { return session->replayTutorText(q("Hi.")); }), q("fails ") + disposed);
    EXPECT_EQ(outcomeOf(scheduler, [&]() { return session->speakTrainingOpening(); }), q("fails ") + disposed);
    EXPECT_THROW(session->editFailedMessage(), StateError);
    // Marking a moment for latency is still accepted after the disposal and passed on to the
    // synthesizer, because it does not touch the turn.
    session->markSpeechLatency(q("replay_pressed"));
    EXPECT_TRUE(synthesis->marks.contains(q("replay_pressed")));
    EXPECT_EQ(session->state().status(), ConversationStatus::disposed);
}

TEST_F(ConversationSessionTest, DisposingDuringATurnStopsItWithoutLosingTheCommittedReply) {
    auto session = open();
    synthesis->utteranceMs = 5000;
    languageModel->reply(test::plainReply(q("One.\n\nTwo.")));
    Future<void> sent = session->sendText(q("Hi."));
    scheduler.flushMicrotasks();
    scheduler.advance(10);
    // The reply was saved before speaking began, so the disposal comes when the turn is already in
    // the store.
    ASSERT_EQ(session->state().status(), ConversationStatus::speaking);
    settle(scheduler, session->dispose());
    settle(scheduler, sent);
    EXPECT_EQ(published.back().status(), ConversationStatus::disposed);
    // The second paragraph is never started, and the disposed state stays the last one published
    // although the send's future still completes.
    EXPECT_EQ(synthesis->texts(), (QStringList{q("One.")}));
    EXPECT_EQ(store->data()->conversationFor(kTutor).size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Speaking operations outside a turn.

TEST_F(ConversationSessionTest, GreetingOpeningAndReplaysSpeakInTheTutorsVoice) {
    auto session = open();
    // The blank entry in the middle is skipped instead of being spoken as a silent utterance. The
    // corrected form below is trimmed before it is spoken.
    settle(scheduler, session->speakFreshGreetingPlan({q("Ahoy!"), q(" "), q("How are you?")}));
    settle(scheduler, session->replayTutorTexts({q("Again.")}));
    settle(scheduler, session->replayCorrection(q(" I went. "), CorrectionKind::natural));
    EXPECT_EQ(synthesis->texts(), (QStringList{q("Ahoy!"), q("How are you?"), q("Again."),
                                               correctionTitleSpeech(CorrectionKind::natural),
                                               correctionFormSpeech(q("I went."))}));
    EXPECT_TRUE(synthesis->marks.contains(q("greeting_play_begin")));
    // The tutor is male: the US male voice speaks.
    for (const auto& utterance : synthesis->utterances) {
        EXPECT_EQ(utterance.voiceId, q("us-male"));
    }
    // Training opening: only for a training conversation without turns.
    settle(scheduler, session->speakTrainingOpening());
    // Still five utterances: in a main conversation the call completes without speaking and
    // without an error.
    EXPECT_EQ(synthesis->utterances.size(), 5u);

    // The US male voice is missing while the UK one is set. A replay fails with the same message
    // as a send instead of changing the dialect.
    configure(UserConfiguration(EnglishDialect::us, q("us-female"), std::nullopt, q("uk-female"), q("uk-male"),
                                test::learnerProfile()));
    EXPECT_EQ(outcomeOf(scheduler, [&]() { return session->replayTutorText(q("Hi.")); }),
              q("fails StateError: The tutor voice is not configured for this dialect."));
}

TEST_F(ConversationSessionTest, TheTrainingOpeningIsSpokenOnlyBeforeTheFirstTrainingTurn) {
    settle(scheduler, store->commitTutorReply(kTutor, q("I go."),
                                              test::correctedReply(q("Ok."), q("I went."), CorrectionKind::grammar),
                                              LearnerInputChannel::typed, ModelUsage::zero(), {}));
    // The opening text has spaces around it, which are removed before it is spoken.
    settle(scheduler, store->startOrResumeTraining(q("  Let's practise.  "), q("turn-1"), kTutor));
    auto session = open(test::personaTutor(), q("turn-1"));
    settle(scheduler, session->speakTrainingOpening());
    EXPECT_EQ(synthesis->texts(), (QStringList{q("Let's practise.")}));
    languageModel->reply(test::plainReply(q("Good.")));
    settle(scheduler, session->sendText(q("I went.")));
    // The training conversation now has a turn, so this call speaks nothing. Otherwise returning
    // to a training that had already begun would repeat its opening.
    settle(scheduler, session->speakTrainingOpening());
    EXPECT_EQ(synthesis->texts(), (QStringList{q("Let's practise."), q("Good.")}));
}

}  // namespace
}  // namespace quorbel
