#pragma once

#include "foundation/async/broadcast_stream.h"
#include "foundation/async/future.h"
#include "foundation/async/scheduler.h"
#include "product/models/application_enums.h"
#include "product/models/microphone_reading.h"
#include "product/models/tutor.h"
#include "product/services/profile/profile_setup_state.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quorbel {

class ApplicationStateStore;
class ProfileService;
class ProfileSetupSession;
class ProfileSpeechInputSession;
class SpeechInputService;

// The question the tutor is asking: first the name, then the level.
enum class ProfileField { name, level };
// "name" or "level": part of element ids and of the question's translation key.
QString profileFieldName(ProfileField field);

// The dictation state of the name composer.
enum class ProfileComposerMode { idle, recording, processing };

// The tutor's question for a field, always English: the level question, or the name question with
// the tutor's English name (else its display name).
QString profileQuestion(ProfileField field, const Tutor& tutor);

// The interview behind the profile setup screen, without a window: the tutor asks for the name and
// then the level, speaking each question once per field in its own voice; the learner types or
// dictates the name, which the profile setup session extracts; a level choice saves the profile.
// Owns its two sessions (the profile setup and the profile dictation) from creation until
// dispose(). The view renders its getters after every `onChanged` and calls its operations; focus
// moves are asked of the view through `onFocus` (the name input, or none to take the focus away).
// "After the next frame" is a zero-delay timer of the current scheduler.
//
// Loop thread only; owned by a shared pointer. Every continuation after an await first checks
// that the flow is not disposed.
class ProfileSetupFlow final : public std::enable_shared_from_this<ProfileSetupFlow> {
public:
    static std::shared_ptr<ProfileSetupFlow> create(Tutor tutor, std::shared_ptr<ApplicationStateStore> stateStore,
                                                    std::shared_ptr<ProfileService> profileService,
                                                    std::shared_ptr<SpeechInputService> speechInputService,
                                                    std::function<void()> onDone);
    ~ProfileSetupFlow();

    // The view's hooks: a rebuild after every change, and a focus request.
    void setOnChanged(std::function<void()> onChanged) { onChanged_ = std::move(onChanged); }
    void setOnFocus(std::function<void(std::optional<ProfileField>)> onFocus) { onFocus_ = std::move(onFocus); }
    // The first build: from here on each change of the current field asks its question.
    void shown();

    const Tutor& tutor() const { return tutor_; }
    ProfileField field() const { return state_.name() ? ProfileField::level : ProfileField::name; }
    const ProfileSetupState& state() const { return state_; }
    const QString& draft() const { return draft_; }
    ProfileComposerMode composerMode() const { return composerMode_; }
    const MicrophoneReading& microphoneReading() const { return microphoneReading_; }
    bool transcribed() const { return transcribed_; }
    bool submitting() const { return submitting_; }
    const std::optional<QString>& inputError() const { return inputError_; }
    std::optional<ProfileField> spokenField() const { return spokenField_; }
    bool isDisposed() const { return disposed_; }

    // A submission is under way: the name is being extracted or the send was just pressed.
    bool submissionLocked() const;
    bool canStartNewAttempt() const;
    bool canSubmit() const;
    // The composer's error line: this screen's own error, else the session's for its status.
    std::optional<QString> errorLine() const;
    // The save failed on the level step: the choices show the save error.
    bool levelSaveFailed() const;
    // The question's translation as shown: only the one made for the current question.
    std::optional<QString> questionTranslation() const;
    bool questionTranslationLoading() const;
    bool questionTranslationFailed() const;
    bool canTranslateQuestion() const;
    // "profile-question-name" or "profile-question-level".
    QString questionSourceId() const;
    QString currentQuestion() const { return profileQuestion(field(), tutor_); }

    // The learner's operations.
    void setDraft(const QString& text);
    void submitText();
    void startRecognition();
    void stopRecognition();
    void replayQuestion();
    void translateQuestion();
    void selectLevel(EnglishLevel level);
    void goBack();

    // The screen leaves: ends the subscriptions and disposes both sessions (not awaited).
    void dispose();

    // For tests: the sessions the flow works with.
    const std::shared_ptr<ProfileSetupSession>& setupSession() const { return flow_; }
    const std::shared_ptr<ProfileSpeechInputSession>& speechSession() const { return speechInput_; }

private:

    void rebuild();
    void afterFrame(std::function<void(ProfileSetupFlow&)> work);
    void speakQuestion(ProfileField field, bool replaceActive);
    void receiveSetupState(const ProfileSetupState& state);
    void setTranscribedDraft(const QString& text);
    void requestFocus(std::optional<ProfileField> field);
    EnglishDialect currentDialect() const;
    Future<void> runStartRecognition();
    Future<void> runStopRecognition();
    Future<void> runSubmitText();
    Future<void> runSelectLevel(EnglishLevel level);
    Future<void> runTranslateQuestion();
    Future<void> showPermissionFailure();

    explicit ProfileSetupFlow(Tutor tutor) : tutor_(std::move(tutor)) {}

    Tutor tutor_;
    std::shared_ptr<ApplicationStateStore> stateStore_;
    std::shared_ptr<SpeechInputService> speechInputService_;
    std::function<void()> onDone_;
    std::function<void()> onChanged_;
    std::function<void(std::optional<ProfileField>)> onFocus_;

    std::shared_ptr<ProfileSetupSession> flow_;
    std::shared_ptr<ProfileSpeechInputSession> speechInput_;
    StreamSubscription setupStates_;
    StreamSubscription speechStates_;

    ProfileSetupState state_;
    QString draft_;
    ProfileComposerMode composerMode_ = ProfileComposerMode::idle;
    MicrophoneReading microphoneReading_ = MicrophoneReading::silent();
    bool transcribed_ = false;
    bool submitting_ = false;
    std::optional<QString> inputError_;
    std::optional<ProfileField> spokenField_;
    bool shown_ = false;
    bool disposed_ = false;
    // The question asked after the next frame; a question spoken at once supersedes it.
    TimerHandle pendingAsk_;
    std::vector<TimerHandle> frameTimers_;
};

}  // namespace quorbel
