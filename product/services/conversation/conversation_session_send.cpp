// One learner message to the tutor: the checks, the history window that keeps the request within
// the worker's budget, the sending and waiting states, and the attempts run through the session's
// retry boundary with the repair preamble and the reply guards.
#include "product/services/conversation/conversation_session.h"

#include "foundation/errors/errors.h"
#include "foundation/text/text.h"
#include "product/language_model/learner_message_limit.h"
#include "product/language_model/model_usage_collector.h"
#include "product/language_model/tutor_prompt/history_window.h"
#include "product/language_model/tutor_prompt/tutor_free_prompt.h"
#include "product/language_model/tutor_reply/correction_guard.h"
#include "product/services/conversation/conversation_request_budget.h"
#include "product/services/conversation/conversation_send_run.h"
#include "product/services/daily_usage_limit.h"
#include "product/services/diagnostics/llm_attempt_recorders.h"
#include "product/services/diagnostics/llm_diagnostic_scope.h"
#include "product/services/diagnostics/tutor_reply_failure_diagnostics.h"
#include "product/services/diagnostics/tutor_reply_guard_diagnostic_stores.h"
#include "product/services/speech/speech_output_service.h"
#include "product/state/application_state_store.h"

namespace quorbel {

namespace {

// Names the verdict for the guard journal. The keep verdict has no name and gives an empty string;
// attempt asks for a name only when the verdict is something else. There is no default label, so a
// compiler that checks enum switches can point at a new verdict left out here.
QString guardReasonOf(TutorCorrectionGuardVerdict verdict) {
    switch (verdict) {
    case TutorCorrectionGuardVerdict::identical:
        return QStringLiteral("identical");
    case TutorCorrectionGuardVerdict::sameWords:
        return QStringLiteral("same_words");
    case TutorCorrectionGuardVerdict::multiSentence:
        return QStringLiteral("multi_sentence");
    case TutorCorrectionGuardVerdict::keep:
        break;
    }
    return QString();
}

}  // namespace

// The length is measured on the text as typed, before any trimming. Too long a message and a
// used-up day come back as failed futures, but this is no coroutine, so an exception from
// requireReadyForNewOperation leaves the call directly. Callers have to expect both forms.
Future<void> ConversationSession::sendText(QString text, LearnerInputChannel channel) {
    if (learnerMessageTooLong(text)) {
        return makeFailedFuture<void>(std::make_exception_ptr(LearnerMessageTooLongException(learnerMessageLength(text))));
    }
    requireReadyForNewOperation();
    if (services_.dailyUsageLimit->view().isBlocked()) {
        return makeFailedFuture<void>(std::make_exception_ptr(DailyLimitBlockedException()));
    }
    // Only a reply that is being spoken and still has an active operation asks beginOperation to
    // replace it; in any other state the flag is false. It is read here because the status changes
    // once the operation runs.
    const bool replaceAcceptedPlayback = state_.status() == ConversationStatus::speaking && activeOperation_;
    auto self = shared_from_this();
    return beginOperation(
        [self, text = std::move(text), channel]() { return self->runSendOperation(text, channel); },
        replaceAcceptedPlayback);
}

Future<void> ConversationSession::runSendOperation(QString text, LearnerInputChannel channel) {
    // The operation number is the one already in force, while the send number is raised. With
    // sendGeneration_ at 4 this run takes 5, and a reply still being spoken under 4 stops counting
    // as the current send.
    const Generations generations{operationGeneration_, ++sendGeneration_};
    if (onLearnerSend_) {
        try {
            onLearnerSend_();
        } catch (...) {
            // The screen's listener has no say in the send.
        }
    }
    // Started now, awaited once the sending state is out.
    Future<void> speechStopped = services_.speechOutput->stopAndClear();
    // sendWithUsage can throw before it reaches its await on this future, for example on blank
    // text, so the future may end without anyone reading its result.
    speechStopped.ignore();
    return send(std::move(text), generations, channel, std::move(speechStopped));
}

Future<void> ConversationSession::send(QString text, Generations generations, LearnerInputChannel channel,
                                       Future<void> speechStopped) {
    // The coroutine frame holds only a bare this pointer, so self keeps the session alive across
    // the awaits.
    auto self = shared_from_this();
    // The run carries everything about this one turn. It is shared because the attempt and
    // recorder callbacks hold it as well as this frame, and because settling a failure needs the
    // text and generations gathered so far.
    auto run = std::make_shared<SendRun>();
    run->rawText = std::move(text);
    run->generations = generations;
    run->channel = channel;
    // One collector serves the whole send: each attempt runs its request under it, so the total
    // covers retries too.
    run->collector = std::make_shared<ModelUsageCollector>();
    const std::uint64_t clearGeneration = clearGeneration_;

    // The exception is kept and not handled in the catch block, because C++ forbids co_await
    // inside a handler and the usage still has to be recorded before the failure goes on to the
    // caller.
    std::exception_ptr failure;
    try {
        Future<void> sent = sendWithUsage(run, std::move(speechStopped));
        co_await sent;
    } catch (...) {
        failure = std::current_exception();
    }
    // The visible state is settled before the usage is stored, so the learner does not wait for
    // the store to get the draft back.
    if (failure) {
        settleAfterFailedSend(*run);
    }
    // A committed turn carried its usage into the store with it; after a clear the usage is dropped.
    if (!run->committed && clearGeneration == clearGeneration_) {
        Future<void> recorded = recordUsage(run->collector->total());
        co_await recorded;
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Brings the state back from wherever the failure left it. The speaking case is a failure before
// the sending state went out, such as blank text or a missing profile, when runSendOperation had
// already stopped the voice. Any other status than the three named is left as it stands.
void ConversationSession::settleAfterFailedSend(const SendRun& run) {
    // A newer send or a newer operation owns the state by now, and publishing here would overwrite
    // it.
    if (!isCurrentSend(run.generations)) {
        return;
    }
    switch (state_.status()) {
    case ConversationStatus::speaking:
        // The failed send stopped the previous reply, whose own turn no longer publishes (it is not
        // the current send any more): nothing is spoken now.
        publish(ConversationState());
        break;
    case ConversationStatus::sending:
    case ConversationStatus::waiting:
        // A failure between the sending state and the boundary's answer: the turn went nowhere, so
        // its text goes back into the composer.
        publish(ConversationState::restoredDraft(run.text));
        break;
    default:
        break;
    }
}

// Everything that can be refused is worked out before the sending state is published. After that
// come the two waits, the waiting state, the attempts and finishTurn. A throw before the sending
// state therefore leaves no draft to restore, and one after it does.
Future<void> ConversationSession::sendWithUsage(std::shared_ptr<SendRun> run, Future<void> speechStopped) {
    auto self = shared_from_this();
    run->text = trim(run->rawText);
    if (run->text.isEmpty()) {
        throw ArgumentError(QStringLiteral("text"), QStringLiteral("must not be empty"), run->rawText);
    }
    // Only a main conversation with no activity line and no exchanges gets its entry here. This
    // has to come before the snapshot below, or the new activity would be missing from the prompt
    // of the first message.
    if (!context_.isTraining()) {
        const auto data = requiredData();
        if (!data->preConversationActivityFor(tutor_.id()) && exchangeCount(data->conversationFor(tutor_.id())) == 0) {
            try {
                Future<void> entered = startNewConversationEntry();
                co_await entered;
            } catch (...) {
                // A conversation without its activity line is still a conversation.
            }
        }
    }
    // The history, ledger, greeting and activity for this turn are read from this one snapshot, so
    // the window is measured on the same data that the attempts send.
    run->snapshot = requiredData();
    run->activity = run->snapshot->preConversationActivityFor(tutor_.id());
    const UserConfiguration configuration = requiredConfiguration();
    if (!configuration.userProfile()) {
        throw StateError(QStringLiteral("A complete user profile is required for conversation."));
    }
    // Profile and dialect must be in the run before either prepare method is called: withinBudget
    // builds a full request from them and dereferences the profile unchecked.
    run->profile = *configuration.userProfile();
    run->dialect = configuration.currentEnglishDialect();
    run->voiceId = requiredTutorVoice();
    if (context_.isTraining()) {
        prepareTrainingWindows(*run);
    } else {
        prepareMainWindow(*run);
    }
    run->conversationId = context_.conversationId();
    // One id covers the whole turn. It names the operation for the boundary and ties together the
    // failure and guard journal entries of all its attempts.
    run->requestId = nextReplyRequestId();
    run->startedMicros = nowMicros();

    publish(ConversationState::withStatus(ConversationStatus::sending, run->text));
    Future<void> drawn = beforeSend_();
    co_await drawn;
    co_await speechStopped;
    // Another operation may have taken over during the two waits. Returning without an exception
    // keeps settleAfterFailedSend out of it, so the state stays with the newer operation.
    if (!isCurrentOperation(run->generations.operation)) {
        co_return;
    }
    publish(ConversationState::withStatus(ConversationStatus::waiting, run->text));
    run->evidence.reset();

    LlmOperationOptions options;
    options.operationId = run->requestId;
    const std::uint64_t operationGeneration = run->generations.operation;
    options.shouldContinue = [self, operationGeneration]() { return self->isCurrentOperation(operationGeneration); };
    // The limit is read anew on each call, so a day that fills up between two attempts is noticed,
    // although sendText found it open.
    options.policyBlocked = [self]() { return self->services_.dailyUsageLimit->view().isBlocked(); };
    auto recorder = std::make_shared<FunctionAttemptRecorder>([self, run](const LlmAttemptRecord& record) {
        return self->recordFailure(TutorReplyFailureDiagnostics::attempt(record, run->conversationId, run->requestId));
    });
    // The run is shared by the attempts, so a retry sends the same text and the same windows; what
    // changes is the repair preamble made from the context's earlier errors.
    LlmOperationBoundary::Operation<TutorReply> operation = [self, run](const LlmAttemptContext& context) {
        return self->attempt(run, context);
    };
    // The inner lambda moves operation and options out of this frame, so it can be called once
    // only.
    Future<LlmOperationState<TutorReply>> outcome = LlmDiagnosticScope::run(run->conversationId, [&]() {
        return boundary_.run<TutorReply>(std::move(operation), QStringLiteral("tutor_reply"), recorder,
                                         std::move(options));
    });
    LlmOperationState<TutorReply> answered = co_await outcome;
    Future<void> finished = finishTurn(run, std::move(answered));
    co_await finished;
}

// Builds a real request and lets the language model service measure it, so the estimate follows
// the actual prompt layout. Both limits are inclusive, and exceeding either one is enough to fail.
bool ConversationSession::withinBudget(const SendRun& run, TutorConversationPromptContext context) const {
    const TutorReplyRequest request(tutor_, run.dialect, *run.profile, run.text, std::move(context));
    const TutorReplyRequestSize size = services_.languageModel->measureTutorReplyRequest(request);
    return size.characters <= kTutorReplyRequestCharacterBudget && size.messages <= kTutorReplyRequestMessageBudget;
}

void ConversationSession::prepareMainWindow(SendRun& run) const {
    run.exchanges = exchangesOf(run.snapshot->conversationFor(tutor_.id()));
    const ConversationLedgerPtr ledger = run.snapshot->conversationLedgerFor(tutor_.id());
    const double charactersPerToken = charactersPerTokenOf(ledger.get());
    // Without a ledger the stored start is 0, the beginning of the history.
    const qint64 storedStart = ledger ? ledger->historyWindowStart() : 0;
    const HistoryWindow window = resolveHistoryWindow(run.exchanges.items(), storedStart,
                                                      TutorFreePrompt::appliesTo(tutor_.id()), charactersPerToken);
    run.greeting = tutor_.greetingAt(run.snapshot->greetingIndexFor(tutor_.id()));
    // The lambda reads the run by reference, so exchanges, activity and greeting must be filled in
    // before its first call. The main prompt gets the whole list plus a start index, not a cut
    // list.
    const auto contextFrom = [&run](qint64 start) {
        return TutorConversationPromptContext(
            MainConversationPromptContext(run.activity, run.exchanges, start, run.greeting));
    };
    // Set before the check, so the early return leaves the resolved start in place.
    run.windowStart = window.start;
    if (withinBudget(run, contextFrom(window.start))) {
        return;
    }
    const qint64 count = static_cast<qint64>(run.exchanges.size());
    // The search never goes back before the resolved window. With 12 exchanges, a start of 3 and a
    // keptStart of 8, it looks from 8 to 12, where 12 stands for no history at all.
    run.windowStart = smallestFittingStart(std::max(window.start, window.keptStart), count, [&](qint64 start) {
        return withinBudget(run, contextFrom(start));
    });
}

// Two histories share one budget, and the main conversation gives way first. The training
// exchanges are shortened only when no main exchange fits beside them. The source turn is sent in
// either case, as the prompt is built around it.
void ConversationSession::prepareTrainingWindows(SendRun& run) const {
    const QString& sourceTurnId = *context_.sourceTurnId();
    const ConversationTurns& mainTurns = run.snapshot->conversationFor(tutor_.id());
    run.mainExchanges = exchangesOf(mainTurns);
    const std::optional<TrainingConversation> training = run.snapshot->trainingForSource(tutor_.id(), sourceTurnId);
    // A training conversation that has not been stored yet starts with no exchanges and no opening
    // message.
    run.exchanges = training ? exchangesOf(training->turns()) : ConversationTurns();
    run.openingUserMessage = training ? training->openingUserMessage() : std::nullopt;
    for (const ConversationTurn& turn : mainTurns) {
        if (turn.id() == sourceTurnId) {
            run.sourceTurn = turn;
            break;
        }
    }
    if (!run.sourceTurn) {
        throw StateError(QStringLiteral("The turn this training conversation practises is no longer in the conversation."));
    }
    const auto contextOf = [&run](ConversationTurns mainWindow, ConversationTurns trainingWindow) {
        return TutorConversationPromptContext(TrainingConversationPromptContext(
            std::move(mainWindow), std::move(trainingWindow), *run.sourceTurn, run.openingUserMessage));
    };
    const qint64 mainCount = static_cast<qint64>(run.mainExchanges.size());
    const qint64 trainingCount = static_cast<qint64>(run.exchanges.size());
    // With 10 main exchanges and a result of 4, exchanges 4 to 9 go out along with the whole
    // training history. A result of 10 means that none of them do.
    run.mainWindowStart = smallestFittingStart(0, mainCount, [&](qint64 start) {
        return withinBudget(run, contextOf(turnsFrom(run.mainExchanges, start), run.exchanges));
    });
    // An empty main history gives 0 < 0 and goes on to the search below, which begins at 0 and so
    // still keeps the full training history if it fits.
    if (run.mainWindowStart < mainCount) {
        run.windowStart = 0;
        return;
    }
    // The upper bound keeps the latest training exchange: with 5 of them the start is at most 4.
    // With none, max turns -1 into 0.
    run.windowStart = smallestFittingStart(0, std::max<qint64>(trainingCount - 1, 0), [&](qint64 start) {
        return withinBudget(run, contextOf(ConversationTurns(), turnsFrom(run.exchanges, start)));
    });
}

// Rebuilt for each attempt from the starts stored in the run, so one of the prepare methods must
// have run first; the training branch dereferences the source turn that prepareTrainingWindows
// found.
TutorConversationPromptContext ConversationSession::promptContextOf(const SendRun& run) const {
    if (!context_.isTraining()) {
        return MainConversationPromptContext(run.activity, run.exchanges, run.windowStart, run.greeting);
    }
    return TrainingConversationPromptContext(turnsFrom(run.mainExchanges, run.mainWindowStart),
                                             turnsFrom(run.exchanges, run.windowStart), *run.sourceTurn,
                                             openingUserMessage());
}

// One try at a reply. What the model call throws is not caught here but goes to the boundary, and
// the errors in its context shape the next attempt's repair preamble. The two journal writes are
// caught, so they cannot turn a good reply into a failed attempt.
Future<TutorReply> ConversationSession::attempt(std::shared_ptr<SendRun> run, LlmAttemptContext context) {
    auto self = shared_from_this();
    TutorReplyRequest request(tutor_, run->dialect, *run->profile, run->text, promptContextOf(*run),
                              repairPreamble(context.previousErrors()));
    auto languageModel = services_.languageModel;
    Future<AcceptedTutorReply> pending = ModelUsageScope::run(run->collector, [&]() {
        return languageModel->createTutorReplyRequest(std::move(request));
    });
    const AcceptedTutorReply accepted = co_await pending;
    run->evidence = accepted.evidence;

    const TutorCorrectionGuardResult guarded = tutorReplyWithGuardedCorrection(accepted.reply, run->text);
    // The journal entry is about a correction, so a verdict without an English form writes
    // nothing. It stores the form and explanation as the model gave them, not the guarded ones.
    if (guarded.verdict != TutorCorrectionGuardVerdict::keep && accepted.reply.correctionEnglishForm()) {
        const TutorCorrectionGuardDiagnostic diagnostic(run->conversationId, run->requestId,
                                                        guardReasonOf(guarded.verdict), run->text,
                                                        accepted.reply.correctionEnglishForm(),
                                                        accepted.reply.correctionExplanation());
        try {
            Future<void> saved = services_.correctionGuardStore->save(diagnostic);
            co_await saved;
        } catch (...) {
            // A guard journal that cannot be written costs the learner nothing.
        }
    }
    // This guard has already changed the reply inside the request. The entry sets the earlier text
    // beside the one now in accepted.reply.
    if (accepted.evidence.questionGuardChanged) {
        const QuestionParagraphGuardDiagnostic diagnostic(run->conversationId, run->requestId, tutor_.id(),
                                                          accepted.evidence.replyBeforeQuestionGuard.value_or(QString()),
                                                          accepted.reply.reply());
        try {
            Future<void> saved = services_.questionParagraphGuardStore->save(diagnostic);
            co_await saved;
        } catch (...) {
            // As above: a guard journal that cannot be written costs the learner nothing.
        }
    }
    // The guarded reply goes on to the learner, not the accepted one.
    co_return guarded.reply;
}

}  // namespace quorbel
