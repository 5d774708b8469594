#pragma once

#include "foundation/async/broadcast_stream.h"
#include "foundation/async/change_notifier.h"
#include "foundation/async/future.h"
#include "product/models/application_enums.h"
#include "product/models/microphone_reading.h"

#include <QString>

#include <functional>
#include <memory>

namespace quorbel {

class ConversationService;
class ProfileSpeechInputSession;

// What the composer shows (Part of the conversation screen's state, kept by the screen).
enum class ComposerMode {
    idle,
    recording,
    processing,
    awaitingTranscript,
    transcribed,
};

// The in-conversation profile edit in progress.
enum class ProfileEdit {
    none,
    name,
    level,
};

// "name" / "level" ("" for none): element ids and translation keys are built from it.
QString profileEditName(ProfileEdit edit);
QString composerModeName(ComposerMode mode);

// The text of a composer field with its caret: the widget shows it and writes the learner's edits
// back; the screen's logic reads and replaces it. Listeners hear every change, also the widget's.
class ConversationDraft final : public ChangeNotifier {
public:
    const QString& text() const { return text_; }
    int caret() const { return caret_; }
    // Replaces the text; the caret goes to the end.
    void setText(QString text);
    // A change made in the field itself.
    void edit(QString text, int caret);
    void clear() { setText(QString()); }
private:
    QString text_;
    int caret_ = 0;
};

// The composer field's keyboard focus as the screen's logic asks for it; the widget installs the
// handler that moves the real focus.
class ConversationFieldFocus {
public:
    void requestFocus();
    void unfocus();
    void setHandler(std::function<void(bool focused)> handler) { handler_ = std::move(handler); }
    bool hasFocusRequest() const { return focused_; }
    int focusRequests() const { return focusRequests_; }
    void dispose() {
        disposed_ = true;
        handler_ = nullptr;
    }
    bool isDisposed() const { return disposed_; }

private:
    std::function<void(bool)> handler_;
    bool focused_ = false;
    int focusRequests_ = 0;
    bool disposed_ = false;
};

// The small dictation of the in-conversation name edit and the voice of the tutor's profile
// questions: start, stop with the recognised text, cancel, and a live input level while recording.
class ConversationProfileDictation {
public:
    enum class Status {
        idle,
        recording,
        processing,
        disposed,
    };
    struct State {
        Status status = Status::idle;
        MicrophoneReading reading = MicrophoneReading::silent();
    };

    virtual ~ConversationProfileDictation() = default;
    virtual BroadcastStream<State>& states() = 0;
    virtual State currentState() const = 0;
    virtual Future<void> start(EnglishDialect dialect) = 0;
    // The recognised text (trimmed; empty when nothing was recognised).
    virtual Future<QString> stop() = 0;
    virtual Future<void> cancel() = 0;
    virtual Future<void> replayCurrentQuestion(QString text, QString voiceId) = 0;
    virtual void dispose() = 0;
};

// The name edit's dictation over a ProfileSpeechInputSession: the session's states as the screen
// reads them, its transcript trimmed. `dispose` disposes the session without awaiting it; the
// states close once the session's have.
class ProfileSessionDictation final : public ConversationProfileDictation {
public:
    explicit ProfileSessionDictation(std::shared_ptr<ProfileSpeechInputSession> session);
    ~ProfileSessionDictation() override;

    const std::shared_ptr<ProfileSpeechInputSession>& session() const { return session_; }

    BroadcastStream<State>& states() override { return *states_; }
    State currentState() const override;
    Future<void> start(EnglishDialect dialect) override;
    Future<QString> stop() override;
    Future<void> cancel() override;
    Future<void> replayCurrentQuestion(QString text, QString voiceId) override;
    void dispose() override;

private:
    std::shared_ptr<ProfileSpeechInputSession> session_;
    std::shared_ptr<BroadcastStream<State>> states_ = std::make_shared<BroadcastStream<State>>(StreamDelivery::synchronous);
    StreamSubscription subscription_;
};

// What makes the name edit's dictation of a conversation: a new profile speech input session of
// `service` for each screen; none when the service has no speech input (the name is then typed).
std::function<std::shared_ptr<ConversationProfileDictation>()> profileDictationOf(
    std::shared_ptr<ConversationService> service);

}  // namespace quorbel
