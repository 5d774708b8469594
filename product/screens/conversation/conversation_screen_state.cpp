/*
 * Runs one conversation screen: it owns the text drafts, the composer mode and the open menus, and
 * turns learner actions into calls on the conversation session. Commands go out through flow_, and
 * results come back as states that handleState folds into the composer mode before calling
 * rebuild. create() must be used, since created() wires the callbacks, and remove() undoes that
 * wiring. Callbacks hold weak references, and coroutines hold a shared one and look at shown_ or
 * sameEdit after waiting, so a late result cannot change a screen or profile edit that has ended.
 * A profile edit borrows the same composer mode but has its own draft and dictation.
 */
#include "product/screens/conversation/conversation_screen_state.h"

#include "foundation/errors/errors.h"
#include "foundation/files/file_system_error.h"
#include "foundation/text/text.h"
#include "product/application/learner_action.h"
#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/interface_texts.h"
#include "product/l10n/shared_english_texts.h"
#include "product/language_model/learner_message_limit.h"
#include "product/services/conversation/conversation_focus.h"
#include "product/services/daily_usage_limit.h"
#include "product/state/application_state_store.h"

#include <QLoggingCategory>

namespace quorbel {

Q_LOGGING_CATEGORY(freshGreetingNoticeLog, "quorbel.fresh_greeting_notice")

namespace {

// These modes span a dictation from the microphone press to the arrival of its text. The
// transcribed mode is left out: the text is then already in the draft, and a cancel or a failure
// must not throw it away.
bool isListeningMode(ComposerMode mode) {
    return mode == ComposerMode::recording || mode == ComposerMode::processing ||
           mode == ComposerMode::awaitingTranscript;
}

// Listening, recognizing and speaking do not count as busy. Header actions therefore stay open
// during audio, which they interrupt, but are held back while a message is on its way or being
// saved.
bool isBusyStatus(ConversationStatus status) {
    return status == ConversationStatus::sending || status == ConversationStatus::waiting ||
           status == ConversationStatus::saving;
}

}  // namespace

QString conversationErrorTypeName(const std::exception_ptr& error) {
    if (!error) {
        return QStringLiteral("none");
    }
    // Rethrowing is the way to reach the type behind an exception_ptr. Handlers are tried from top
    // to bottom, so a Failure gives its own type name before the general handlers can claim it.
    try {
        std::rethrow_exception(error);
    } catch (const Failure& failure) {
        return failure.typeName();
    } catch (const std::exception&) {
        return QStringLiteral("Exception");
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

std::shared_ptr<ConversationScreenState> ConversationScreenState::create(ConversationScreenSetup setup) {
    // Construction takes two steps because weak_from_this() is still empty inside a constructor.
    // The callbacks wired in created() need it, so they are set up once the shared pointer exists.
    auto state = std::make_shared<ConversationScreenState>(ConstructionToken{}, std::move(setup));
    state->created();
    return state;
}

ConversationScreenState::ConversationScreenState(ConstructionToken, ConversationScreenSetup setup)
    : setup_(std::move(setup)) {
    // Filling in the defaults here lets the rest of the class call the frame scheduler and the
    // greeting log without testing them for null.
    if (!setup_.frames) {
        setup_.frames = schedulerConversationFrames();
    }
    if (!setup_.logFreshGreeting) {
        setup_.logFreshGreeting = [](const QString& line) { qCInfo(freshGreetingNoticeLog).noquote() << line; };
    }
}

// Calling remove() again is harmless: if the owner has already called it, removed_ makes this call
// return before it touches the sessions.
ConversationScreenState::~ConversationScreenState() { remove(); }

// ---------------------------------------------------------------------------------------------
// Creation and removal.

void ConversationScreenState::created() {
    // Set before any wiring, because the callbacks registered below do nothing while this is
    // false.
    shown_ = true;
    // The scroller, listeners and subscriptions are kept by this object or by services that may
    // outlive it. A shared pointer in their callbacks would keep the screen alive, so each locks
    // this weak one when it runs.
    auto weak = weak_from_this();
    // 1. The two text controllers.
    controller_ = std::make_shared<ConversationDraft>();
    profileController_ = std::make_shared<ConversationDraft>();
    // 2. The end scroller: held off while the learner dictates, silent once the screen left.
    historyEndScroller_ = std::make_unique<ConversationHistoryEndScroller>(
        setup_.historyScroll, setup_.frames,
        [weak]() {
            auto self = weak.lock();
            if (!self) {
                return false;
            }
            const auto status = self->conversationState_.status();
            return status == ConversationStatus::listening || status == ConversationStatus::recognizing;
        },
        [weak]() {
            auto self = weak.lock();
            return self && self->shown_;
        });
    // 3. The shared daily limit.
    usage_ = setup_.conversationService->services().dailyUsageLimit;
    // The daily limit is optional. Without it no listener is registered, and dailyView() gives a
    // default view.
    if (usage_) {
        usageListener_ = usage_->addListener([weak]() {
            if (auto self = weak.lock()) {
                self->usageChanged();
            }
        });
        lowTimeSubscription_ = usage_->lowTimeNotices().listen([weak](const DailyUsageLimit::LowTimeNotice&) {
            if (auto self = weak.lock(); self && self->shown_) {
                self->announceLowTime();
            }
        });
    }
    // 4. The conversation session; its before-send callback lets the sending state be drawn first.
    auto frames = setup_.frames;
    // The callback captures the frame scheduler and not the screen, so a send that is waiting on
    // this future can still go on after the screen has gone. The promise is completed by the next
    // after-frame step.
    ConversationSession::BeforeSend beforeSend = [frames]() {
        auto drawn = std::make_shared<Promise<void>>();
        frames->afterFrame([drawn]() { drawn->complete(); });
        return drawn->future();
    };
    if (setup_.context.isTraining()) {
        // A training context must carry a source turn id, since it is dereferenced here without a
        // test.
        flow_ = setup_.conversationService->startTrainingConversation(*setup_.context.sourceTurnId(), setup_.tutor,
                                                                      beforeSend);
    } else {
        flow_ = setup_.conversationService->startMainConversation(setup_.tutor, beforeSend);
    }
    flow_->setOnLearnerSend([weak]() {
        if (auto self = weak.lock()) {
            self->endFreshGreetingForSend();
        }
    });
    // 5. A fresh entry draws a new pre-conversation activity after the first frame.
    if (setup_.freshEntry && !isTraining()) {
        // The entry is begun after a frame, by which time the subscriptions and the store listener
        // below are in place to receive what it changes.
        afterFirstFrame([](ConversationScreenState& self) {
            startLearnerAction([&]() { return self.enterFreshConversation(); });
        });
    }
    // 6. The settings session, then the profile dictation.
    settings_ = setup_.conversationService->startSettings();
    // Profile dictation is optional as well. Without it the recording methods of a profile edit
    // return at once, and replayProfileQuestion uses the conversation's voice instead.
    if (setup_.startProfileInput) {
        profileSpeechInput_ = setup_.startProfileInput();
    }
    // 7. The store.
    if (auto store = setup_.conversationService->services().store) {
        storeListener_ = store->addListener([weak]() {
            if (auto self = weak.lock()) {
                self->dataChanged();
            }
        });
    }
    // 8. The session's streams.
    stateSubscription_ = flow_->states().listen([weak](const ConversationState& state) {
        if (auto self = weak.lock()) {
            self->handleState(state);
        }
    });
    speechSnapshotSubscription_ = flow_->speechSnapshots().listen([weak](const SpeechRecognitionSnapshot& snapshot) {
        auto self = weak.lock();
        if (!self || !self->shown_) {
            return;
        }
        // Snapshots feed just the elapsed time and the level display. The composer mode follows
        // the session's states in handleState, so a snapshot cannot start or end a recording on
        // the screen.
        self->recordingElapsed_ = snapshot.elapsed;
        self->microphoneReading_ = snapshot.reading;
        self->rebuild();
    });
    if (profileSpeechInput_) {
        profileSpeechSubscription_ =
            profileSpeechInput_->states().listen([weak](const ConversationProfileDictation::State& state) {
                auto self = weak.lock();
                // Both dictations share microphoneReading_. A reading that arrives after the
                // profile edit closed is dropped, so it does not overwrite the conversation's own
                // level.
                if (!self || !self->shown_ || self->profileEdit_ == ProfileEdit::none) {
                    return;
                }
                self->microphoneReading_ = state.reading;
                self->rebuild();
            });
    }
    translationFailureSubscription_ = flow_->translationFailures().listen([weak](const QString& turnId) {
        auto self = weak.lock();
        if (!self || !self->shown_) {
            return;
        }
        self->failedReplyTranslations_.insert(turnId);
        self->rebuild();
    });
    staticTranslationFailureSubscription_ = flow_->staticTranslationFailures().listen([weak](const QString& key) {
        auto self = weak.lock();
        if (!self || !self->shown_) {
            return;
        }
        // This is where a static text's failure gets marked, because translateStaticTutorText
        // swallows its exception. The key leaves the pending set here too, so the learner can ask
        // again even before that coroutine resumes.
        self->pendingStaticTranslations_.erase(key);
        self->failedStaticTranslations_.insert(key);
        self->rebuild();
    });
    // 9. The fresh greeting.
    decideFreshGreeting();
    // 10. An existing history is revealed.
    if (!flow_->history().empty()) {
        historyEndScroller_->revealAfterLayout(false);
    }
    // 11. The opening of a new training conversation.
    if (isTraining() && flow_->history().empty()) {
        // The opening is spoken just for a training conversation with no history. One that is
        // reopened with turns in it is revealed by the step above and stays quiet.
        const auto opening = flow_->openingUserMessage();
        if (opening && !isBlank(*opening)) {
            afterFirstFrame([](ConversationScreenState& self) {
                startLearnerAction([&]() { return self.flow_->speakTrainingOpening(); });
            });
        }
    }
    // 12. The reply held back by the advertisement pause.
    if (setup_.replyToSpeakAfterAdvertisement) {
        // The reply is copied into the step, which runs a frame later and so does not depend on
        // the optional in setup_ keeping its value.
        afterFirstFrame([reply = *setup_.replyToSpeakAfterAdvertisement](ConversationScreenState& self) {
            startLearnerAction([&]() { return self.flow_->speakTurnAfterAdvertisement(reply); });
        });
    }
}

void ConversationScreenState::remove() {
    // Covers a repeated call and an object whose created() never got as far as making the session.
    // In both cases there is nothing to unhook, and the calls below would follow a null flow_.
    if (removed_ || !flow_) {
        removed_ = true;
        shown_ = false;
        return;
    }
    // Both flags change before the teardown, so a callback set off by one of the steps below
    // already finds the screen gone and leaves its fields alone.
    removed_ = true;
    shown_ = false;
    // 1. The session's learner-send hook.
    flow_->setOnLearnerSend(nullptr);
    // 2. The store and usage listeners.
    if (storeListener_) {
        // The store can be disposed before the screen, so it is asked first. The listener id is
        // dropped either way.
        if (auto store = setup_.conversationService->services().store; store && !store->isDisposed()) {
            store->removeListener(*storeListener_);
        }
        storeListener_.reset();
    }
    if (usageListener_ && usage_) {
        usage_->removeListener(*usageListener_);
        usageListener_.reset();
    }
    // 3. The subscriptions.
    lowTimeSubscription_.cancel();
    speechSnapshotSubscription_.cancel();
    profileSpeechSubscription_.cancel();
    translationFailureSubscription_.cancel();
    staticTranslationFailureSubscription_.cancel();
    stateSubscription_.cancel();
    // 4. The sessions, not awaited.
    if (profileSpeechInput_) {
        profileSpeechInput_->dispose();
    }
    // Nothing can wait for this future, as remove() also runs from the destructor. The session
    // goes after the subscriptions are cancelled, so the states it may publish while closing no
    // longer reach this object.
    startLearnerAction([&]() { return flow_->dispose(); });
    settings_->dispose();
    // 5. The controllers, the focus handle and the end scroller.
    controller_->dispose();
    profileController_->dispose();
    fieldFocus_.dispose();
    historyEndScroller_->dispose();
}

void ConversationScreenState::afterFirstFrame(std::function<void(ConversationScreenState&)> step) {
    // The step gets the screen as a reference instead of capturing it. The weak pointer is locked
    // for the length of the call, and a screen that was removed before the frame skips the step.
    setup_.frames->afterFrame([weak = weak_from_this(), step = std::move(step)]() {
        auto self = weak.lock();
        if (self && self->shown_) {
            step(*self);
        }
    });
}

// The entry is saved as the conversation opens. A save that fails is the learner's choice of the
// tutor not kept: shown where the choice is made again (and so recorded as shown, once), unless the
// screen has gone meanwhile. Any other failure is reported as the action's.
Future<void> ConversationScreenState::enterFreshConversation() {
    // The coroutine frame keeps this reference, so the object lives until the waiting ends even if
    // its owner lets go meanwhile. The other coroutines in this class begin the same way.
    auto self = shared_from_this();
    // Called outside the try block on purpose of order: an exception thrown by the call itself
    // passes straight to the caller, and just a failure of the awaited save is handled below.
    Future<void> entering = flow_->startNewConversationEntry();
    try {
        co_await entering;
    } catch (const FileSystemError&) {
        if (!shown_ || !setup_.onEntryNotSaved) {
            throw;
        }
        ProductErrorReporter::recordVisibleError(std::current_exception());
        const auto notSaved = setup_.onEntryNotSaved;
        notSaved();
    }
}

// ---------------------------------------------------------------------------------------------
// Derived values.

bool ConversationScreenState::isBusy() const { return isBusyStatus(conversationState_.status()); }

std::optional<UserConfiguration> ConversationScreenState::configuration() const {
    // The store is read anew on each call and nothing is cached, so a rebuild after dataChanged()
    // sees the current values. A missing store and a store without data both come out as no
    // configuration.
    const auto& store = setup_.conversationService->services().store;
    if (!store || !store->data()) {
        return std::nullopt;
    }
    return store->data()->userConfiguration();
}

std::optional<UserProfile> ConversationScreenState::profile() const {
    const auto configuration = this->configuration();
    return configuration ? configuration->userProfile() : std::nullopt;
}

EnglishDialect ConversationScreenState::currentDialect() const {
    const auto configuration = this->configuration();
    // Until a configuration is loaded the US dialect stands in, so dictation has a dialect to
    // start with.
    return configuration ? configuration->currentEnglishDialect() : EnglishDialect::us;
}

QString ConversationScreenState::freshGreeting() const {
    const auto& store = setup_.conversationService->services().store;
    // The index comes from the store per tutor, and 0 is used when there is no data. It is looked
    // up at the moment of speaking, so a greeting spoken after a clear uses whatever index is
    // stored by then.
    const std::int64_t index = store && store->data() ? store->data()->greetingIndexFor(setup_.tutor.id()) : 0;
    return setup_.tutor.greetingAt(index);
}

ConversationTurns ConversationScreenState::history() const { return flow_ ? flow_->history() : ConversationTurns(); }

DailyUsageView ConversationScreenState::dailyView() const { return usage_ ? usage_->view() : DailyUsageView(); }

bool ConversationScreenState::composerShown() const {
    // An open profile edit needs the composer for its answer, whatever the conversation is doing.
    // Otherwise waiting and failed hide it, unless there is speech feedback to show: failed with
    // no feedback gives false, failed with feedback gives true.
    if (profileEdit_ != ProfileEdit::none) {
        return true;
    }
    const auto status = conversationState_.status();
    if ((status == ConversationStatus::failed || status == ConversationStatus::waiting) &&
        conversationState_.speechInputFeedback() == SpeechInputFeedback::none) {
        return false;
    }
    return true;
}

bool ConversationScreenState::focusActionsAvailable() const {
    // All four conditions must hold. For example, a transcribed draft in an idle conversation
    // allows the actions, while the same draft with the daily limit reached does not, and neither
    // does a recording in progress.
    return !isBusy() && composerShown() &&
           (composerMode_ == ComposerMode::idle || composerMode_ == ComposerMode::transcribed) &&
           !dailyView().isBlocked();
}

bool ConversationScreenState::hasRealExchange() const {
    for (const auto& turn : history()) {
        // Markers are entries in the history that are not an exchange with the tutor, so a history
        // made up of markers alone still counts as fresh and gets the greeting.
        if (!turn.isMarker()) {
            return true;
        }
    }
    return false;
}

bool ConversationScreenState::failureShown(const std::exception_ptr& error) const {
    if (isFailureOf<LearnerMessageTooLongException>(error) || isFailureOf<DailyLimitBlockedException>(error)) {
        return true;  // the composer's length line, the limit notice
    }
    const ConversationState& state = flow_->state();
    // Two exception_ptr values are equal when they refer to the same exception object, so this
    // asks whether this very failure is the one in the state. With the failed and playbackFailed
    // statuses any error counts as shown, because the screen is already displaying a failure.
    return error == state.error() || error == state.speechFailure() || state.status() == ConversationStatus::failed ||
           state.status() == ConversationStatus::playbackFailed;
}

ShownFailure ConversationScreenState::shownOnScreen() const {
    // The predicate may be asked long after the action began, so it holds a weak reference. Once
    // the screen is gone it answers false, meaning that no one saw the failure.
    return [weak = weak_from_this()](const std::exception_ptr& error) {
        const auto self = weak.lock();
        return self && self->failureShown(error);
    };
}

// ---------------------------------------------------------------------------------------------
// The fresh greeting.

void ConversationScreenState::logGreeting(const QString& event, const QString& stage, std::exception_ptr error) const {
    // Produces one line of key=value pairs, such as "event=sequence_started tutor=<id>
    // stage=greeting error_type=none", where none stands for a null error.
    setup_.logFreshGreeting(QStringLiteral("event=") + event + QStringLiteral(" tutor=") + setup_.tutor.id() +
                            QStringLiteral(" stage=") + stage + QStringLiteral(" error_type=") +
                            conversationErrorTypeName(error));
}

void ConversationScreenState::decideFreshGreeting() {
    if (isTraining() || setup_.greetingSuppressed || hasRealExchange()) {
        logGreeting(QStringLiteral("sequence_not_scheduled"), setup_.greetingSuppressed
                                                                  ? QStringLiteral("navigation_suppressed")
                                                                  : QStringLiteral("existing_history"));
        return;
    }
    // From here until the flag is set again, a learner's message or a restored exchange is logged
    // as interrupting the greeting. It is cleared now and not at the first frame, so an event in
    // between is noticed too.
    freshGreetingDone_ = false;
    logGreeting(QStringLiteral("sequence_scheduled"), QStringLiteral("greeting"));
    flow_->markSpeechLatency(QStringLiteral("screen_init"));
    setup_.frames->afterFrame([weak = weak_from_this()]() {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        // The latency mark is set before the shown_ test, so the frame is recorded even if the
        // greeting is then dropped.
        self->flow_->markSpeechLatency(QStringLiteral("greeting_frame"));
        if (self->shown_) {
            startLearnerAction([&]() { return self->speakFreshGreeting(); });
        }
    });
}

Future<void> ConversationScreenState::speakFreshGreeting() {
    auto self = shared_from_this();
    logGreeting(QStringLiteral("sequence_started"), QStringLiteral("greeting"));
    std::exception_ptr failure;
    try {
        // The plan holds three texts in speaking order: the tutor's greeting, the title of the
        // names notice and its body. They go to the session in one call, which makes the whole
        // sequence a single future to wait for.
        Future<void> spoken = flow_->speakFreshGreetingPlan(
            {freshGreeting(), sharedText(SharedText::namesNoticeSpokenTitle), sharedText(SharedText::namesNoticeBody)});
        co_await spoken;
    } catch (...) {
        // The failure is kept for the log and not thrown on. A greeting that could not be spoken
        // ends like one that was, so the screen does not stay in the greeting phase and
        // confirmClear() completes normally.
        failure = std::current_exception();
    }
    if (failure) {
        logGreeting(QStringLiteral("speech_failed"), QStringLiteral("active"), failure);
    }
    if (shown_) {
        freshGreetingDone_ = true;
        rebuild();
    }
    logGreeting(QStringLiteral("sequence_finished"), QStringLiteral("complete"));
}

void ConversationScreenState::endFreshGreetingForSend() {
    // The session calls this for every learner send, so all sends after the greeting ended return
    // here. The method changes just the flag and the log; it does not stop the voice.
    if (freshGreetingDone_) {
        return;
    }
    logGreeting(QStringLiteral("sequence_interrupted"), QStringLiteral("learner_sent_message"));
    freshGreetingDone_ = true;
    if (shown_) {
        rebuild();
    }
}

// ---------------------------------------------------------------------------------------------
// What the session, the store and the daily limit publish.

void ConversationScreenState::handleState(const ConversationState& state) {
    if (!shown_) {
        return;
    }
    // Read before anything below can reset pendingActionMessage_. The later branches need to know
    // whether this state belongs to an action message, in which case the learner's own draft must
    // be left alone.
    const bool actionPending = pendingActionMessage_.has_value();
    const auto status = state.status();
    conversationState_ = state;
    // The session hands an unsent message back. A typed one returns to the draft, but the text of
    // an action message was never in the composer and would overwrite what the learner was
    // writing.
    if (state.restoreDraft()) {
        if (!actionPending) {
            controller_->setText(state.text());
        }
        pendingActionMessage_.reset();
        composerMode_ = ComposerMode::idle;
    }
    // Speaking alone is not enough, as greetings and replays may speak too. A state that also
    // carries a turn means a reply has come, so the submitted draft is finished with.
    const bool speakingTurn = status == ConversationStatus::speaking && state.turn().has_value();
    if (speakingTurn) {
        if (!actionPending) {
            replaceSubmittedComposerController();
        }
        composerMode_ = ComposerMode::idle;
    }
    if (status == ConversationStatus::listening) {
        composerMode_ = ComposerMode::recording;
    }
    // Recognition moves the mode on from recording and from nothing else. If the learner has
    // already cancelled and the mode is idle, a late recognizing state does not bring the wait for
    // a transcript back.
    if (status == ConversationStatus::recognizing && composerMode_ == ComposerMode::recording) {
        composerMode_ = ComposerMode::awaitingTranscript;
    }
    if (status == ConversationStatus::failed && isListeningMode(composerMode_)) {
        composerMode_ = ComposerMode::idle;
    }
    // Speech input that ended with feedback, and not with text, leaves nothing to wait for, so the
    // composer is freed to show that feedback.
    if (status == ConversationStatus::idle && state.speechInputFeedback() != SpeechInputFeedback::none &&
        isListeningMode(composerMode_)) {
        composerMode_ = ComposerMode::idle;
    }
    if (status == ConversationStatus::waiting) {
        clearOpen_ = false;
        if (!actionPending) {
            controller_->clear();
        }
    }
    // A pending action survives sending, waiting and saving, and also failed, so that
    // retryFailedMessage() can send it again. Any other status settles it: waiting then failed
    // keeps the text, waiting then speaking drops it.
    if (!isBusyStatus(status) && status != ConversationStatus::failed) {
        pendingActionMessage_.reset();
    }
    rebuild();

    // A dictated message stops itself on reaching the limit, and a length equal to the limit
    // already counts. This comes after the mode was set to recording above, since stopRecording()
    // takes another path in other modes.
    if (status == ConversationStatus::listening && profileEdit_ == ProfileEdit::none &&
        composerMode_ == ComposerMode::recording && learnerMessageLength(state.text()) >= kLearnerMessageLimit) {
        startLearnerAction([&]() { return stopRecording(); });
    }
    if (speakingTurn) {
        historyEndScroller_->revealAfterLayout(true);
    }
    // The flag is set before the callback and never cleared in this class, so one screen reports
    // at most one completed turn for an advertisement, even if the callback causes another state
    // to arrive.
    if (state.showAdvertisement() && !advertisementShown_ && state.turn()) {
        advertisementShown_ = true;
        if (setup_.onTurnCompleted) {
            setup_.onTurnCompleted(state.turn()->tutorReply());
        }
    }
}

void ConversationScreenState::replaceSubmittedComposerController() {
    auto previous = controller_;
    controller_ = std::make_shared<ConversationDraft>();
    // The field on screen still uses the old draft until the next frame draws it with the new one,
    // so disposing it earlier would pull it from under the field. The closure owns it, so it is
    // disposed even when the screen has gone.
    setup_.frames->afterFrame([weak = weak_from_this(), previous]() {
        previous->dispose();
        auto self = weak.lock();
        if (self && self->shown_) {
            self->fieldFocus_.requestFocus();
        }
    });
}

void ConversationScreenState::dataChanged() {
    if (!shown_) {
        return;
    }
    const auto turns = history();
    // An exchange that appears while the greeting is still running means a history was restored,
    // and the conversation no longer counts as fresh.
    if (!freshGreetingDone_ && hasRealExchange()) {
        logGreeting(QStringLiteral("sequence_interrupted"), QStringLiteral("restored_history"));
        freshGreetingDone_ = true;
    }
    // A translation that arrived clears its failure; with no failure kept, no turn needs a look.
    for (auto it = turns.begin(); !failedReplyTranslations_.empty() && it != turns.end(); ++it) {
        if (!it->isMarker() && it->tutorReply().learnerTranslation()) {
            failedReplyTranslations_.erase(it->id());
        }
    }
    rebuild();
}

void ConversationScreenState::usageChanged() {
    if (!shown_) {
        return;
    }
    // The menu has to be closed here, because toggleModeMenu() refuses to act once the limit
    // blocks the conversation and could not close it.
    if (dailyView().isBlocked()) {
        modeMenuOpen_ = false;
    }
    rebuild();
}

void ConversationScreenState::announceLowTime() {
    const QString message = DailyUsageTexts::of().lowTimeAnnouncement();
    if (setup_.announce) {
        setup_.announce(message);
    }
}

// ---------------------------------------------------------------------------------------------
// The microphone and sending.

Future<void> ConversationScreenState::microphoneAction() {
    // Processing counts as stop, so a second press while the microphone is still starting cancels
    // the start and does not begin another one.
    const bool stop = composerMode_ == ComposerMode::recording || composerMode_ == ComposerMode::processing;
    if (profileEdit_ != ProfileEdit::none) {
        return stop ? stopProfileRecording() : startProfileRecording();
    }
    return stop ? stopRecording() : startRecording();
}

Future<void> ConversationScreenState::sendAction() {
    return profileEdit_ != ProfileEdit::none ? saveProfileEdit() : send();
}

Future<void> ConversationScreenState::startRecording() {
    auto self = shared_from_this();
    if (composerMode_ == ComposerMode::recording || composerMode_ == ComposerMode::processing) {
        co_return;
    }
    fieldFocus_.unfocus();
    if (!freshGreetingDone_) {
        logGreeting(QStringLiteral("sequence_interrupted"), QStringLiteral("learner_started_recording"));
    }
    recordingElapsed_ = std::chrono::milliseconds(0);
    microphoneReading_ = MicrophoneReading::silent();
    // Set before the session is asked, so a second press is already seen as a stop. The change to
    // recording is made by handleState when the listening state arrives.
    composerMode_ = ComposerMode::processing;
    rebuild();
    bool failed = false;
    Future<void> started;
    try {
        // The call and the wait are guarded apart, because they fail for different reasons. A
        // refusal thrown by the call is quiet, while a failure of the started operation is
        // reported unless the screen already shows it.
        started = flow_->startSpeechInput();
    } catch (...) {
        // Refused at the call (another operation runs): nothing changed.
        failed = true;
    }
    if (!failed) {
        try {
            co_await started;
        } catch (...) {
            failed = true;
            reportLearnerActionFailure(std::current_exception(), shownOnScreen());
        }
    }
    if (!shown_) {
        co_return;
    }
    // A start that ended without listening (refused because another operation runs, or a missing
    // permission reported elsewhere) leaves nothing to stop: the composer returns to idle.
    const auto status = flow_->state().status();
    // If listening began, handleState has normally moved the mode to recording and nothing happens
    // here. If the mode is still processing and the status is idle, the start came to nothing and
    // the composer is released.
    if (failed || (composerMode_ == ComposerMode::processing && status != ConversationStatus::listening &&
                   status != ConversationStatus::recognizing)) {
        composerMode_ = ComposerMode::idle;
        rebuild();
    }
}

Future<void> ConversationScreenState::stopRecording() {
    auto self = shared_from_this();
    switch (composerMode_) {
    case ComposerMode::processing:
    case ComposerMode::awaitingTranscript:
        // Stopping before a recording is under way, or while its text is awaited, gives the
        // dictation up. The composer is freed at once and the session's cancel runs on its own.
        if (shown_) {
            composerMode_ = ComposerMode::idle;
            rebuild();
        }
        startLearnerAction([&]() { return flow_->cancelPendingSpeechInput(); });
        co_return;
    case ComposerMode::recording: {
        // Changed before the session is asked to stop, so another stop during the wait takes the
        // cancel branch above and does not stop the same recording twice.
        composerMode_ = ComposerMode::awaitingTranscript;
        rebuild();
        QString transcript;
        bool failed = false;
        Future<QString> stopped;
        try {
            stopped = flow_->stopSpeechInput();
        } catch (...) {
            // Refused at the call (the recognition is not listening any more): nothing to stop.
            failed = true;
        }
        if (!failed) {
            try {
                transcript = co_await stopped;
            } catch (...) {
                failed = true;
                reportLearnerActionFailure(std::current_exception(), shownOnScreen());
            }
        }
        if (!shown_) {
            co_return;
        }
        if (failed) {
            composerMode_ = ComposerMode::idle;
            rebuild();
            co_return;
        }
        if (isBlank(transcript)) {
            // Nothing was recognised: the draft the learner typed stays as it was.
            composerMode_ = ComposerMode::idle;
        } else {
            controller_->setText(transcript);
            // This mode is what submit() later reads to send the text as speech. It also leaves
            // the focus actions available, unlike the listening modes.
            composerMode_ = ComposerMode::transcribed;
        }
        rebuild();
        co_return;
    }
    default:
        co_return;
    }
}

Future<void> ConversationScreenState::send() { return submit(controller_->text()); }

// The text is taken by value because a coroutine outlives the caller's arguments; a reference to
// the draft's text could dangle after the first wait.
Future<void> ConversationScreenState::submit(QString text) {
    auto self = shared_from_this();
    if (isBlank(text) || learnerMessageTooLong(text)) {
        co_return;
    }
    modeMenuOpen_ = false;
    clearFailed_ = false;
    fieldFocus_.unfocus();
    // Read before sendText(), because the states that follow reset the composer mode to idle and a
    // dictated message would then pass as typed.
    const auto channel =
        composerMode_ == ComposerMode::transcribed ? LearnerInputChannel::speech : LearnerInputChannel::typed;
    Future<void> sent;
    try {
        sent = flow_->sendText(text, channel);
    } catch (...) {
        // Refused by the session (another operation runs): nothing to show.
        co_return;
    }
    // Reached when the session accepted the message. A refused send returns above and leaves the
    // scroll position as it was.
    historyEndScroller_->revealAfterLayout(true);
    try {
        co_await sent;
    } catch (...) {
        // The outcome arrives as states; what none of them shows is reported.
        reportLearnerActionFailure(std::current_exception(), shownOnScreen());
    }
}

Future<void> ConversationScreenState::retryFailedMessage() {
    // An action message is dispatched directly and not through sendActionMessage(). After a
    // failure the composer is usually hidden, so focusActionsAvailable() would be false and the
    // retry would be dropped.
    if (pendingActionMessage_) {
        return dispatchActionMessage(*pendingActionMessage_);
    }
    return submit(conversationState_.text());
}

void ConversationScreenState::editFailedMessage() {
    const QString text = flow_->editFailedMessage();
    // Remembered before the reset, since the delayed step must know whether the failed text was
    // the learner's own. An action's text is not put into the draft.
    const bool actionWasPending = pendingActionMessage_.has_value();
    pendingActionMessage_.reset();
    // The session's state is read directly instead of waiting for its stream, so this rebuild
    // already brings the composer back.
    conversationState_ = flow_->state();
    rebuild();
    setup_.frames->afterFrame([weak = weak_from_this(), text, actionWasPending]() {
        auto self = weak.lock();
        if (!self || !self->shown_) {
            return;
        }
        self->composerMode_ = ComposerMode::idle;
        if (!actionWasPending) {
            self->controller_->setText(text);
        }
        self->rebuild();
        // Focus waits one more frame: the first brought the composer back, and this one follows
        // the rebuild with the restored text. Each step checks again that the screen is still
        // there.
        self->setup_.frames->afterFrame([weak]() {
            auto self = weak.lock();
            if (self && self->shown_) {
                self->fieldFocus_.requestFocus();
            }
        });
    });
}

// ---------------------------------------------------------------------------------------------
// Action messages.

void ConversationScreenState::toggleModeMenu() {
    if (!focusActionsAvailable()) {
        return;
    }
    modeMenuOpen_ = !modeMenuOpen_;
    rebuild();
}

Future<void> ConversationScreenState::pickMode(const ConversationModeChoice& choice) {
    // Modes are compared by address, so the choice passed in must be the same object that the
    // history summary points to. A copy with equal contents would be sent as a change of mode.
    if (ConversationFocusSummary::fromHistory(history()).mode() == &choice) {
        modeMenuOpen_ = false;
        rebuild();
        return makeReadyFuture();
    }
    return sendActionMessage(choice.message());
}

Future<void> ConversationScreenState::changeTopic() { return sendActionMessage(conversationTopicChangeMessage()); }

Future<void> ConversationScreenState::sendActionMessage(QString text) {
    if (!focusActionsAvailable()) {
        return makeReadyFuture();
    }
    return dispatchActionMessage(std::move(text));
}

Future<void> ConversationScreenState::dispatchActionMessage(QString text) {
    auto self = shared_from_this();
    modeMenuOpen_ = false;
    // Stored before the send, so that the first state to arrive is already recognised as belonging
    // to an action and the typed draft is neither cleared nor replaced. It is a copy, because the
    // text is still needed for the call.
    pendingActionMessage_ = text;
    clearFailed_ = false;
    rebuild();
    bool failed = false;
    Future<void> sent;
    try {
        sent = flow_->sendText(text, LearnerInputChannel::typed);
    } catch (...) {
        // Refused by the session (another operation runs): nothing was sent.
        failed = true;
    }
    if (!failed) {
        historyEndScroller_->revealAfterLayout(true);
        try {
            co_await sent;
        } catch (...) {
            failed = true;
            reportLearnerActionFailure(std::current_exception(), shownOnScreen());
        }
    }
    if (failed && shown_) {
        const auto status = conversationState_.status();
        // When a refusal or failure left no failed state, nothing on the screen offers a retry, so
        // the action is forgotten. If the status is failed the text stays for the retry, and if it
        // is busy a later state will settle it.
        if (!isBusyStatus(status) && status != ConversationStatus::failed) {
            pendingActionMessage_.reset();
            rebuild();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Translations and replays.

Future<void> ConversationScreenState::translateTutorReply(ConversationTurn turn) {
    auto self = shared_from_this();
    // Copied out first, because the turn is moved into the session call below while the id is
    // needed to the end.
    const QString id = turn.id();
    // One translation per turn runs at a time; a second request for the same id ends here without
    // an error.
    if (pendingReplyTranslations_.count(id) != 0) {
        co_return;
    }
    pendingReplyTranslations_.insert(id);
    failedReplyTranslations_.erase(id);
    rebuild();
    bool failed = false;
    try {
        // Unlike the static texts, a refusal at the call and a failure while waiting are treated
        // alike here: both mark the turn as failed.
        Future<void> translated = flow_->translateTutorReply(std::move(turn));
        co_await translated;
    } catch (...) {
        failed = true;
    }
    if (!shown_) {
        co_return;
    }
    if (failed) {
        failedReplyTranslations_.insert(id);
        rebuild();
    } else {
        failedReplyTranslations_.erase(id);
        rebuild();
        // The translation makes the history longer, so its end is revealed once more after layout.
        historyEndScroller_->revealAfterLayout(true);
    }
    pendingReplyTranslations_.erase(id);
    rebuild();
}

Future<void> ConversationScreenState::translateStaticTutorText(QString key, QString text) {
    auto self = shared_from_this();
    if (pendingStaticTranslations_.count(key) != 0) {
        co_return;
    }
    // Pending and failed are kept apart by key. Asking again removes the old failure at once, so
    // the text shows as in progress and not as failed during the retry.
    pendingStaticTranslations_.insert(key);
    failedStaticTranslations_.erase(key);
    rebuild();
    std::optional<QString> translation;
    try {
        Future<QString> translated = flow_->translateStaticTutorText(key, std::move(text));
        translation = co_await translated;
    } catch (...) {
        // A failure arrives on the session's static translation failures; a refusal marks nothing.
    }
    if (!shown_) {
        co_return;
    }
    // An optional tells an empty translation from none at all. When the call failed it has no
    // value, and an earlier translation under this key is kept.
    if (translation) {
        staticTranslations_[key] = *translation;
        failedStaticTranslations_.erase(key);
        rebuild();
        historyEndScroller_->revealAfterLayout(true);
    }
    pendingStaticTranslations_.erase(key);
    rebuild();
}

Future<void> ConversationScreenState::replayTutorReply(TutorReply reply) {
    // The latency mark is set before the request, so the measured time includes the session's own
    // preparation. The other replay methods do the same.
    flow_->markSpeechLatency(QStringLiteral("replay_pressed"));
    return flow_->replayTutorText(trim(reply.reply()));
}

Future<void> ConversationScreenState::replayTutorText(QString text) {
    flow_->markSpeechLatency(QStringLiteral("replay_pressed"));
    return flow_->replayTutorText(std::move(text));
}

Future<void> ConversationScreenState::replayTutorTexts(QStringList texts) {
    flow_->markSpeechLatency(QStringLiteral("replay_pressed"));
    return flow_->replayTutorTexts(std::move(texts));
}

Future<void> ConversationScreenState::replayCorrection(QString text, CorrectionKind kind) {
    flow_->markSpeechLatency(QStringLiteral("replay_pressed"));
    return flow_->replayCorrection(std::move(text), kind);
}

// ---------------------------------------------------------------------------------------------
// Header actions.

void ConversationScreenState::interruptAudioForHeaderAction() {
    // The composer is reset here without waiting for the session, whose cancel runs on its own. A
    // transcribed draft is not a listening mode and stays as it is.
    if (isListeningMode(composerMode_) && shown_) {
        composerMode_ = ComposerMode::idle;
        recordingElapsed_ = std::chrono::milliseconds(0);
        microphoneReading_ = MicrophoneReading::silent();
        rebuild();
    }
    startLearnerAction([&]() { return flow_->cancel(); });
}

void ConversationScreenState::openProfileMenu() {
    // Opening the menu cancels whatever the session is doing, so it is refused while a message is
    // being sent, awaited or saved.
    if (profileOpen_ || isBusy()) {
        return;
    }
    interruptAudioForHeaderAction();
    profileOpen_ = true;
    dialectOpen_ = false;
    clearOpen_ = false;
    rebuild();
}

void ConversationScreenState::dismissProfileMenu() {
    profileOpen_ = false;
    rebuild();
}

void ConversationScreenState::setDialectOpen(bool open) {
    // The busy test applies to opening alone. Closing must be possible at all times, or a layer
    // opened earlier could not be dismissed during a send.
    if (open && isBusy()) {
        return;
    }
    if (open) {
        interruptAudioForHeaderAction();
        profileOpen_ = false;
    }
    dialectOpen_ = open;
    rebuild();
}

Future<void> ConversationScreenState::pickDialect(EnglishDialect dialect) {
    dialectOpen_ = false;
    rebuild();
    if (!setup_.onDialectChange) {
        return makeReadyFuture();
    }
    return setup_.onDialectChange(dialect);
}

void ConversationScreenState::requestVoiceChangeAfterInterrupt() {
    if (isBusy()) {
        return;
    }
    interruptAudioForHeaderAction();
    profileOpen_ = false;
    rebuild();
    if (setup_.onRequestVoiceChange) {
        setup_.onRequestVoiceChange();
    }
}

void ConversationScreenState::toggleClearAfterInterrupt() {
    interruptAudioForHeaderAction();
    profileOpen_ = false;
    clearOpen_ = !clearOpen_;
    rebuild();
}

void ConversationScreenState::cancelClear() {
    clearOpen_ = false;
    rebuild();
}

Future<void> ConversationScreenState::confirmClear() {
    auto self = shared_from_this();
    // The layers and the pending action belong to the conversation about to be cleared. Were the
    // action kept, a later retry could send it into the new one.
    clearOpen_ = false;
    modeMenuOpen_ = false;
    pendingActionMessage_.reset();
    clearFailed_ = false;
    rebuild();
    std::exception_ptr failure;
    try {
        Future<void> cleared = flow_->cancelAndClearConversation();
        co_await cleared;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The composer says only that the clear failed; why (a full or read-only data folder) is
        // kept in the error journal.
        reportLearnerActionFailure(failure);
    }
    if (!shown_) {
        co_return;
    }
    if (failure) {
        // The conversation was not cleared: its turns stay and the composer comes back, with the
        // failure said in the composer, instead of a tutor-reply error whose actions lead nowhere.
        clearFailed_ = true;
        // The session is cancelled so that it leaves the state of the failed clear. The composer
        // then has clearFailed_ to show, which stays until the next send or clear.
        startLearnerAction([&]() { return flow_->cancel(); });
        rebuild();
        co_return;
    }
    rebuild();
    // A cleared conversation starts over, so the tutor greets again. This waits for the speech to
    // end, and therefore the returned future completes after the greeting and not right after the
    // clearing.
    Future<void> greeting = speakFreshGreeting();
    co_await greeting;
}

void ConversationScreenState::requestFinish() {
    // With the question already open, a second request would cancel the session again for nothing.
    if (finishOpen_) {
        return;
    }
    if (isListeningMode(composerMode_)) {
        composerMode_ = ComposerMode::idle;
        recordingElapsed_ = std::chrono::milliseconds(0);
        microphoneReading_ = MicrophoneReading::silent();
        rebuild();
    }
    startLearnerAction([&]() { return flow_->cancel(); });
    if (!shown_) {
        return;
    }
    // Training ends at once through the host's callback. The main conversation first opens a
    // question, and confirmFinish() leaves after the learner agrees.
    if (isTraining()) {
        if (setup_.onFinish) {
            setup_.onFinish();
        }
        return;
    }
    profileOpen_ = false;
    dialectOpen_ = false;
    clearOpen_ = false;
    finishOpen_ = true;
    rebuild();
}

void ConversationScreenState::cancelFinish() {
    finishOpen_ = false;
    rebuild();
}

void ConversationScreenState::confirmFinish() {
    // Requires the open question, so a confirmation that arrives after cancelFinish() does not end
    // the conversation.
    if (finishOpen_ && setup_.onFinish) {
        setup_.onFinish();
    }
}

void ConversationScreenState::openDictationSettings() {
    if (setup_.openDictationSettings) {
        // Not reported: this system has no settings pane to open, and the host logs each request
        // it answers as unavailable; the layer's own text says what to turn on.
        setup_.openDictationSettings().ignore();
    }
}

Future<void> ConversationScreenState::recheckDictationSettings() { return flow_->recheckSpeechRecognition(); }

void ConversationScreenState::dismissDictationNotice() { flow_->clearSpeechInputFeedback(); }

void ConversationScreenState::startTraining(const QString& turnId) {
    if (setup_.onStartTraining) {
        setup_.onStartTraining(turnId);
    }
}

// ---------------------------------------------------------------------------------------------
// The in-conversation profile edit.

QString ConversationScreenState::profileEditQuestion(ProfileEdit edit) {
    switch (edit) {
    case ProfileEdit::none: return {};
    case ProfileEdit::name: return sharedText(SharedText::profileEditQuestionName);
    case ProfileEdit::level: return sharedText(SharedText::profileEditQuestionLevel);
    }
    return {};
}

QString ConversationScreenState::profileInputError(ProfileEdit edit) const {
    const auto texts = AppLocalizations::of();
    return edit == ProfileEdit::name ? texts->profileNameParseError() : texts->profileSaveError();
}

void ConversationScreenState::clearProfileQuestionTranslations() {
    // Keys of translated profile questions share this prefix. Removing them from all three
    // collections gives each edit a fresh question, while translations of other tutor texts,
    // stored in the same collections, are kept.
    const QString prefix = QStringLiteral("profile-question-");
    std::erase_if(staticTranslations_, [&](const auto& entry) { return entry.first.startsWith(prefix); });
    std::erase_if(pendingStaticTranslations_, [&](const QString& key) { return key.startsWith(prefix); });
    std::erase_if(failedStaticTranslations_, [&](const QString& key) { return key.startsWith(prefix); });
}

Future<void> ConversationScreenState::startProfileEdit(ProfileEdit edit) {
    auto self = shared_from_this();
    const auto current = profile();
    profileOpen_ = false;
    // Starting and finishing an edit both raise this number. An edit with generation 4 ends at 5,
    // and opening the same edit again gives 6, so work begun under 4 cannot be mistaken for part
    // of the new one.
    ++profileEditGeneration_;
    profileEdit_ = edit;
    profileError_.reset();
    composerMode_ = ComposerMode::idle;
    // The level edit starts with the saved level chosen. Without a profile nothing is chosen, and
    // saveLevelProfileEdit() then does nothing until selectLevel() has been called.
    selectedLevel_ = edit == ProfileEdit::level && current ? std::optional(current->englishLevel()) : std::nullopt;
    clearProfileQuestionTranslations();
    profileController_->setText(edit == ProfileEdit::name && current ? current->name() : QString());
    rebuild();
    // The edit goes on without the spoken question; why it was not spoken is reported.
    try {
        Future<void> spoken = replayTutorText(profileEditQuestion(edit));
        co_await spoken;
    } catch (...) {
        reportLearnerActionFailure(std::current_exception());
    }
}

Future<void> ConversationScreenState::startProfileRecording() {
    auto self = shared_from_this();
    if (profileEdit_ == ProfileEdit::none || !profileSpeechInput_ || composerMode_ == ComposerMode::recording ||
        composerMode_ == ComposerMode::processing) {
        co_return;
    }
    // Both values are noted before the wait and given to sameEdit() after it. If the learner has
    // cancelled or changed the edit meanwhile, the result is dropped without touching the mode or
    // the error.
    const int generation = profileEditGeneration_;
    const ProfileEdit edit = profileEdit_;
    fieldFocus_.unfocus();
    profileError_.reset();
    recordingElapsed_ = std::chrono::milliseconds(0);
    microphoneReading_ = MicrophoneReading::silent();
    composerMode_ = ComposerMode::processing;
    rebuild();
    bool failed = false;
    try {
        Future<void> started = profileSpeechInput_->start(currentDialect());
        co_await started;
    } catch (...) {
        failed = true;
    }
    if (!sameEdit(generation, edit)) {
        co_return;
    }
    if (failed) {
        composerMode_ = ComposerMode::idle;
        profileError_ = profileInputError(edit);
    } else {
        // A start that returns without an error may still not be recording, so the dictation's own
        // state decides. Otherwise the composer would offer to stop a recording that does not
        // exist.
        composerMode_ = profileSpeechInput_->currentState().status == ConversationProfileDictation::Status::recording
                            ? ComposerMode::recording
                            : ComposerMode::idle;
    }
    rebuild();
}

Future<void> ConversationScreenState::stopProfileRecording() {
    auto self = shared_from_this();
    if (profileEdit_ == ProfileEdit::none || !profileSpeechInput_) {
        co_return;
    }
    const int generation = profileEditGeneration_;
    const ProfileEdit edit = profileEdit_;
    // The start has not finished, or an earlier stop is still waiting for its text. Either way
    // there is no recording to stop, so the dictation is cancelled and the composer released.
    if (composerMode_ == ComposerMode::processing) {
        Future<void> cancelled = profileSpeechInput_->cancel();
        co_await cancelled;
        if (sameEdit(generation, edit)) {
            composerMode_ = ComposerMode::idle;
            rebuild();
        }
        co_return;
    }
    if (composerMode_ != ComposerMode::recording) {
        co_return;
    }
    composerMode_ = ComposerMode::processing;
    rebuild();
    QString text;
    bool failed = false;
    try {
        Future<QString> stopped = profileSpeechInput_->stop();
        text = co_await stopped;
    } catch (...) {
        failed = true;
    }
    if (!sameEdit(generation, edit)) {
        co_return;
    }
    // Silence is an error here, unlike in stopRecording(), where the draft simply stays. The
    // profile question expects an answer, so the learner is told that none was understood.
    if (failed || isBlank(text)) {
        composerMode_ = ComposerMode::idle;
        profileError_ = profileInputError(edit);
        rebuild();
        co_return;
    }
    profileController_->setText(trim(text));
    composerMode_ = ComposerMode::transcribed;
    rebuild();
}

Future<void> ConversationScreenState::saveProfileEdit() {
    auto self = shared_from_this();
    const ProfileEdit edit = profileEdit_;
    if (edit == ProfileEdit::none) {
        co_return;
    }
    const QString answer = profileController_->text();
    profileError_.reset();
    rebuild();
    const auto current = profile();
    // An unchanged name closes the edit without a save. The comparison ignores outer spaces, so "
    // Sam " matches a stored "Sam"; a blank answer does not take this way out and goes on to
    // updateName().
    if (edit == ProfileEdit::name && !isBlank(answer) && current && trim(answer) == current->name()) {
        co_await finishProfileEdit();
        co_return;
    }
    bool failed = false;
    bool accepted = true;
    try {
        if (edit == ProfileEdit::name) {
            Future<bool> saved = settings_->updateName(answer);
            accepted = co_await saved;
        }
    } catch (...) {
        failed = true;
    }
    if (!shown_) {
        co_return;
    }
    // A save can fail by throwing or by returning false for a name it does not accept. Both keep
    // the edit open with the answer still in the draft, so it can be corrected.
    if (failed || !accepted) {
        profileError_ = edit == ProfileEdit::name ? AppLocalizations::of()->profileNameParseError()
                                                  : AppLocalizations::of()->conversationProfileSaveShortError();
        rebuild();
        co_return;
    }
    co_await finishProfileEdit();
}

void ConversationScreenState::clearProfileErrorForChangedDraft(const QString&) {
    // Runs as the draft changes. Rebuilding just when an error is showing spares a rebuild for
    // each typed character.
    if (profileEdit_ != ProfileEdit::none && profileError_) {
        profileError_.reset();
        rebuild();
    }
}

void ConversationScreenState::selectLevel(EnglishLevel level) {
    selectedLevel_ = level;
    profileError_.reset();
    rebuild();
}

Future<void> ConversationScreenState::saveLevelProfileEdit() {
    auto self = shared_from_this();
    if (!selectedLevel_) {
        co_return;
    }
    bool failed = false;
    try {
        Future<void> saved = settings_->updateLevel(*selectedLevel_);
        co_await saved;
    } catch (...) {
        failed = true;
    }
    // The failure is shown in the open edit, with the chosen level kept for another try. If the
    // screen has gone there is no one to tell, and finishProfileEdit() makes the same check on
    // success.
    if (failed) {
        if (shown_) {
            profileError_ = AppLocalizations::of()->conversationProfileSaveShortError();
            rebuild();
        }
        co_return;
    }
    co_await finishProfileEdit();
}

Future<void> ConversationScreenState::cancelProfileEdit() {
    auto self = shared_from_this();
    if (profileEdit_ == ProfileEdit::none) {
        co_return;
    }
    // Cancelling the dictation takes time, and the edit may end or be replaced meanwhile. The
    // final step closes the edit just when it is still the one the learner cancelled.
    const int generation = profileEditGeneration_;
    const ProfileEdit edit = profileEdit_;
    if (profileSpeechInput_) {
        // The edit ends even when the dictation could not be cancelled; the failure is reported.
        try {
            Future<void> cancelled = profileSpeechInput_->cancel();
            co_await cancelled;
        } catch (...) {
            reportLearnerActionFailure(std::current_exception());
        }
    }
    if (sameEdit(generation, edit)) {
        co_await finishProfileEdit();
    }
}

Future<void> ConversationScreenState::finishProfileEdit() {
    // This is a plain function and not a coroutine: its work is done before it returns, and the
    // ready future lets callers await it like the other steps.
    if (!shown_) {
        return makeReadyFuture();
    }
    // Raised before the fields are reset, so a dictation still starting or stopping for this edit
    // finds itself out of date when it resumes.
    ++profileEditGeneration_;
    profileEdit_ = ProfileEdit::none;
    profileError_.reset();
    selectedLevel_.reset();
    profileController_->clear();
    composerMode_ = ComposerMode::idle;
    clearProfileQuestionTranslations();
    rebuild();
    historyEndScroller_->revealAfterLayout(true);
    return makeReadyFuture();
}

Future<void> ConversationScreenState::replayProfileQuestion(QString text) {
    const auto configuration = this->configuration();
    std::optional<QString> voiceId;
    if (configuration) {
        // The voice depends on both the chosen dialect and the tutor's voice gender, so it is
        // looked up at each replay and follows a change of dialect.
        voiceId = configuration->voiceId(configuration->currentEnglishDialect(), setup_.tutor.voiceGender());
    }
    if (!voiceId || isBlank(*voiceId)) {
        // Thrown directly from the call and not through the future, since this is no coroutine.
        // Callers must therefore guard the call itself as well as the wait.
        throw StateError(QStringLiteral("The tutor voice is not configured for this dialect."));
    }
    if (profileSpeechInput_) {
        return profileSpeechInput_->replayCurrentQuestion(std::move(text), *voiceId);
    }
    // Without a profile dictation the conversation's own voice says the question.
    return replayTutorText(std::move(text));
}

}  // namespace quorbel
