// The spoken turn: permissions, silencing the tutor, the live transcript while listening, and the
// finished transcript (cut, repaired, split into paragraphs, journalled) left as the learner's
// draft. The start and the stop are two separate operations.
#include "product/services/conversation/conversation_session.h"

#include "foundation/errors/errors.h"
#include "foundation/text/text.h"
#include "product/interfaces/transcript_paragraph_splitter.h"
#include "product/interfaces/transcript_repair_processor.h"
#include "product/language_model/learner_message_limit.h"
#include "product/language_model/model_usage_collector.h"
#include "product/language_model/paragraph_split.h"
#include "product/models/external_capability_failure.h"
#include "product/services/diagnostics/transcript_repair_diagnostic_store.h"
#include "product/services/speech/speech_output_service.h"
#include "product/services/speech_input/speech_input_service.h"
#include "product/services/speech_input/speech_recognition_failure.h"
#include "product/services/speech_input/speech_recognition_failure_diagnostics.h"
#include "product/state/application_state_store.h"

namespace quorbel {

namespace {

// A spoken turn is offered to the paragraph split from this many words on.
constexpr int kParagraphSplitMinimumWords = 40;

// The failure's classification at `stage`, or none when the error is not a capability failure.
std::optional<SpeechRecognitionFailure> classify(const std::exception_ptr& error, const QString& stage) {
    // Rethrowing is the way to find the type behind an exception_ptr. The pointer must not be
    // null, as rethrowing a null one is undefined; both callers check for a failure first.
    try {
        std::rethrow_exception(error);
    } catch (const ExternalCapabilityFailure& failure) {
        return SpeechRecognitionFailure::fromNativeCode(failure.code(), stage);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

// The token covers the part of a start in which the status does not show it yet: while permission
// is asked for, the tutor is interrupted and the recognizer starts.
bool ConversationSession::isSpeechInputPending() const {
    return state_.status() == ConversationStatus::listening || state_.status() == ConversationStatus::recognizing ||
           speechStartToken_.has_value();
}

// The reset makes a second call do nothing, which matters because the normal, failing and
// cancelling paths all come through here.
void ConversationSession::cancelSpeechSubscription() {
    if (speechSubscription_) {
        speechSubscription_->cancel();
        speechSubscription_.reset();
    }
}

Future<void> ConversationSession::cancelRecognitionQuietly() {
    auto self = shared_from_this();
    try {
        Future<void> cancelled = services_.speechInput->cancelRecognition();
        co_await cancelled;
    } catch (...) {
        // A recognizer that cannot cancel leaves nothing for the learner to act on.
    }
}

// Gives the transcript repair the last thing the tutor said. An untouched main conversation falls
// back to its greeting, while a training conversation without turns has nothing to offer.
std::optional<QString> ConversationSession::previousTutorContext() const {
    const ConversationTurns turns = history();
    if (!turns.empty()) {
        return turns.back().tutorReply().reply();
    }
    if (!context_.isTraining()) {
        const auto data = requiredData();
        return tutor_.greetingAt(data->greetingIndexFor(tutor_.id()));
    }
    return std::nullopt;
}

// --- Start -------------------------------------------------------------------------------------

Future<void> ConversationSession::startSpeechInput() {
    requireReadyForNewOperation();
    const bool replaceAcceptedPlayback = state_.status() == ConversationStatus::speaking && activeOperation_;
    auto self = shared_from_this();
    // The generation is read when the lambda runs, not when it is created, so the start works with
    // the number that beginOperation has put in force by then.
    return beginOperation([self]() { return self->runSpeechStart(self->operationGeneration_); },
                          replaceAcceptedPlayback);
}

// Each step that follows a wait checks the generation again. A start that was superseded falls
// through to the end without publishing or failing, and the token marks the start as running until
// it is over.
Future<void> ConversationSession::runSpeechStart(std::uint64_t generation) {
    auto self = shared_from_this();
    speechStartToken_ = generation;
    std::exception_ptr failure;
    try {
        const EnglishDialect dialect = requiredConfiguration().currentEnglishDialect();
        // Clears the old draft and feedback before the permission question appears.
        publish(ConversationState());
        Future<bool> authorized = services_.speechInput->ensureConversationAuthorized();
        if (!co_await authorized) {
            Future<void> reported = services_.onPermissionRequired();
            co_await reported;
        } else if (isCurrentOperation(generation)) {
            // Raised only once permission is there, and before the interruption, so the reply
            // being silenced already finds itself outdated when its speech ends.
            ++sendGeneration_;
            Future<void> interrupted = services_.speechInput->interruptTutorSpeech();
            co_await interrupted;
            if (isCurrentOperation(generation)) {
                // Otherwise the first listening state could show the words of an earlier spoken
                // turn.
                lastSpeechSnapshot_.reset();
                cancelSpeechSubscription();
                // The session owns the subscription, so a callback holding the session strongly
                // would keep both alive for good.
                std::weak_ptr<ConversationSession> weak = self;
                // Listening begins before the recognizer does, so that its first snapshots are not
                // missed.
                speechSubscription_ = services_.speechInput->recognitionSnapshots().listen(
                    [weak, generation](const SpeechRecognitionSnapshot& snapshot) {
                        if (auto session = weak.lock()) {
                            session->handleSpeechSnapshot(generation, snapshot);
                        }
                    });
                Future<void> started = services_.speechInput->startRecognition(dialect);
                co_await started;
                if (isCurrentOperation(generation)) {
                    // Snapshots that arrive during the start are stored but not published. If
                    // "hello" came in early, the first listening state already carries it.
                    publish(ConversationState::withStatus(
                        ConversationStatus::listening, lastSpeechSnapshot_ ? lastSpeechSnapshot_->transcript : QString()));
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // The token is compared before it is cleared, because a newer start may have put its own
        // number there.
        if (speechStartToken_ == generation) {
            speechStartToken_.reset();
        }
        co_return;
    }
    cancelSpeechSubscription();
    Future<void> recorded = recordSpeechFailure(failure, QStringLiteral("start"));
    co_await recorded;
    if (speechStartToken_ == generation) {
        speechStartToken_.reset();
    }
    // The failure goes on screen only while this start is current. A superseded start leaves the
    // state alone but still passes on the errors that are rethrown below.
    if (isCurrentOperation(generation)) {
        ConversationState::Fields fields;
        fields.speechInputFeedback = SpeechInputFeedback::failed;
        fields.speechFailure = failure;
        publish(ConversationState(std::move(fields)));
    }
    const std::optional<SpeechRecognitionFailure> kind = classify(failure, QStringLiteral("start"));
    // For silence and passing trouble the published feedback is enough, and the future completes
    // normally. Every other failure also reaches the caller.
    if (kind && (kind->kind == SpeechRecognitionFailureKind::noSpeech ||
                 kind->kind == SpeechRecognitionFailureKind::transient)) {
        co_return;
    }
    std::rethrow_exception(failure);
}

// A snapshot from an older operation is dropped outright. A current one is always stored and
// passed to the snapshot stream, but it changes the state only while the session is listening.
void ConversationSession::handleSpeechSnapshot(std::uint64_t generation, const SpeechRecognitionSnapshot& snapshot) {
    if (!isCurrentOperation(generation)) {
        return;
    }
    lastSpeechSnapshot_ = snapshot;
    if (!speechSnapshots_.isClosed()) {
        speechSnapshots_.add(snapshot);
    }
    // While the start is running, the first listening state is left to runSpeechStart. Once the
    // status has moved on to recognizing, a late snapshot must not turn it back.
    if (speechStartToken_ == generation || state_.status() != ConversationStatus::listening) {
        return;
    }
    publish(ConversationState::withStatus(ConversationStatus::listening, snapshot.transcript));
}

// Only capability failures that are not time-outs are journalled here: the bounded recognition
// records its own time-outs. A journal that cannot be written never holds up the spoken turn.
Future<void> ConversationSession::recordSpeechFailure(std::exception_ptr error, QString stage) {
    auto self = shared_from_this();
    // Filled inside the handlers and saved after them, since a handler may not await. Handlers are
    // tried in order, so the one for time-outs has to stay ahead of the general capability
    // failure.
    std::optional<SpeechRecognitionFailureDiagnostic> diagnostic;
    try {
        std::rethrow_exception(error);
    } catch (const SpeechRecognitionTimeout&) {
    } catch (const ExternalCapabilityFailure& failure) {
        diagnostic = SpeechRecognitionFailureDiagnostic::fromCapabilityFailure(failure, stage);
    } catch (...) {
    }
    if (!diagnostic) {
        co_return;
    }
    try {
        Future<void> saved = services_.speechFailureStore->save(*diagnostic);
        co_await saved;
    } catch (...) {
    }
}

// --- Stop --------------------------------------------------------------------------------------

Future<QString> ConversationSession::stopSpeechInput() {
    requireNotDisposed();
    // The start must be over: listening with an operation still active is refused. The exception
    // is thrown at the caller directly, not through the returned future.
    if (state_.status() != ConversationStatus::listening || activeOperation_) {
        throw StateError(QStringLiteral("Speech input is not ready to stop."));
    }
    auto self = shared_from_this();
    // The operation's future carries no value, so the transcript travels through this shared
    // string.
    auto answer = std::make_shared<QString>();
    Future<void> operation = beginOperation(
        [self, answer]() -> Future<void> {
            // The coroutine lambda captures nothing and takes what it needs as parameters.
            // Captures live in the lambda object, which may be gone while the coroutine is
            // suspended, whereas parameters are kept in its frame.
            auto body = [](std::shared_ptr<ConversationSession> session,
                           std::shared_ptr<QString> result) -> Future<void> {
                Future<QString> finished = session->runSpeechStop();
                *result = co_await finished;
            };
            return body(self, answer);
        },
        false);
    // The string is read only after the operation is done. If the operation fails, the await
    // throws and the string is never looked at.
    return [](Future<void> done, std::shared_ptr<QString> result) -> Future<QString> {
        co_await done;
        co_return *result;
    }(std::move(operation), std::move(answer));
}

// Turns the recording into the learner's draft. A stop that was overtaken during recognition
// returns an empty string without an error; a failure is journalled, shown if still current, and
// always passed on.
Future<QString> ConversationSession::runSpeechStop() {
    auto self = shared_from_this();
    const std::uint64_t generation = operationGeneration_;
    // Keeps the live transcript in view while the final one is being worked out.
    publish(ConversationState::withStatus(ConversationStatus::recognizing, state_.text()));
    std::exception_ptr failure;
    QString finalText;
    try {
        Future<SpeechRecognitionResult> stopped = services_.speechInput->stopRecognition();
        const SpeechRecognitionResult result = co_await stopped;
        // The subscription stays open until the recognizer has finished, so its last snapshots
        // still arrive.
        cancelSpeechSubscription();
        if (!isCurrentOperation(generation)) {
            co_return QString();
        }
        Future<QString> finished = finishTranscript(generation, result.transcript);
        finalText = co_await finished;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return finalText;
    }
    cancelSpeechSubscription();
    Future<void> recorded = recordSpeechFailure(failure, QStringLiteral("stop"));
    co_await recorded;
    if (isCurrentOperation(generation)) {
        const std::optional<SpeechRecognitionFailure> kind = classify(failure, QStringLiteral("stop"));
        ConversationState::Fields fields;
        // Only silence has its own feedback. Passing trouble and errors that are no capability
        // failure, for which kind is empty, are shown as failed.
        fields.speechInputFeedback = kind && kind->kind == SpeechRecognitionFailureKind::noSpeech
                                         ? SpeechInputFeedback::noSpeech
                                         : SpeechInputFeedback::failed;
        fields.speechFailure = failure;
        publish(ConversationState(std::move(fields)));
    }
    std::rethrow_exception(failure);
}

// The text is cut to the message limit twice, before the repair and again after it, because the
// repair can make it longer. Splitting into paragraphs comes last, on the text that will be kept.
Future<QString> ConversationSession::finishTranscript(std::uint64_t generation, QString transcript) {
    auto self = shared_from_this();
    const QString raw = truncateLearnerMessage(transcript);
    // No generation check is needed before publishing: runSpeechStop made one just before the call
    // and nothing has been awaited since.
    if (raw.isEmpty()) {
        ConversationState::Fields fields;
        fields.speechInputFeedback = SpeechInputFeedback::noSpeech;
        publish(ConversationState(std::move(fields)));
        co_return QString();
    }
    // The counter is raised first, so a counter at 6 gives "stt-7". The id links the repair
    // request to its journal entry.
    const QString finalizationId = QStringLiteral("stt-") + QString::number(++finalizationCounter_);
    requiredConfiguration();
    const std::optional<QString> tutorContext = previousTutorContext();

    // Repair and split have a collector each, and each total is recorded right after its own step,
    // so neither is counted twice.
    auto repairUsage = std::make_shared<ModelUsageCollector>();
    Future<TranscriptRepairResult> repairing = ModelUsageScope::run(repairUsage, [&]() {
        return services_.transcriptRepair->repair(TranscriptRepairRequest(raw, finalizationId, tutorContext));
    });
    // An exception here is not caught in this method and ends the stop as a failure, unlike one
    // from the paragraph split, which only costs the paragraphs.
    const TranscriptRepairResult repair = co_await repairing;
    Future<void> repairRecorded = recordUsage(repairUsage->total());
    co_await repairRecorded;

    const QString display = trim(repair.displayTranscript);
    // A repair that comes back blank does not erase what was said: the raw transcript is used
    // instead.
    QString finalText = truncateLearnerMessage(display.isEmpty() ? raw : display);

    std::optional<ParagraphSplitDiagnostic> splitDiagnostic;
    // A text of 39 words is left as it is, one of 40 is offered for splitting. A superseded stop
    // does not spend a model call on it.
    if (isCurrentOperation(generation) && ParagraphSplit::wordCount(finalText) >= kParagraphSplitMinimumWords) {
        auto splitUsage = std::make_shared<ModelUsageCollector>();
        std::optional<ParagraphSplitResult> split;
        try {
            Future<ParagraphSplitResult> splitting = ModelUsageScope::run(
                splitUsage, [&]() { return services_.paragraphSplitter->split(finalText); });
            split = co_await splitting;
        } catch (...) {
            split.reset();
        }
        Future<void> splitRecorded = recordUsage(splitUsage->total());
        co_await splitRecorded;
        if (!split) {
            splitDiagnostic.emplace(QStringLiteral("failed"), QStringLiteral("unexpected_paragraph_split_failure"),
                                    std::nullopt, 0, 0);
        } else if (split->status == ParagraphSplitStatus::applied && learnerMessageTooLong(split->text)) {
            // Splitting can push a text over the limit. Cutting it would lose the learner's words,
            // so the unsplit text stays and the entry says why.
            splitDiagnostic.emplace(QStringLiteral("unchanged"), QStringLiteral("paragraphs_over_limit"),
                                    split->providerTrace, 0, 0);
        } else {
            // Any other outcome leaves the text unchanged but is still journalled.
            if (split->status == ParagraphSplitStatus::applied) {
                finalText = split->text;
            }
            splitDiagnostic = ParagraphSplitDiagnostic::fromResult(*split);
        }
    }

    try {
        // Written even when the stop has been superseded. The split part stays empty if no split
        // was tried.
        TranscriptRepairDiagnostic diagnostic(finalizationId, raw, tutorContext, repair, splitDiagnostic);
        Future<void> saved = services_.transcriptRepairStore->save(diagnostic);
        co_await saved;
    } catch (...) {
        // The journal is for maintainers; the learner keeps the text.
    }

    // The idle state with a text is the draft in the composer. A superseded stop leaves the state
    // alone, though its caller still gets the text.
    if (isCurrentOperation(generation)) {
        publish(ConversationState::withStatus(ConversationStatus::idle, finalText));
    }
    co_return finalText;
}

// --- Cancel and feedback -----------------------------------------------------------------------

Future<void> ConversationSession::cancelPendingSpeechInput() {
    requireNotDisposed();
    if (!isSpeechInputPending()) {
        return makeReadyFuture();
    }
    // Raised before anything is cancelled, so a start or stop that wakes up because of the
    // cancelling already finds itself outdated. The start token is left for the start itself to
    // clear.
    ++operationGeneration_;
    activeOperation_.reset();
    // Both stops are set going here and awaited only in the coroutine below, so the empty state is
    // published before the caller gets its future.
    Future<void> recognitionCancelled = cancelRecognitionQuietly();
    cancelSpeechSubscription();
    Future<void> speechStopped = services_.speechOutput->stopAndClear();
    publish(ConversationState());
    // The unnamed first parameter keeps the session alive until both waits are over.
    return [](std::shared_ptr<ConversationSession>, Future<void> recognition, Future<void> speech) -> Future<void> {
        co_await recognition;
        co_await speech;
    }(shared_from_this(), std::move(recognitionCancelled), std::move(speechStopped));
}

Future<void> ConversationSession::recheckSpeechRecognition() {
    requireNotDisposed();
    auto self = shared_from_this();
    // Kept to recognise the state after the wait: two exception pointers are equal only when they
    // refer to the same exception object.
    const std::exception_ptr before = state_.speechFailure();
    const std::optional<SpeechRecognitionFailure> notSetUp = speechRecognitionNotSetUp(before, QStringLiteral("start"));
    // A new check makes sense only while the screen still shows that recognition is not set up;
    // other failures are left for the learner's next start.
    if (state_.status() != ConversationStatus::idle || state_.speechInputFeedback() != SpeechInputFeedback::failed ||
        !notSetUp) {
        co_return;
    }
    const EnglishDialect dialect = requiredConfiguration().currentEnglishDialect();
    std::exception_ptr failure;
    try {
        Future<void> checked = services_.speechInput->checkRecognition(dialect);
        co_await checked;
    } catch (...) {
        failure = std::current_exception();
    }
    // If the failure on display is no longer the same one, something else has been published
    // meanwhile, and the result of this check is out of date.
    if (disposed_ || state_.speechFailure() != before) {
        co_return;
    }
    if (const std::optional<SpeechRecognitionFailure> found =
            speechRecognitionNotSetUp(failure, QStringLiteral("start"))) {
        // The same code means the message on screen is still right. A different code replaces it,
        // for example when one obstacle is gone and another has come to light.
        if (found->code != notSetUp->code) {
            ConversationState::Fields fields;
            fields.speechInputFeedback = SpeechInputFeedback::failed;
            fields.speechFailure = failure;
            publish(ConversationState(std::move(fields)));
        }
        co_return;
    }
    // Set up now, or the check could not tell (it timed out): the next start finds out, as before.
    publish(ConversationState());
}

void ConversationSession::clearSpeechInputFeedback() {
    requireNotDisposed();
    // Only an idle session showing silence or a failure is reset, so a draft without such feedback
    // and a running turn are left untouched.
    if (state_.status() == ConversationStatus::idle &&
        (state_.speechInputFeedback() == SpeechInputFeedback::noSpeech ||
         state_.speechInputFeedback() == SpeechInputFeedback::failed)) {
        publish(ConversationState());
    }
}

}  // namespace quorbel
