// The session's state, its one-operation rule, the generations, and the learner's lifecycle
// actions (cancel, clear, edit, new entry, dispose). Sending, the turn's outcome and speaking live
// in the files beside this one.
#include "product/services/conversation/conversation_session.h"

#include "foundation/async/scheduler.h"
#include "foundation/errors/errors.h"
#include "foundation/text/text.h"
#include "product/services/diagnostics/tutor_reply_failure_diagnostics.h"
#include "product/services/speech/speech_output_service.h"
#include "product/state/application_state_store.h"

namespace quorbel {

namespace {

const QString kDisposedMessage = QStringLiteral("Conversation flow is disposed.");

bool isSpeechInputStatus(ConversationStatus status) {
    return status == ConversationStatus::listening || status == ConversationStatus::recognizing;
}

// The stretch from sending a turn to saving it. In other states an operation may still be active
// without making requireReadyForNewOperation refuse on its account.
bool isTurnInFlight(ConversationStatus status) {
    return status == ConversationStatus::sending || status == ConversationStatus::waiting ||
           status == ConversationStatus::saving;
}

}  // namespace

std::shared_ptr<ConversationSession> ConversationSession::create(Tutor tutor, ConversationContext context,
                                                                 ConversationSessionServices services,
                                                                 BeforeSend beforeSend) {
    // Checked once here, so that the methods below can use the store, the speech output or the
    // random source without testing them again. The error does not say which service is absent.
    if (!services.store || !services.languageModel || !services.dialectDetector || !services.speechOutput ||
        !services.dailyUsageLimit || !services.random || !services.tutorReplyFailureStore ||
        !services.correctionGuardStore || !services.questionParagraphGuardStore || !services.speechInput ||
        !services.transcriptRepair || !services.paragraphSplitter || !services.transcriptRepairStore ||
        !services.speechFailureStore || !services.onPermissionRequired || !services.translation) {
        throw ArgumentError(QStringLiteral("services"), QStringLiteral("must all be given"));
    }
    if (!beforeSend) {
        throw ArgumentError(QStringLiteral("beforeSend"), QStringLiteral("must not be empty"));
    }
    // The session has to be owned by a shared pointer from the start, because its actions call
    // shared_from_this.
    return std::make_shared<ConversationSession>(ConstructionToken{}, std::move(tutor), std::move(context),
                                                 std::move(services), std::move(beforeSend));
}

ConversationSession::ConversationSession(ConstructionToken, Tutor tutor, ConversationContext context,
                                         ConversationSessionServices services, BeforeSend beforeSend)
    : tutor_(std::move(tutor)),
      context_(std::move(context)),
      services_(std::move(services)),
      beforeSend_(std::move(beforeSend)) {}

// --- Publishing and the operation rule ---------------------------------------------------------

void ConversationSession::publish(ConversationState state) {
    // Once disposed_ is set, only the final disposed state passes. A late result from work that
    // was still running is dropped here, so callers need not check first.
    if (disposed_ && state.status() != ConversationStatus::disposed) {
        return;
    }
    // Stored before it is sent out, so a listener that reads the session's state sees the new one.
    state_ = state;
    if (!states_.isClosed()) {
        states_.add(std::move(state));
    }
}

void ConversationSession::requireNotDisposed() const {
    if (disposed_) {
        throw StateError(kDisposedMessage);
    }
}

void ConversationSession::requireReadyForNewOperation() const {
    requireNotDisposed();
    if (isSpeechInputStatus(state_.status())) {
        throw StateError(QStringLiteral("Finish or cancel speech input before another action."));
    }
    // Both conditions are needed: an operation that is past its turn does not block a new action
    // here, and neither does an in-flight status whose operation was already released.
    if (activeOperation_ && isTurnInFlight(state_.status())) {
        throw StateError(QStringLiteral("Wait for the active learner turn to finish."));
    }
}

Future<void> ConversationSession::beginOperation(std::function<Future<void>()> operation,
                                                 bool replaceAcceptedPlayback) {
    requireNotDisposed();
    // With replaceAcceptedPlayback the running operation is not stopped here; it only loses its
    // place as the active one when the new entry is stored below.
    if (activeOperation_ && !replaceAcceptedPlayback) {
        throw StateError(QStringLiteral("A conversation operation is already active."));
    }
    const std::uint64_t id = ++operationIds_;
    Future<void> tracked = trackOperation(operation(), id);
    activeOperation_ = ActiveOperation{id, tracked};
    return tracked;
}

Future<void> ConversationSession::trackOperation(Future<void> operation, std::uint64_t id) {
    // The local copy lives in the coroutine's frame and keeps the session alive across the wait,
    // even if its owner lets go meanwhile. The other coroutines here hold `self` for the same
    // reason.
    auto self = shared_from_this();
    // The error is kept aside so that the active entry is released on failure as well, before the
    // error goes on to whoever awaits the operation.
    std::exception_ptr failure;
    try {
        co_await operation;
    } catch (...) {
        failure = std::current_exception();
    }
    // The id guards a successor: if operation 3 was replaced by 4, the end of 3 finds id 4 and
    // leaves it in place.
    if (activeOperation_ && activeOperation_->id == id) {
        activeOperation_.reset();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// A send compares the numbers it noted at its start with the present ones. If it noted operation 5
// and cancel raises that to 6, the send is stale from then on, although its coroutine may still be
// running.
bool ConversationSession::isCurrentSend(const Generations& generations) const {
    return !disposed_ && generations.operation == operationGeneration_ && generations.send == sendGeneration_;
}

bool ConversationSession::isCurrentOperation(std::uint64_t operationGeneration) const {
    return !disposed_ && operationGeneration == operationGeneration_;
}

// --- Shared lookups ----------------------------------------------------------------------------

ConversationTurns ConversationSession::history() const {
    const auto& data = services_.store->data();
    // Before the data is loaded the history is simply empty; code that cannot do without the data
    // uses requiredData, which throws.
    if (!data) {
        return {};
    }
    // The main context has to leave here, because the training lookup below dereferences the
    // source turn id without a test.
    if (!context_.isTraining()) {
        return data->conversationFor(tutor_.id());
    }
    const std::optional<TrainingConversation> training =
        data->trainingForSource(tutor_.id(), *context_.sourceTurnId());
    return training ? training->turns() : ConversationTurns();
}

std::optional<QString> ConversationSession::openingUserMessage() const {
    const auto& data = services_.store->data();
    if (!data || !context_.isTraining()) {
        return std::nullopt;
    }
    const std::optional<TrainingConversation> training =
        data->trainingForSource(tutor_.id(), *context_.sourceTurnId());
    return training ? training->openingUserMessage() : std::nullopt;
}

std::shared_ptr<const ApplicationState> ConversationSession::requiredData() const {
    const auto& data = services_.store->data();
    if (!data) {
        throw StateError(QStringLiteral("Application data must load before conversation."));
    }
    // The caller gets a share in this state, so it can go on reading it across later steps.
    return data;
}

UserConfiguration ConversationSession::requiredConfiguration() const {
    const auto data = requiredData();
    if (!data->userConfiguration()) {
        throw StateError(QStringLiteral("User configuration is required for conversation."));
    }
    return *data->userConfiguration();
}

QString ConversationSession::requiredTutorVoice() const {
    const UserConfiguration configuration = requiredConfiguration();
    const std::optional<QString>& voiceId =
        configuration.voiceId(configuration.currentEnglishDialect(), tutor_.voiceGender());
    // The trim serves only the test: a voice id of blanks counts as absent, while a usable one is
    // returned exactly as configured.
    if (!voiceId || trim(*voiceId).isEmpty()) {
        throw StateError(QStringLiteral("The tutor voice is not configured for this dialect."));
    }
    return *voiceId;
}

std::int64_t ConversationSession::nowMicros() const {
    return Scheduler::current().nowMicros();
}

QString ConversationSession::nextReplyRequestId() {
    // The counter keeps ids apart even within one microsecond: tutor "t1" at time 1700 with the
    // counter at 3 gives "t1-1700-3".
    ++requestCounter_;
    return tutor_.id() + QLatin1Char('-') + QString::number(nowMicros()) + QLatin1Char('-') +
           QString::number(requestCounter_);
}

std::optional<QString> ConversationSession::drawPreConversationActivity() {
    const QStringList& activities = tutor_.activities();
    // An empty list must leave here, since nextIndex needs a count above 0.
    if (activities.isEmpty()) {
        return std::nullopt;
    }
    return activities.at(static_cast<qsizetype>(services_.random->nextIndex(static_cast<std::size_t>(activities.size()))));
}

Future<void> ConversationSession::recordUsage(ModelUsage usage, bool conversationOnly,
                                              std::optional<QString> turnId) {
    // Training conversations record no usage at all, and empty usage is not worth a write to the
    // store.
    if (context_.isTraining() || usage.isEmpty()) {
        co_return;
    }
    auto self = shared_from_this();
    try {
        Future<void> added =
            services_.store->addModelUsage(tutor_.id(), usage, ModelUsageAttribution{conversationOnly, turnId});
        co_await added;
    } catch (...) {
        // Usage that cannot be recorded never reaches the learner.
    }
}

Future<bool> ConversationSession::recordFailure(TutorReplyFailureDiagnostic diagnostic) {
    return recordTutorReplyFailure(services_.tutorReplyFailureStore, std::move(diagnostic));
}

// --- The learner's lifecycle actions -----------------------------------------------------------

Future<void> ConversationSession::cancel() {
    auto self = shared_from_this();
    requireNotDisposed();
    const bool speechPending = isSpeechInputPending();
    // Raised before the first wait, so a send in progress is already stale while recognition and
    // playback are being stopped. Releasing the active entry next lets a new operation begin, and
    // the id check in trackOperation keeps the old one from clearing its successor.
    ++operationGeneration_;
    activeOperation_.reset();
    if (speechPending) {
        Future<void> recognitionCancelled = cancelRecognitionQuietly();
        co_await recognitionCancelled;
        cancelSpeechSubscription();
    }
    Future<void> stopped = services_.speechOutput->stopAndClear();
    co_await stopped;
    // Published last, so the default state appears only after recognition and playback have been
    // stopped. If the session was disposed during the waits, publish drops it.
    publish(ConversationState());
}

Future<void> ConversationSession::cancelAndClearConversation() {
    auto self = shared_from_this();
    requireNotDisposed();
    // Copied before the entry is released below, because its future may still have to be awaited.
    const std::optional<ActiveOperation> active = activeOperation_;
    const bool speechPending = isSpeechInputPending();
    ++operationGeneration_;
    activeOperation_.reset();
    if (speechPending) {
        Future<void> recognitionCancelled = cancelRecognitionQuietly();
        co_await recognitionCancelled;
        cancelSpeechSubscription();
    }
    Future<void> stopped = services_.speechOutput->stopAndClear();
    co_await stopped;
    // Only a write already under way is waited for. A turn that has not reached the store is not,
    // as the raised generation has made it stale.
    if (services_.store->isSaving() && active) {
        // The turn that is being written goes first, so the clear does not race its commit.
        try {
            co_await active->future;
        } catch (...) {
            // That turn's own outcome is published and reported by the turn itself.
        }
    }
    publish(ConversationState::withStatus(ConversationStatus::saving));
    // Raised before the store is called, so the number changes even when the clear then fails.
    ++clearGeneration_;
    std::exception_ptr failure;
    try {
        // The cleared conversation gets a freshly drawn activity, or none when the tutor has no
        // activities.
        Future<void> cleared = services_.store->clearConversation(tutor_.id(), drawPreConversationActivity());
        co_await cleared;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The text is empty because no learner message failed here; editFailedMessage therefore
        // refuses this state.
        publish(ConversationState::failed(QString(), failure, true));
        // The failure is both published for the screen and passed to the caller through the
        // future.
        std::rethrow_exception(failure);
    }
    publish(ConversationState::withStatus(ConversationStatus::completed));
}

QString ConversationSession::editFailedMessage() {
    requireNotDisposed();
    if (state_.status() != ConversationStatus::failed || state_.text().isEmpty()) {
        throw StateError(QStringLiteral("There is no failed learner message to edit."));
    }
    // Copied first, since publishing the default state replaces the one that holds the text. A
    // second call then throws, as the status is no longer failed.
    const QString text = state_.text();
    publish(ConversationState());
    return text;
}

Future<void> ConversationSession::startNewConversationEntry() {
    if (context_.isTraining()) {
        co_return;
    }
    auto self = shared_from_this();
    // Called only for its check: it throws when the data is not loaded, and the result is not
    // used.
    requiredData();
    const std::optional<QString> activity = drawPreConversationActivity();
    // A tutor without activities leaves the stored one untouched.
    if (activity) {
        Future<void> stored = services_.store->setPreConversationActivity(tutor_.id(), *activity);
        co_await stored;
    }
}

Future<void> ConversationSession::dispose() {
    // A repeated call does nothing and does not wait for the first one to finish.
    if (disposed_) {
        co_return;
    }
    auto self = shared_from_this();
    const bool speechPending = isSpeechInputPending();
    // Set before the first wait: from here on the other actions throw, isCurrentSend and
    // isCurrentOperation answer false, and publish lets only the disposed state through.
    disposed_ = true;
    ++operationGeneration_;
    if (speechPending) {
        Future<void> recognitionCancelled = cancelRecognitionQuietly();
        co_await recognitionCancelled;
    }
    // A failing stop must not prevent the steps below, or listeners would never see the disposed
    // state or the end of the streams.
    try {
        Future<void> stopped = services_.speechOutput->stopAndClear();
        co_await stopped;
    } catch (...) {
        // The session ends whatever the speech output says.
    }
    cancelSpeechSubscription();
    // Has to come before the streams close, because publish sends nothing to a closed stream and
    // listeners would miss the final state.
    publish(ConversationState::withStatus(ConversationStatus::disposed));
    states_.close();
    speechSnapshots_.close();
    translationFailures_.close();
    staticTranslationFailures_.close();
}

}  // namespace quorbel
