#pragma once

#include "foundation/async/broadcast_stream.h"
#include "foundation/async/future.h"
#include "product/interfaces/language_model_api.h"
#include "product/language_model/llm_operation_boundary.h"
#include "product/models/application_state.h"
#include "product/models/conversation_enums.h"
#include "product/models/model_usage.h"
#include "product/models/speech_recognition_values.h"
#include "product/models/tutor.h"
#include "product/services/conversation/conversation_random_source.h"
#include "product/services/conversation/conversation_state.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace quorbel {

class ApplicationStateStore;
class DailyUsageLimit;
class DialectDetector;
class FileQuestionParagraphGuardDiagnosticStore;
class FileTutorCorrectionGuardDiagnosticStore;
class SpeechInputService;
class SpeechOutputService;
class SpeechRecognitionFailureDiagnosticStore;
class TranscriptParagraphSplitter;
class TranscriptRepairDiagnosticStore;
class TranscriptRepairProcessor;
class TutorTextTranslationService;
class ProfileExtractionFailureDiagnosticStore;
class TutorReplyFailureDiagnosticStore;
struct DialectDetectionRequest;
struct TutorReplyFailureDiagnostic;

// What every conversation session of the run shares; the conversation service holds one and
// hands it to each session it makes.
struct ConversationSessionServices {
    std::shared_ptr<ApplicationStateStore> store;
    // Tutor replies and their measurement.
    std::shared_ptr<LanguageModelApi> languageModel;
    std::shared_ptr<DialectDetector> dialectDetector;
    std::shared_ptr<SpeechOutputService> speechOutput;
    std::shared_ptr<DailyUsageLimit> dailyUsageLimit;
    std::shared_ptr<ConversationRandomSource> random;
    // Writes final failures as quality events as well.
    std::shared_ptr<TutorReplyFailureDiagnosticStore> tutorReplyFailureStore;
    std::shared_ptr<const FileTutorCorrectionGuardDiagnosticStore> correctionGuardStore;
    std::shared_ptr<const FileQuestionParagraphGuardDiagnosticStore> questionParagraphGuardStore;
    // The spoken turn: recognition, its repair and paragraph split, and their journals.
    std::shared_ptr<SpeechInputService> speechInput;
    std::shared_ptr<TranscriptRepairProcessor> transcriptRepair;
    std::shared_ptr<TranscriptParagraphSplitter> paragraphSplitter;
    std::shared_ptr<TranscriptRepairDiagnosticStore> transcriptRepairStore;
    // Writes quality events as well.
    std::shared_ptr<SpeechRecognitionFailureDiagnosticStore> speechFailureStore;
    // Awaited when the microphone or speech recognition is not authorized; reports the missing
    // permission to the learner.
    std::function<Future<void>()> onPermissionRequired;
    // Tutor texts in the learner's language.
    std::shared_ptr<TutorTextTranslationService> translation;
    // The evidence of name extractions, for the settings sessions.
    std::shared_ptr<ProfileExtractionFailureDiagnosticStore> profileExtractionStore;
};

// The engine of one open conversation (a tutor's main conversation, or a training conversation on
// one corrected turn): it carries the learner's messages to the tutor, commits the replies, speaks
// them, and publishes the immutable ConversationState the conversation screen draws.
//
// At most one learner operation runs at a time; a reply that is being spoken may be interrupted by
// a new one. Stale asynchronous results are recognised by three generations: the operation
// generation (moved by cancel, clear and dispose), the send generation (moved by every send) and
// the clear generation (moved when the conversation is cleared). A replaced or cancelled operation
// keeps running to its end but publishes nothing more. Owned by a shared pointer; every
// continuation keeps the session alive, and dispose() is a state change, never a destruction.
class ConversationSession : public std::enable_shared_from_this<ConversationSession> {
    struct ConstructionToken {};

public:
    // Awaited once per send right after the sending state is published; the conversation screen
    // passes one that completes at the end of the frame being drawn.
    using BeforeSend = std::function<Future<void>()>;
    // Told synchronously when a send begins; what it throws is ignored.
    using LearnerSendListener = std::function<void()>;

    static inline const auto kParagraphPause = std::chrono::milliseconds(550);
    static inline const auto kCorrectionSpeechDelay = std::chrono::milliseconds(2000);

    static std::shared_ptr<ConversationSession> create(Tutor tutor, ConversationContext context,
                                                       ConversationSessionServices services, BeforeSend beforeSend);
    ConversationSession(ConstructionToken, Tutor tutor, ConversationContext context,
                        ConversationSessionServices services, BeforeSend beforeSend);

    const Tutor& tutor() const { return tutor_; }
    const ConversationContext& context() const { return context_; }

    // Every state published after a listener subscribed, in publication order, delivered
    // asynchronously; closed after the disposed state.
    BroadcastStream<ConversationState>& states() { return states_; }
    // The last published state (the default state before the first publication).
    const ConversationState& state() const { return state_; }
    bool isDisposed() const { return disposed_; }

    // The live recognition snapshots of a spoken turn, as they arrive while listening; closed
    // after dispose.
    BroadcastStream<SpeechRecognitionSnapshot>& speechSnapshots() { return speechSnapshots_; }

    // The ids of the turns whose reply translation failed, and the keys of the static texts whose
    // translation failed; closed after dispose.
    BroadcastStream<QString>& translationFailures() { return translationFailures_; }
    BroadcastStream<QString>& staticTranslationFailures() { return staticTranslationFailures_; }

    // Main: the tutor's conversation; training: the turns of the training conversation (empty when
    // there is none). Empty before the store has loaded.
    ConversationTurns history() const;
    // Training only: the message that opened the training conversation.
    std::optional<QString> openingUserMessage() const;

    void setOnLearnerSend(LearnerSendListener listener) { onLearnerSend_ = std::move(listener); }

    // Sends one learner message and completes when the turn has ended (reply spoken, advertisement
    // due, failure shown, policy stop or cancellation). A message above the learner message limit
    // and a used-up daily allowance fail the returned future; a disposed session, running speech
    // input and a turn in sending, waiting or saving throw StateError at once, as does any other
    // active operation unless a reply is being spoken (a new message interrupts it). Failures of
    // preparation (blank text, no profile, no voice, ...) fail the returned future.
    Future<void> sendText(QString text, LearnerInputChannel channel = LearnerInputChannel::typed);

    // A spoken turn. The start checks the permissions (a missing one is reported through the
    // permission callback and ends quietly in idle), silences the tutor and starts recognition in
    // the learner's dialect; the state follows the live transcript in listening. A no-speech or
    // transient recognizer failure at start ends quietly with feedback failed; any other failure
    // is published the same way and fails the returned future.
    Future<void> startSpeechInput();
    // Stops recognition and answers the finished text: cut to the learner message limit,
    // repaired, split into paragraphs from 40 words, journalled, and left in idle as the draft.
    // The empty text when nothing was said (feedback noSpeech) or when the stop was overtaken by
    // a cancel. StateError "Speech input is not ready to stop." unless listening with no
    // operation active.
    Future<QString> stopSpeechInput();
    // Ends a pending speech input without a result: idle is published at once, then recognition,
    // the snapshot subscription and the tutor's speech are stopped. Nothing when no speech input
    // is pending.
    Future<void> cancelPendingSpeechInput();
    // In idle with feedback noSpeech or failed, publishes the default state; otherwise nothing.
    void clearSpeechInputFeedback();
    // In idle with a failed start because speech recognition is not set up (its model missing or
    // damaged), looks again without listening: when it is set up now, publishes the default state
    // as clearSpeechInputFeedback does; when it still is not, the failure stays (the newest one, if
    // it differs). A state that moved on meanwhile is left alone. Otherwise nothing.
    Future<void> recheckSpeechRecognition();

    // Translates a committed turn's reply and stores it with the turn (with its usage in a main
    // conversation). Completes at once when the reply is already translated; ArgumentError for a
    // marker turn; fails with DailyLimitBlockedException while the daily limit blocks. A second
    // request while one runs for the same turn shares it. A failure publishes the turn id on
    // translationFailures. Never changes the published state.
    Future<void> translateTutorReply(ConversationTurn turn);
    // Translates a text the screen shows under its own `key`; nothing is stored, the usage is
    // recorded for the conversation. A second request for a running key shares it (even when the
    // daily limit blocks meanwhile); a failure publishes the key on staticTranslationFailures.
    Future<QString> translateStaticTutorText(QString key, QString text);

    // Stops whatever runs (its work goes on but publishes nothing more), silences the tutor and
    // publishes the default state.
    Future<void> cancel();
    // The learner throws the conversation away: everything stops, the store clears it (with a newly
    // drawn activity of the tutor) and completed, or failed with the error, is published.
    Future<void> cancelAndClearConversation();
    // In a failed turn with text: publishes the default state and answers the text for the
    // composer. StateError otherwise.
    QString editFailedMessage();
    // Draws and stores the tutor's pre-conversation activity of a fresh main conversation; nothing
    // for training.
    Future<void> startNewConversationEntry();
    // Stops everything, publishes the disposed state and closes the states stream. A second call
    // does nothing; every later call but the getters and markSpeechLatency fails.
    Future<void> dispose();

    // Speaks a reply held back by the advertisement pause; publishes nothing.
    Future<void> speakTurnAfterAdvertisement(TutorReply reply);
    // Plays the fresh greeting of a new conversation.
    Future<void> speakFreshGreetingPlan(QStringList texts);
    // Says the opening message of a training conversation that has no turns yet.
    Future<void> speakTrainingOpening();
    Future<void> replayTutorText(QString text);
    Future<void> replayTutorTexts(QStringList texts);
    Future<void> replayCorrection(QString form, CorrectionKind kind);
    // Forwards a latency mark to the speech trace; never fails.
    void markSpeechLatency(const QString& name);

private:
    struct Generations {
        std::uint64_t operation = 0;
        std::uint64_t send = 0;
    };
    struct SendRun;
    struct ActiveOperation {
        std::uint64_t id = 0;
        Future<void> future;
    };

    // Publishing and the operation rule.
    void publish(ConversationState state);
    void requireNotDisposed() const;
    void requireReadyForNewOperation() const;
    Future<void> beginOperation(std::function<Future<void>()> operation, bool replaceAcceptedPlayback);
    Future<void> trackOperation(Future<void> operation, std::uint64_t id);
    bool isCurrentSend(const Generations& generations) const;
    bool isCurrentOperation(std::uint64_t operationGeneration) const;

    // Shared lookups.
    std::shared_ptr<const ApplicationState> requiredData() const;
    UserConfiguration requiredConfiguration() const;
    QString requiredTutorVoice() const;
    QString nextReplyRequestId();
    std::optional<QString> drawPreConversationActivity();
    Future<void> recordUsage(ModelUsage usage, bool conversationOnly = false,
                             std::optional<QString> turnId = std::nullopt);
    Future<bool> recordFailure(TutorReplyFailureDiagnostic diagnostic);
    std::int64_t nowMicros() const;

    // Sending.
    Future<void> runSendOperation(QString text, LearnerInputChannel channel);
    Future<void> send(QString text, Generations generations, LearnerInputChannel channel, Future<void> speechStopped);
    Future<void> sendWithUsage(std::shared_ptr<SendRun> run, Future<void> speechStopped);
    void prepareMainWindow(SendRun& run) const;
    void prepareTrainingWindows(SendRun& run) const;
    bool withinBudget(const SendRun& run, TutorConversationPromptContext context) const;
    TutorConversationPromptContext promptContextOf(const SendRun& run) const;
    Future<TutorReply> attempt(std::shared_ptr<SendRun> run, LlmAttemptContext context);
    void settleAfterFailedSend(const SendRun& run);

    // The turn's outcome.
    Future<void> finishTurn(std::shared_ptr<SendRun> run, LlmOperationState<TutorReply> outcome);
    Future<void> failTurn(std::shared_ptr<SendRun> run, LlmFailed failure);
    Future<void> commitAndSpeak(std::shared_ptr<SendRun> run, TutorReply reply, int attempts);
    void startDialectDetectionIfDue(const ConversationTurn& turn);
    Future<void> runDialectDetection(DialectDetectionRequest request, ConversationTurn turn,
                                     std::uint64_t clearGeneration);

    // The spoken turn.
    Future<void> runSpeechStart(std::uint64_t generation);
    void handleSpeechSnapshot(std::uint64_t generation, const SpeechRecognitionSnapshot& snapshot);
    Future<QString> runSpeechStop();
    Future<QString> finishTranscript(std::uint64_t generation, QString transcript);
    Future<void> recordSpeechFailure(std::exception_ptr error, QString stage);
    void cancelSpeechSubscription();
    bool isSpeechInputPending() const;
    // Cancel, clear and dispose: stops recognition when a speech input is pending; never fails.
    Future<void> cancelRecognitionQuietly();
    std::optional<QString> previousTutorContext() const;

    // Translations.
    Future<void> runReplyTranslation(ConversationTurn turn);
    Future<QString> runStaticTranslation(QString key, QString text);

    // Speaking.
    Future<bool> speakTurnSequence(TutorReply reply, QString voiceId, std::function<bool()> isCurrent);

    Tutor tutor_;
    ConversationContext context_;
    ConversationSessionServices services_;
    BeforeSend beforeSend_;
    LlmOperationBoundary boundary_;

    BroadcastStream<ConversationState> states_;
    ConversationState state_;
    bool disposed_ = false;
    std::optional<ActiveOperation> activeOperation_;
    std::uint64_t operationIds_ = 0;
    std::uint64_t operationGeneration_ = 0;
    std::uint64_t sendGeneration_ = 0;
    std::uint64_t clearGeneration_ = 0;
    std::uint64_t requestCounter_ = 0;
    LearnerSendListener onLearnerSend_;

    BroadcastStream<SpeechRecognitionSnapshot> speechSnapshots_;
    std::optional<StreamSubscription> speechSubscription_;
    std::optional<std::uint64_t> speechStartToken_;
    std::optional<SpeechRecognitionSnapshot> lastSpeechSnapshot_;
    std::uint64_t finalizationCounter_ = 0;

    BroadcastStream<QString> translationFailures_;
    BroadcastStream<QString> staticTranslationFailures_;
    std::map<QString, Future<void>> replyTranslations_;
    std::map<QString, Future<QString>> staticTranslations_;
};

}  // namespace quorbel
