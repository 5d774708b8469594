#pragma once

#include "foundation/async/broadcast_stream.h"
#include "foundation/async/change_notifier.h"
#include "foundation/async/future.h"
#include "product/application/learner_action.h"
#include "product/models/conversation_enums.h"
#include "product/models/tutor.h"
#include "product/screens/conversation/conversation_frames.h"
#include "product/screens/conversation/conversation_history_end_scroller.h"
#include "product/screens/conversation/conversation_screen_parts.h"
#include "product/services/conversation/conversation_service.h"
#include "product/models/system_voice.h"
#include "product/services/daily_usage_limit.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace quorbel {

class ConversationModeChoice;

// What the shell gives the conversation screen; read again at each use.
struct ConversationScreenSetup {
    ConversationScreenSetup(Tutor tutor, ConversationContext context)
        : tutor(std::move(tutor)), context(std::move(context)) {}

    Tutor tutor;
    ConversationContext context;
    std::shared_ptr<ConversationService> conversationService;
    // The dictation of the name edit; none where the run offers no profile dictation (the name is
    // then typed only).
    std::function<std::shared_ptr<ConversationProfileDictation>()> startProfileInput;
    // Opens the dictation settings; none where they do not open on this system.
    std::function<Future<void>()> openDictationSettings;
    std::function<void()> onRequestVoiceChange;
    std::function<void()> onFinish;
    std::function<void(QString turnId)> onStartTraining;
    std::function<void(const TutorReply&)> onTurnCompleted;
    std::function<Future<void>(EnglishDialect)> onDialectChange;
    // The installed voices (the header's voice pill) and whether a dialect is ready to practise (the
    // dialect menu); read at each rebuild.
    std::function<std::vector<SystemVoice>()> voices;
    std::function<bool(EnglishDialect)> isVariantReady;
    bool greetingSuppressed = false;
    bool freshEntry = false;
    // The fresh entry could not be saved (the state file cannot be written): the learner's choice of
    // the tutor did not hold, and is to be made again where it was made, which says so. None: the
    // failure is reported as any failed action.
    std::function<void()> onEntryNotSaved;
    std::optional<TutorReply> replyToSpeakAfterAdvertisement;

    // Frame-end callbacks and the history's scroll position (the widget's, or a test's).
    std::shared_ptr<ConversationFrames> frames;
    std::shared_ptr<HistoryScrollPosition> historyScroll;
    // One developer log line under "quorbel.fresh_greeting_notice"; the default logs through Qt.
    std::function<void(const QString&)> logFreshGreeting;
    // An accessibility live announcement (the view sends it to the screen reader).
    std::function<void(const QString&)> announce;
};

// The hub of the conversation screen: owns the conversation, settings and profile-dictation
// sessions of one conversation, turns their streams, the store and the daily limit into screen
// state, and carries out every learner action. Headless: the widgets render `snapshot`-style
// getters and listen for changes ("rebuilds"); everything awaited is guarded by `isShown()`.
//
// Created by `create` (which runs the creation steps as the screen enters the tree) and ended by
// `remove` (which runs the removal order); owned by a shared pointer.
class ConversationScreenState final : public ChangeNotifier,
                                      public std::enable_shared_from_this<ConversationScreenState> {
    struct ConstructionToken {};

public:
    static std::shared_ptr<ConversationScreenState> create(ConversationScreenSetup setup);
    ConversationScreenState(ConstructionToken, ConversationScreenSetup setup);
    ~ConversationScreenState() override;

    // The removal order: hook, listeners, subscriptions, sessions, controllers. Idempotent.
    void remove();
    bool isShown() const { return shown_; }

    // --- What the screen shows.
    const ConversationScreenSetup& setup() const { return setup_; }
    const std::shared_ptr<ConversationSession>& flow() const { return flow_; }
    const std::shared_ptr<ConversationSettingsSession>& settings() const { return settings_; }
    const std::shared_ptr<ConversationProfileDictation>& profileDictation() const { return profileSpeechInput_; }
    const ConversationState& conversationState() const { return conversationState_; }
    ComposerMode composerMode() const { return composerMode_; }
    ProfileEdit profileEdit() const { return profileEdit_; }
    std::optional<EnglishLevel> selectedLevel() const { return selectedLevel_; }
    std::chrono::milliseconds recordingElapsed() const { return recordingElapsed_; }
    const MicrophoneReading& microphoneReading() const { return microphoneReading_; }
    bool profileOpen() const { return profileOpen_; }
    bool dialectOpen() const { return dialectOpen_; }
    bool clearOpen() const { return clearOpen_; }
    bool finishOpen() const { return finishOpen_; }
    bool modeMenuOpen() const { return modeMenuOpen_; }
    const std::optional<QString>& pendingActionMessage() const { return pendingActionMessage_; }
    bool advertisementShown() const { return advertisementShown_; }
    // The last "Clear conversation" failed: the conversation is kept and the composer says so.
    bool clearFailed() const { return clearFailed_; }
    bool freshGreetingDone() const { return freshGreetingDone_; }
    const std::optional<QString>& profileError() const { return profileError_; }
    int profileEditGeneration() const { return profileEditGeneration_; }
    const std::set<QString>& failedReplyTranslations() const { return failedReplyTranslations_; }
    const std::set<QString>& pendingReplyTranslations() const { return pendingReplyTranslations_; }
    const std::map<QString, QString>& staticTranslations() const { return staticTranslations_; }
    const std::set<QString>& pendingStaticTranslations() const { return pendingStaticTranslations_; }
    const std::set<QString>& failedStaticTranslations() const { return failedStaticTranslations_; }
    const std::shared_ptr<ConversationDraft>& controller() const { return controller_; }
    const std::shared_ptr<ConversationDraft>& profileController() const { return profileController_; }
    ConversationFieldFocus& fieldFocus() { return fieldFocus_; }
    ConversationHistoryEndScroller* historyEndScroller() const { return historyEndScroller_.get(); }
    const std::shared_ptr<DailyUsageLimit>& usage() const { return usage_; }

    // Derived values.
    bool isBusy() const;
    bool isTraining() const { return setup_.context.isTraining(); }
    std::optional<UserConfiguration> configuration() const;
    std::optional<UserProfile> profile() const;
    QString freshGreeting() const;
    bool composerShown() const;
    bool focusActionsAvailable() const;
    DailyUsageView dailyView() const;
    ConversationTurns history() const;

    // --- Learner actions.
    Future<void> startRecording();
    Future<void> stopRecording();
    Future<void> send();
    Future<void> submit(QString text);
    Future<void> retryFailedMessage();
    void editFailedMessage();
    void toggleModeMenu();
    Future<void> pickMode(const ConversationModeChoice& choice);
    Future<void> changeTopic();
    Future<void> translateTutorReply(ConversationTurn turn);
    Future<void> translateStaticTutorText(QString key, QString text);
    Future<void> replayTutorReply(TutorReply reply);
    Future<void> replayTutorText(QString text);
    Future<void> replayTutorTexts(QStringList texts);
    Future<void> replayCorrection(QString text, CorrectionKind kind);
    void openProfileMenu();
    void dismissProfileMenu();
    void setDialectOpen(bool open);
    Future<void> pickDialect(EnglishDialect dialect);
    void requestVoiceChangeAfterInterrupt();
    void toggleClearAfterInterrupt();
    void cancelClear();
    Future<void> confirmClear();
    void requestFinish();
    void cancelFinish();
    void confirmFinish();
    void openDictationSettings();
    // "Check again" on the speech notice: looks at speech recognition again; the notice goes when it
    // is set up now and stays when not.
    Future<void> recheckDictationSettings();
    // "Continue by typing" on the speech notice: it goes, and the conversation takes typing.
    void dismissDictationNotice();
    void startTraining(const QString& turnId);

    // --- The in-conversation profile edit.
    Future<void> startProfileEdit(ProfileEdit edit);
    Future<void> startProfileRecording();
    Future<void> stopProfileRecording();
    Future<void> saveProfileEdit();
    void clearProfileErrorForChangedDraft(const QString& text);
    void selectLevel(EnglishLevel level);
    Future<void> saveLevelProfileEdit();
    Future<void> cancelProfileEdit();
    Future<void> replayProfileQuestion(QString text);
    // The microphone and send actions of the composer, main or profile by the edit in progress.
    Future<void> microphoneAction();
    Future<void> sendAction();
    bool hasProfileDictation() const { return static_cast<bool>(profileSpeechInput_); }

    // The shared question text of an edit (empty for none).
    static QString profileEditQuestion(ProfileEdit edit);

private:
    void created();
    void rebuild() { notifyListeners(); }
    void logGreeting(const QString& event, const QString& stage, std::exception_ptr error = nullptr) const;
    void decideFreshGreeting();
    Future<void> speakFreshGreeting();
    void endFreshGreetingForSend();
    void afterFirstFrame(std::function<void(ConversationScreenState&)> step);
    Future<void> enterFreshConversation();
    void handleState(const ConversationState& state);
    void replaceSubmittedComposerController();
    void dataChanged();
    void usageChanged();
    void announceLowTime();
    bool hasRealExchange() const;
    // Whether the learner sees a failure of a session call already: published by the session (a
    // failed turn or playback, a speech failure) or a refusal the screen shows (too long, the daily
    // limit reached).
    bool failureShown(const std::exception_ptr& error) const;
    ShownFailure shownOnScreen() const;
    void interruptAudioForHeaderAction();
    Future<void> dispatchActionMessage(QString text);
    Future<void> sendActionMessage(QString text);
    void clearProfileQuestionTranslations();
    Future<void> finishProfileEdit();
    QString profileInputError(ProfileEdit edit) const;
    bool sameEdit(int generation, ProfileEdit edit) const {
        return shown_ && generation == profileEditGeneration_ && edit == profileEdit_;
    }
    EnglishDialect currentDialect() const;

    ConversationScreenSetup setup_;
    bool shown_ = false;
    bool removed_ = false;

    std::shared_ptr<ConversationSession> flow_;
    std::shared_ptr<ConversationSettingsSession> settings_;
    std::shared_ptr<ConversationProfileDictation> profileSpeechInput_;
    std::shared_ptr<ConversationDraft> controller_;
    std::shared_ptr<ConversationDraft> profileController_;
    ConversationFieldFocus fieldFocus_;
    std::unique_ptr<ConversationHistoryEndScroller> historyEndScroller_;
    std::shared_ptr<DailyUsageLimit> usage_;

    std::optional<ChangeNotifier::ListenerId> storeListener_;
    std::optional<ChangeNotifier::ListenerId> usageListener_;
    StreamSubscription lowTimeSubscription_;
    StreamSubscription stateSubscription_;
    StreamSubscription speechSnapshotSubscription_;
    StreamSubscription profileSpeechSubscription_;
    StreamSubscription translationFailureSubscription_;
    StreamSubscription staticTranslationFailureSubscription_;

    ConversationState conversationState_;
    ComposerMode composerMode_ = ComposerMode::idle;
    ProfileEdit profileEdit_ = ProfileEdit::none;
    std::optional<EnglishLevel> selectedLevel_;
    std::chrono::milliseconds recordingElapsed_{0};
    MicrophoneReading microphoneReading_ = MicrophoneReading::silent();
    bool profileOpen_ = false;
    bool dialectOpen_ = false;
    bool clearOpen_ = false;
    bool finishOpen_ = false;
    bool modeMenuOpen_ = false;
    std::optional<QString> pendingActionMessage_;
    bool advertisementShown_ = false;
    bool clearFailed_ = false;
    bool freshGreetingDone_ = true;
    std::optional<QString> profileError_;
    int profileEditGeneration_ = 0;
    std::set<QString> failedReplyTranslations_;
    std::set<QString> pendingReplyTranslations_;
    std::map<QString, QString> staticTranslations_;
    std::set<QString> pendingStaticTranslations_;
    std::set<QString> failedStaticTranslations_;
};

// The type name of an error for logs ("StateError"; "unknown" for a foreign exception).
QString conversationErrorTypeName(const std::exception_ptr& error);

}  // namespace quorbel
