/*
 * Supplies the pieces the conversation screen's logic uses in place of real widgets and services:
 * stable names for modes, a draft text with its caret, focus requests, and a dictation laid over a
 * profile speech session. Session states are translated and passed on through a stream of the
 * dictation's own, while commands go straight to the session. The screen gets a dictation from the
 * function that profileDictationOf returns, which is null without speech input.
 */
#include "product/screens/conversation/conversation_screen_parts.h"

#include "product/application/learner_action.h"
#include "product/services/conversation/conversation_service.h"
#include "product/services/profile/profile_speech_input_session.h"

#include <algorithm>

namespace quorbel {

QString profileEditName(ProfileEdit edit) {
    switch (edit) {
    case ProfileEdit::none: return {};
    case ProfileEdit::name: return QStringLiteral("name");
    case ProfileEdit::level: return QStringLiteral("level");
    }
    return {};
}

QString composerModeName(ComposerMode mode) {
    switch (mode) {
    case ComposerMode::idle: return QStringLiteral("idle");
    case ComposerMode::recording: return QStringLiteral("recording");
    case ComposerMode::processing: return QStringLiteral("processing");
    case ComposerMode::awaitingTranscript: return QStringLiteral("awaitingTranscript");
    case ComposerMode::transcribed: return QStringLiteral("transcribed");
    }
    return {};
}

// Listeners are told even when the text is the same, unlike in edit, so clearing an empty draft
// still notifies.
void ConversationDraft::setText(QString text) {
    if (isDisposed()) {
        return;
    }
    // The length is read before the move, which may leave the argument empty.
    caret_ = static_cast<int>(text.size());
    text_ = std::move(text);
    notifyListeners();
}

void ConversationDraft::edit(QString text, int caret) {
    // Repeating the current text and caret notifies no one, so a listener that writes back what it
    // was just given does not start a loop.
    if (isDisposed() || (text == text_ && caret == caret_)) {
        return;
    }
    text_ = std::move(text);
    // Clamped against the new text: caret 9 in "abc" becomes 3.
    caret_ = std::clamp(caret, 0, static_cast<int>(text_.size()));
    notifyListeners();
}

void ConversationFieldFocus::requestFocus() {
    if (disposed_) {
        return;
    }
    focused_ = true;
    // Counts every request, also when focus was already asked for, so a repeated request can be
    // told from the earlier one. Without a handler the request is only remembered.
    ++focusRequests_;
    if (handler_) {
        handler_(true);
    }
}

void ConversationFieldFocus::unfocus() {
    if (disposed_) {
        return;
    }
    focused_ = false;
    if (handler_) {
        handler_(false);
    }
}

// ---------------------------------------------------------------------------------------------
// The name edit's dictation over the profile speech input session.

namespace {

ConversationProfileDictation::State dictationState(const ProfileSpeechInputState& state) {
    using Status = ConversationProfileDictation::Status;
    Status status = Status::idle;
    switch (state.status) {
    case ProfileSpeechInputStatus::idle: status = Status::idle; break;
    case ProfileSpeechInputStatus::recording: status = Status::recording; break;
    case ProfileSpeechInputStatus::processing: status = Status::processing; break;
    case ProfileSpeechInputStatus::disposed: status = Status::disposed; break;
    }
    return {.status = status, .reading = state.reading};
}

}  // namespace

ProfileSessionDictation::ProfileSessionDictation(std::shared_ptr<ProfileSpeechInputSession> session)
    : session_(std::move(session)) {
    // The stream is shared with the listener, so a state delivered after this dictation is gone
    // finds it still there.
    std::weak_ptr<BroadcastStream<State>> states = states_;
    subscription_ = session_->states().listen(
        [states](const ProfileSpeechInputState& state) {
            if (auto target = states.lock()) {
                target->add(dictationState(state));
            }
        },
        {},
        [states]() {
            if (auto target = states.lock()) {
                target->close();
            }
        });
}

// Ends the listening only; disposing the session is left to dispose().
ProfileSessionDictation::~ProfileSessionDictation() { subscription_.cancel(); }

ConversationProfileDictation::State ProfileSessionDictation::currentState() const {
    // Read from the session on each call, so no second copy can fall out of step with it.
    return dictationState(session_->currentState());
}

Future<void> ProfileSessionDictation::start(EnglishDialect dialect) { return session_->start(dialect); }

Future<QString> ProfileSessionDictation::stop() {
    // The session stays alive until its answer came, also when the screen let go of it.
    auto session = session_;
    Future<SpeechRecognitionResult> stopped = session->stop();
    // Nothing of this object is used after the wait, so the dictation may be destroyed meanwhile.
    // A failed stop reaches the caller as an exception.
    const SpeechRecognitionResult result = co_await stopped;
    // A transcript of nothing but spaces becomes empty and so counts as nothing recognised.
    co_return result.transcript.trimmed();
}

Future<void> ProfileSessionDictation::cancel() { return session_->cancel(); }

Future<void> ProfileSessionDictation::replayCurrentQuestion(QString text, QString voiceId) {
    return session_->replayCurrentQuestion(std::move(text), std::move(voiceId));
}

void ProfileSessionDictation::dispose() {
    // Not awaited: the screen is leaving; a failed cancel of the recognizer is reported.
    startLearnerAction([&]() { return session_->dispose(); });
}

std::function<std::shared_ptr<ConversationProfileDictation>()> profileDictationOf(
    std::shared_ptr<ConversationService> service) {
    if (!service || !service->services().speechInput) {
        return nullptr;
    }
    // The returned function shares ownership of the service, and every call starts a new session.
    return [service]() -> std::shared_ptr<ConversationProfileDictation> {
        return std::make_shared<ProfileSessionDictation>(service->startProfileInput());
    };
}

}  // namespace quorbel
