// From the boundary's answer to the end of the turn: the failure states and their diagnostic, the
// commit, the background dialect detection every fifth exchange, the advertisement pause every
// tenth completed turn, and the spoken reply.
#include "product/services/conversation/conversation_session.h"

#include "foundation/errors/errors.h"
#include "product/language_model/dialect_detector.h"
#include "product/language_model/language_model_exception.h"
#include "product/language_model/model_usage_collector.h"
#include "product/services/conversation/conversation_request_budget.h"
#include "product/services/conversation/conversation_send_run.h"
#include "product/services/conversation/dialect_detection_run.h"
#include "product/services/daily_usage_limit.h"
#include "product/services/diagnostics/llm_diagnostic_scope.h"
#include "product/services/diagnostics/tutor_reply_failure_diagnostics.h"
#include "product/state/application_state_store.h"

namespace quorbel {

namespace {

// Serves as both the interval and the window size, so successive detections look at adjacent
// groups that neither overlap nor leave a gap.
constexpr std::size_t kDialectDetectionExchanges = 5;
constexpr std::int64_t kAdvertisementEveryTurns = 10;

}  // namespace

// Not a coroutine itself: it hands back the future of the branch it picks, so the caller waits for
// the whole rest of the turn. An outcome that is neither failure nor success gives a failed future
// instead of a throw.
Future<void> ConversationSession::finishTurn(std::shared_ptr<SendRun> run, LlmOperationState<TutorReply> outcome) {
    if (auto* failure = std::get_if<LlmFailed>(&outcome)) {
        return failTurn(std::move(run), std::move(*failure));
    }
    if (auto* success = std::get_if<LlmSuccess<TutorReply>>(&outcome)) {
        // Counted before the value is moved out; commitAndSpeak uses the number only for the
        // diagnostic of a failed commit.
        const int attempts = static_cast<int>(success->records.size());
        return commitAndSpeak(std::move(run), std::move(success->value), attempts);
    }
    return makeFailedFuture<void>(
        std::make_exception_ptr(StateError(QStringLiteral("The retry boundary returned an unfinished state."))));
}

// Ends the turn without a reply. The returned future completes normally even for a real failure;
// the learner sees it through the published state, which keeps the text.
Future<void> ConversationSession::failTurn(std::shared_ptr<SendRun> run, LlmFailed failure) {
    // A coroutine member holds only a raw this, so the local shared pointer is what keeps the
    // session alive across the suspensions.
    auto self = shared_from_this();
    switch (failure.reason) {
    case LlmFailureReason::cancelled:
        co_return;
    case LlmFailureReason::policyAnswer:
        if (isCurrentSend(run->generations)) {
            publish(ConversationState::restoredDraft(run->text));
        }
        co_return;
    case LlmFailureReason::recorderFailed:
    case LlmFailureReason::exhausted:
    case LlmFailureReason::notRetryable:
        break;
    }
    const bool recorderFailed = failure.reason == LlmFailureReason::recorderFailed;
    // These two defaults are the final values when the recorder failed: a persistence failure that
    // can't be retried.
    TutorReplyFailureClass failureClass = TutorReplyFailureClass::dataPersistence;
    bool canRetry = false;
    if (!recorderFailed) {
        failureClass = tutorReplyFailureClassFor(failure.error).value_or(TutorReplyFailureClass::transport);
        const std::optional<LanguageModelException> languageModelFailure = asLanguageModelException(failure.error);
        // Retry is withheld only when both conditions hold. The same code with reason exhausted
        // still leaves canRetry true.
        canRetry = !(languageModelFailure && languageModelFailure->code() == QLatin1String("tutor_reply_repair_failed") &&
                     failure.reason == LlmFailureReason::notRetryable);
    }
    const auto duration = std::chrono::microseconds(nowMicros() - run->startedMicros);
    Future<bool> recorded = recordFailure(TutorReplyFailureDiagnostics::finalFailure(
        failure.error, recorderFailed, run->conversationId, run->requestId, failure.reference.attemptRecords, duration));
    // The diagnostic is written even for a send that has been overtaken. The currency check comes
    // after the wait because a cancel or a new send can happen while this is suspended.
    co_await recorded;
    if (isCurrentSend(run->generations)) {
        publish(ConversationState::failed(run->text, std::make_exception_ptr(TutorReplyFailure(failureClass)), canRetry));
    }
}

// Stores the reply first and speaks it second, so a playback failure never loses the turn. Each
// publication after a suspension is guarded by a generation check.
Future<void> ConversationSession::commitAndSpeak(std::shared_ptr<SendRun> run, TutorReply reply, int attempts) {
    auto self = shared_from_this();
    // A cancel that arrives before this point means nothing is stored. Once the commit below has
    // started, a cancel no longer stops it and only silences the later states.
    if (!isCurrentOperation(run->generations.operation)) {
        co_return;
    }
    publish(ConversationState::withStatus(ConversationStatus::saving, run->text));

    std::optional<ConversationTurn> turn;
    // co_await is not allowed inside a catch handler, so the exception is kept here and dealt with
    // after the block.
    std::exception_ptr commitFailure;
    try {
        Future<ConversationTurn> committed;
        if (context_.isTraining()) {
            committed = services_.store->commitTrainingTutorReply(*context_.sourceTurnId(), tutor_.id(), reply, run->text);
        } else {
            CommittedExchangeRequest request;
            request.historyWindowStart = run->windowStart;
            // With 12 exchanges and a window starting at 4, the request records 8 sent turns.
            request.sentHistoryTurns = static_cast<std::int64_t>(run->exchanges.size()) - run->windowStart;
            request.inputTokens = run->collector->inputTokens();
            request.inputChars = run->collector->inputCharacters();
            committed = services_.store->commitTutorReply(tutor_.id(), run->text, reply, run->channel,
                                                          run->collector->total(), request);
        }
        turn = co_await committed;
    } catch (...) {
        commitFailure = std::current_exception();
    }
    if (commitFailure) {
        const auto duration = std::chrono::microseconds(nowMicros() - run->startedMicros);
        Future<bool> recorded = recordFailure(TutorReplyFailureDiagnostics::commitFailure(
            run->evidence ? &*run->evidence : nullptr, run->conversationId, run->requestId, attempts, duration));
        co_await recorded;
        if (isCurrentSend(run->generations)) {
            publish(ConversationState::failed(
                run->text, std::make_exception_ptr(TutorReplyFailure(TutorReplyFailureClass::dataPersistence)), true));
        }
        // Unlike failTurn, a failed commit also fails the returned future, after the diagnostic is
        // written and the state published.
        std::rethrow_exception(commitFailure);
    }
    // Set before any later step can throw, so a run whose playback fails still counts as
    // committed.
    run->committed = true;
    // Comes before the cancellation check because the turn is already stored and counts towards
    // the detection interval even if the operation was cancelled meanwhile.
    startDialectDetectionIfDue(*turn);
    if (!isCurrentOperation(run->generations.operation)) {
        co_return;
    }

    const auto data = services_.store->data();
    const std::int64_t completedTurns = data ? data->completedTurnCount() : 0;
    // The test for more than zero is needed because 0 % 10 is 0, which is also the count used when
    // the store has no data. A count of 20 pauses here without speaking; 21 goes on to speech.
    if (completedTurns > 0 && completedTurns % kAdvertisementEveryTurns == 0) {
        publish(ConversationState::advertisementDue(*turn));
        co_return;
    }

    publish(ConversationState::ofTurn(ConversationStatus::speaking, *turn));
    const Generations generations = run->generations;
    bool spokenToEnd = false;
    std::exception_ptr playbackFailure;
    // Captures copies of the shared pointer and the generations, so the check stays valid for as
    // long as the playback holds it.
    std::function<bool()> isCurrent = [self, generations]() { return self->isCurrentSend(generations); };
    try {
        Future<bool> spoken = speakTurnSequence(reply, run->voiceId, isCurrent);
        spokenToEnd = co_await spoken;
    } catch (...) {
        playbackFailure = std::current_exception();
    }
    if (playbackFailure) {
        if (isCurrentSend(generations)) {
            publish(ConversationState::ofTurn(ConversationStatus::playbackFailed, *turn, playbackFailure));
        }
        std::rethrow_exception(playbackFailure);
    }
    // If the sequence reports false or a newer send has taken over, the state is left as it is.
    if (spokenToEnd && isCurrentSend(generations)) {
        publish(ConversationState::ofTurn(ConversationStatus::completed, *turn));
    }
}

void ConversationSession::startDialectDetectionIfDue(const ConversationTurn& turn) {
    if (context_.isTraining()) {
        return;
    }
    const ConversationTurns exchanges = exchangesOf(history());
    // The empty check stops 0 % 5 from counting as due. Passing both tests also guarantees at
    // least five exchanges, so the unsigned subtraction below can't wrap.
    if (exchanges.empty() || exchanges.size() % kDialectDetectionExchanges != 0) {
        return;
    }
    // A detection skipped here is not made up later, since the next due one takes only its own
    // last five exchanges.
    if (services_.dailyUsageLimit->view().isBlocked()) {
        return;
    }
    const auto data = services_.store->data();
    if (!data || !data->userConfiguration()) {
        return;
    }
    DialectDetectionRequest request;
    request.dialect = data->userConfiguration()->currentEnglishDialect();
    // With 10 exchanges this takes indexes 5 to 9, oldest first.
    for (std::size_t i = exchanges.size() - kDialectDetectionExchanges; i < exchanges.size(); ++i) {
        request.messages.push_back(DialectDetectionMessage{exchanges[i].inputChannel(), exchanges[i].userMessage()});
    }
    // Runs beside the turn and any later one; nothing waits for it.
    runDialectDetection(std::move(request), turn, clearGeneration_);
}

// Request and turn are taken by value because the caller returns without waiting, and references
// to its objects would dangle after the first suspension. It publishes no conversation state; its
// failures end up in diagnostics.
Future<void> ConversationSession::runDialectDetection(DialectDetectionRequest request, ConversationTurn turn,
                                                      std::uint64_t clearGeneration) {
    auto self = shared_from_this();
    const QString conversationId = context_.conversationId();
    const QString requestId = nextReplyRequestId();
    const std::int64_t started = nowMicros();
    auto detector = services_.dialectDetector;
    Future<MeasuredDialectDetection> pending = LlmDiagnosticScope::run(conversationId, [&]() {
        return measuredDialectDetection(detector, request);
    });
    const MeasuredDialectDetection measured = co_await pending;
    // Usage is recorded before the result is examined, so a failed detection is counted too. Only
    // clearing the conversation suppresses it; a cancel or a new send does not.
    if (clearGeneration == clearGeneration_) {
        Future<void> recorded = recordUsage(measured.usage, false, turn.id());
        co_await recorded;
    }
    if (const auto* failed = std::get_if<DialectDetectionFailed>(&measured.result)) {
        const auto duration = std::chrono::microseconds(nowMicros() - started);
        Future<bool> recorded = recordFailure(TutorReplyFailureDiagnostics::detectionFailure(
            std::make_exception_ptr(failed->error()), conversationId, requestId, failed->attempts(), duration));
        co_await recorded;
        co_return;
    }
    std::exception_ptr saveFailure;
    try {
        Future<int> saved = saveDetectedDialectCards(*services_.store, turn.id(), request,
                                                     std::get<DialectDetectionSucceeded>(measured.result), tutor_.id());
        co_await saved;
    } catch (...) {
        saveFailure = std::current_exception();
    }
    // Recorded but not rethrown, because nobody awaits this future and the error would reach no
    // one.
    if (saveFailure) {
        const auto duration = std::chrono::microseconds(nowMicros() - started);
        Future<bool> recorded = recordFailure(
            TutorReplyFailureDiagnostics::detectionSaveFailure(saveFailure, conversationId, requestId, duration));
        co_await recorded;
    }
}

}  // namespace quorbel
