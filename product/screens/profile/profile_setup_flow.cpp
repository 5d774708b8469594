/*
 * Runs the profile interview from two inputs: operations called by the view and states streamed by
 * the setup and dictation sessions. Changes to members such as `state_`, `draft_` and
 * `composerMode_` are followed by `rebuild()`, which notifies the view and queues the current
 * field's question if it has not been asked. The field is not stored: it follows from whether
 * `state_` holds a name, so taking in a new state can change the step. Longer operations check
 * their guards, then start a coroutine that keeps the flow alive. `shown()` must run before
 * questions are asked, and `dispose()` turns later callbacks into no-ops.
 */
#include "product/screens/profile/profile_setup_flow.h"

#include "foundation/errors/errors.h"
#include "foundation/text/text.h"
#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/shared_english_texts.h"
#include "product/models/speech_recognition_values.h"
#include "product/services/profile/profile_service.h"
#include "product/services/profile/profile_setup_session.h"
#include "product/services/profile/profile_speech_input_session.h"
#include "product/services/speech_input/speech_input_service.h"
#include "product/state/application_state_store.h"

#include <chrono>

namespace quorbel {

namespace {
using Status = ProfileSetupStatus;
}  // namespace

QString profileFieldName(ProfileField field) {
    return field == ProfileField::level ? QStringLiteral("level") : QStringLiteral("name");
}

QString profileQuestion(ProfileField field, const Tutor& tutor) {
    if (field == ProfileField::level) {
        return sharedText(SharedText::profileQuestionLevel);
    }
    return sharedText(SharedText::profileQuestionName, {{QStringLiteral("tutor"), tutor.nameInEnglish()}});
}

std::shared_ptr<ProfileSetupFlow> ProfileSetupFlow::create(Tutor tutor, std::shared_ptr<ApplicationStateStore> stateStore,
                                                           std::shared_ptr<ProfileService> profileService,
                                                           std::shared_ptr<SpeechInputService> speechInputService,
                                                           std::function<void()> onDone) {
    // Checked before `startSetup()`, so a null dependency throws without leaving a started session
    // behind.
    if (!stateStore || !profileService || !speechInputService) {
        throw ArgumentError(QStringLiteral("dependencies"), QStringLiteral("must all be given"));
    }
    auto flow = std::shared_ptr<ProfileSetupFlow>(new ProfileSetupFlow(std::move(tutor)));
    flow->stateStore_ = std::move(stateStore);
    flow->speechInputService_ = std::move(speechInputService);
    flow->onDone_ = std::move(onDone);

    flow->flow_ = profileService->startSetup();
    // The starting state and name text are read directly, so the getters have values before the
    // stream delivers anything.
    flow->state_ = flow->flow_->state();
    flow->draft_ = flow->state_.nameText();
    // The flow holds both subscriptions, so a strong pointer captured in their callbacks could
    // form a cycle that keeps the flow alive.
    std::weak_ptr<ProfileSetupFlow> weak = flow;
    flow->setupStates_ = flow->flow_->states().listen([weak](const ProfileSetupState& state) {
        if (auto self = weak.lock()) {
            self->receiveSetupState(state);
        }
    });
    flow->speechInput_ = flow->speechInputService_->startProfileInput();
    flow->speechStates_ = flow->speechInput_->states().listen([weak](const ProfileSpeechInputState& state) {
        auto self = weak.lock();
        if (!self || self->disposed_) {
            return;
        }
        self->microphoneReading_ = state.reading;
        self->rebuild();
    });
    return flow;
}

// Cancels only the queued frame work. The question timer holds a weak pointer and does nothing
// once the flow is gone. The sessions are ended by `dispose()`, which is not called here.
ProfileSetupFlow::~ProfileSetupFlow() {
    for (auto& timer : frameTimers_) {
        timer.cancel();
    }
}

void ProfileSetupFlow::shown() {
    shown_ = true;
    rebuild();
}

// --- Derived values --------------------------------------------------------------------------

bool ProfileSetupFlow::submissionLocked() const {
    // `submitting_` covers the gap between the press and the session's own extracting status, so a
    // second press in that gap is refused as well.
    return submitting_ || state_.status() == Status::extractingName;
}

bool ProfileSetupFlow::canStartNewAttempt() const {
    return composerMode_ == ProfileComposerMode::idle && !submissionLocked();
}

bool ProfileSetupFlow::canSubmit() const {
    // The draft is trimmed for the test only: "  " cannot be submitted, while " Ann " can and
    // keeps its spaces in `draft_`.
    return canStartNewAttempt() && !trim(draft_).isEmpty();
}

std::optional<QString> ProfileSetupFlow::errorLine() const {
    // An input error such as a failed dictation hides the session's error until it is reset.
    if (inputError_) {
        return inputError_;
    }
    const auto localizations = AppLocalizations::of();
    const Status status = state_.status();
    // `failed` means two things: without a name yet it is a failed extraction, and with one it is
    // a failed save, which the next branch reports.
    if (status == Status::nameNeedsCorrection || (status == Status::failed && field() == ProfileField::name)) {
        return localizations->profileNameParseError();
    }
    if (status == Status::failed) {
        return localizations->profileSaveError();
    }
    return std::nullopt;
}

bool ProfileSetupFlow::levelSaveFailed() const {
    return state_.status() == Status::failed && field() == ProfileField::level;
}

QString ProfileSetupFlow::questionSourceId() const {
    return QStringLiteral("profile-question-") + profileFieldName(field());
}

std::optional<QString> ProfileSetupFlow::questionTranslation() const {
    // A translation made for "profile-question-name" stays in the session state after the step
    // changes, but no longer matches "profile-question-level" and so is not shown there.
    if (state_.questionTranslationSourceId() != questionSourceId()) {
        return std::nullopt;
    }
    return state_.questionTranslation();
}

bool ProfileSetupFlow::questionTranslationLoading() const {
    return state_.questionTranslationSourceId() == questionSourceId() && state_.questionTranslationLoading();
}

bool ProfileSetupFlow::questionTranslationFailed() const {
    return state_.questionTranslationSourceId() == questionSourceId() && state_.questionTranslationFailed();
}

bool ProfileSetupFlow::canTranslateQuestion() const {
    // A failed translation does not block by itself, so the learner can ask again.
    return !questionTranslationLoading() && !questionTranslation();
}

// --- Rebuilds, frames, focus -----------------------------------------------------------------

void ProfileSetupFlow::rebuild() {
    if (disposed_) {
        return;
    }
    // Each field's question is asked once, after the frame that first shows it. A completed
    // interview shows nothing and asks nothing.
    if (shown_ && state_.status() != Status::completed && spokenField_ != field()) {
        const ProfileField asked = field();
        // Marked before the timer runs, so further rebuilds in the meantime do not queue the same
        // question again. It also stays marked if the question turns out not to be speakable; then
        // only a replay asks it.
        spokenField_ = asked;
        pendingAsk_.cancel();
        std::weak_ptr<ProfileSetupFlow> weak = weak_from_this();
        // The field is compared again when the timer fires, since a state received in between may
        // have moved the interview on.
        pendingAsk_ = Scheduler::current().startTimer(std::chrono::milliseconds(0), [weak, asked]() {
            auto self = weak.lock();
            if (self && !self->disposed_ && self->field() == asked) {
                self->speakQuestion(asked, false);
            }
        });
    }
    if (onChanged_) {
        onChanged_();
    }
}

void ProfileSetupFlow::afterFrame(std::function<void(ProfileSetupFlow&)> work) {
    std::weak_ptr<ProfileSetupFlow> weak = weak_from_this();
    // Drops the handles of timers that have already run, so the list does not grow with each call.
    std::erase_if(frameTimers_, [](const TimerHandle& timer) { return !timer.isActive(); });
    frameTimers_.push_back(Scheduler::current().startTimer(std::chrono::milliseconds(0), [weak, work]() {
        auto self = weak.lock();
        if (self && !self->disposed_) {
            work(*self);
        }
    }));
}

void ProfileSetupFlow::requestFocus(std::optional<ProfileField> target) {
    if (onFocus_) {
        onFocus_(target);
    }
}

EnglishDialect ProfileSetupFlow::currentDialect() const {
    const auto& data = stateStore_->data();
    if (data && data->userConfiguration()) {
        return data->userConfiguration()->currentEnglishDialect();
    }
    // Used until a user configuration is loaded, so dictation can still start.
    return EnglishDialect::us;
}

void ProfileSetupFlow::speakQuestion(ProfileField asked, bool replaceActive) {
    if (disposed_) {
        return;
    }
    const auto& data = stateStore_->data();
    // Without a configuration, or below without a voice for this dialect and the tutor's gender,
    // the question is left as text only.
    if (!data || !data->userConfiguration()) {
        return;
    }
    const UserConfiguration& configuration = *data->userConfiguration();
    const std::optional<QString>& voiceId =
        configuration.voiceId(configuration.currentEnglishDialect(), tutor_.voiceGender());
    if (!voiceId || voiceId->isEmpty()) {
        return;
    }
    const QString text = profileQuestion(asked, tutor_);
    try {
        (replaceActive ? speechInput_->replay(text, *voiceId) : speechInput_->speak(text, *voiceId)).ignore();
    } catch (...) {
        // A question that cannot be spoken stays on screen.
    }
}

// --- States received ---------------------------------------------------------------------------

void ProfileSetupFlow::receiveSetupState(const ProfileSetupState& state) {
    if (disposed_) {
        return;
    }
    // Taken before `state_` is replaced, because `field()` is computed from it and would otherwise
    // already give the new step.
    const ProfileField oldField = field();
    state_ = state;
    // Any state other than extracting ends the lock set at the press.
    if (state.status() != Status::extractingName) {
        submitting_ = false;
    }
    rebuild();
    // The rest is for a change of step only. A completed interview keeps its draft and asks for no
    // focus.
    if (field() == oldField || state.status() == Status::completed) {
        return;
    }
    if (oldField == ProfileField::name) {
        requestFocus(std::nullopt);
    }
    // The draft, its dictation mark and the input error belong to the step just left. The second
    // rebuild shows them cleared.
    draft_.clear();
    transcribed_ = false;
    inputError_.reset();
    rebuild();
    // Acts only on a return from level to name: after name to level the field is not `name`, so
    // nothing is focused. The delay lets the view show the name field first, and the field is read
    // again in case it changed.
    afterFrame([oldField](ProfileSetupFlow& self) {
        if (self.field() != oldField && self.field() == ProfileField::name) {
            self.requestFocus(ProfileField::name);
        }
    });
}

// --- Typing --------------------------------------------------------------------------------------

void ProfileSetupFlow::setDraft(const QString& text) {
    if (disposed_ || state_.status() == Status::completed) {
        return;
    }
    // The field is locked while the name is extracted: the session takes no draft then.
    if (submissionLocked() || flow_->isBusy()) {
        // The text is not stored, but the view is still told to redraw, so it can put the kept
        // draft back in place of the refused typing.
        rebuild();
        return;
    }
    draft_ = text;
    // Typing over a dictated name makes it a typed one, so the record-again control gives way to
    // the microphone unless the name needs correction.
    transcribed_ = false;
    if (field() == ProfileField::name) {
        try {
            flow_->setNameText(text);
        } catch (const StateError&) {
            // Refused during an operation; the draft shown is kept for the next attempt.
        }
    }
    rebuild();
}

// Stores a dictated name as `setDraft()` does a typed one, but sets the dictation mark and skips
// the lock checks, as the composer is in `processing` when it is called.
void ProfileSetupFlow::setTranscribedDraft(const QString& text) {
    draft_ = text;
    transcribed_ = true;
    if (field() == ProfileField::name) {
        try {
            flow_->setNameText(text);
        } catch (const StateError&) {
        }
    }
    rebuild();
}

// --- Dictation -----------------------------------------------------------------------------------

void ProfileSetupFlow::startRecognition() {
    if (disposed_ || !canStartNewAttempt() || field() != ProfileField::name) {
        return;
    }
    runStartRecognition().ignore();
}

Future<void> ProfileSetupFlow::runStartRecognition() {
    // Holds the flow until the coroutine ends, so the members read after the await still exist
    // even if the owner has let go. The same line does this in the other coroutines here.
    auto self = shared_from_this();
    std::exception_ptr failure;
    try {
        Future<void> starting = speechInput_->start(currentDialect());
        co_await starting;
    } catch (...) {
        // The exception is kept and handled after the `disposed_` check, so a flow that has ended
        // sets no error.
        failure = std::current_exception();
    }
    if (disposed_) {
        co_return;
    }
    if (failure) {
        bool timedOut = false;
        try {
            std::rethrow_exception(failure);
        } catch (const SpeechRecognitionTimeout&) {
            timedOut = true;
        } catch (...) {
        }
        // Only a timeout writes a new error line; other failures leave the line as it was.
        inputError_ = timedOut ? std::optional<QString>(AppLocalizations::of()->profileSpeechRecognitionError())
                               : inputError_;
        composerMode_ = ProfileComposerMode::idle;
        rebuild();
        co_return;
    }
    transcribed_ = false;
    inputError_.reset();
    if (speechInput_->currentState().status != ProfileSpeechInputStatus::recording) {
        // The session returned without recording: a permission was refused. Say which, rather
        // than show a recording that never began.
        composerMode_ = ProfileComposerMode::idle;
        rebuild();
        co_await showPermissionFailure();
        co_return;
    }
    composerMode_ = ProfileComposerMode::recording;
    rebuild();
}

Future<void> ProfileSetupFlow::showPermissionFailure() {
    auto self = shared_from_this();
    // Stays true if the status query throws, so the microphone message is the fallback. An
    // authorized microphone means the speech permission was the one refused.
    bool microphoneRefused = true;
    try {
        Future<AudioPermissionStatus> asking = speechInputService_->microphonePermissionStatus();
        microphoneRefused = co_await asking != AudioPermissionStatus::authorized;
    } catch (...) {
    }
    // The learner may have begun another dictation during the query, and its mode must not be
    // given an old error.
    if (disposed_ || composerMode_ != ProfileComposerMode::idle) {
        co_return;
    }
    const auto localizations = AppLocalizations::of();
    inputError_ = microphoneRefused ? localizations->onboardingMicrophonePermissionBody()
                                    : localizations->onboardingSpeechPermissionBody();
    rebuild();
}

void ProfileSetupFlow::stopRecognition() {
    if (disposed_ || composerMode_ != ProfileComposerMode::recording) {
        return;
    }
    runStopRecognition().ignore();
}

Future<void> ProfileSetupFlow::runStopRecognition() {
    auto self = shared_from_this();
    // Set before the await, so a second stop is refused by the `recording` check in
    // `stopRecognition()`.
    composerMode_ = ProfileComposerMode::processing;
    rebuild();
    std::optional<SpeechRecognitionResult> result;
    bool failed = false;
    try {
        Future<SpeechRecognitionResult> stopping = speechInput_->stop();
        result = co_await stopping;
    } catch (...) {
        failed = true;
    }
    if (disposed_) {
        co_return;
    }
    if (failed) {
        inputError_ = AppLocalizations::of()->profileSpeechRecognitionError();
        composerMode_ = ProfileComposerMode::idle;
    } else {
        const QString text = trim(result->transcript);
        microphoneReading_ = result->reading;
        // A transcript of spaces alone counts as no name: the error is shown and the earlier draft
        // stays.
        if (text.isEmpty()) {
            inputError_ = AppLocalizations::of()->profileNameParseError();
            composerMode_ = ProfileComposerMode::idle;
        } else {
            setTranscribedDraft(text);
            inputError_.reset();
            composerMode_ = ProfileComposerMode::idle;
        }
    }
    rebuild();
}

// --- Submitting and choosing -------------------------------------------------------------------

void ProfileSetupFlow::submitText() {
    if (disposed_ || composerMode_ != ProfileComposerMode::idle || submissionLocked()) {
        return;
    }
    runSubmitText().ignore();
}

Future<void> ProfileSetupFlow::runSubmitText() {
    auto self = shared_from_this();
    // Remembered so the code after the await can tell whether extraction moved the interview to
    // the level step.
    const ProfileField submitted = field();
    submitting_ = true;
    rebuild();
    if (submitted == ProfileField::name) {
        try {
            Future<void> extracting = flow_->extractName();
            co_await extracting;
        } catch (...) {
            // The session's state carries the failure.
        }
    }
    if (disposed_) {
        co_return;
    }
    // The stream may not have delivered the session's last state yet, so it is read directly. When
    // that state arrives later, `receiveSetupState()` finds the field unchanged and stops after
    // its rebuild, which is why the focus is released here too.
    const ProfileSetupState latest = flow_->state();
    if (!(latest == state_)) {
        const ProfileField oldField = field();
        state_ = latest;
        if (oldField == ProfileField::name && field() != oldField) {
            requestFocus(std::nullopt);
        }
    }
    submitting_ = false;
    rebuild();
    if (state_.status() != Status::completed && field() != submitted) {
        draft_.clear();
        transcribed_ = false;
        inputError_.reset();
        // The next question is spoken at once, not from the timer. Marking the field keeps the
        // following rebuild from queueing it, and the cancel drops one that the rebuild above may
        // have queued.
        spokenField_ = field();
        pendingAsk_.cancel();
        rebuild();
        speakQuestion(field(), false);
    }
}

void ProfileSetupFlow::selectLevel(EnglishLevel level) {
    // A second choice during a save is ignored, so one save finishes before another level is set.
    if (disposed_ || state_.status() == Status::saving || flow_->isBusy()) {
        return;
    }
    runSelectLevel(level).ignore();
}

Future<void> ProfileSetupFlow::runSelectLevel(EnglishLevel level) {
    auto self = shared_from_this();
    try {
        // Inside the `try` because a throw here must end like a failed save, without leaving the
        // coroutine. The outcome is shown through the state stream, so nothing follows the await.
        flow_->selectEnglishLevel(level);
        Future<void> saving = flow_->save();
        co_await saving;
    } catch (...) {
        // The session's state carries the failure.
    }
}

void ProfileSetupFlow::translateQuestion() {
    if (disposed_ || !canTranslateQuestion()) {
        return;
    }
    runTranslateQuestion().ignore();
}

Future<void> ProfileSetupFlow::runTranslateQuestion() {
    auto self = shared_from_this();
    try {
        // The source id is sent along so the getters can later match the result to the question it
        // was made for.
        Future<QString> translating = flow_->translateQuestion(questionSourceId(), currentQuestion());
        co_await translating;
    } catch (...) {
        // The session marks the translation as failed.
    }
}

void ProfileSetupFlow::replayQuestion() {
    // Passes true to use the session's `replay()` instead of `speak()`. `spokenField_` is left
    // alone, so a replay does not affect the automatic asking.
    speakQuestion(field(), true);
}

void ProfileSetupFlow::goBack() {
    if (!disposed_ && onDone_) {
        onDone_();
    }
}

// --- Removal -----------------------------------------------------------------------------------

void ProfileSetupFlow::dispose() {
    if (disposed_) {
        return;
    }
    // Set first, so states or continuations that arrive during the teardown below return without
    // touching the view.
    disposed_ = true;
    pendingAsk_.cancel();
    for (auto& timer : frameTimers_) {
        timer.cancel();
    }
    frameTimers_.clear();
    speechInput_->dispose().ignore();
    speechStates_.cancel();
    setupStates_.cancel();
    flow_->dispose().ignore();
    // Releases whatever the view's callbacks captured. The session pointers are kept, so the
    // getters can still be called.
    onChanged_ = nullptr;
    onFocus_ = nullptr;
}

}  // namespace quorbel
