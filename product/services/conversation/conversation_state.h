#pragma once

#include "product/models/conversation_turn.h"

#include <QString>

#include <exception>
#include <optional>

namespace quorbel {

// Where the open conversation's learner turn stands. Compared by identity only: nothing relies on
// the order of the values.
enum class ConversationStatus {
    idle,
    listening,
    recognizing,
    sending,
    waiting,
    saving,
    speaking,
    completed,
    failed,
    playbackFailed,
    disposed,
};

// "idle", "listening", ... as the members are named.
QString conversationStatusName(ConversationStatus status);

// What the composer shows after a spoken turn ended without text.
enum class SpeechInputFeedback {
    none,
    noSpeech,
    failed,
};

// One immutable snapshot of the conversation as the conversation screen draws it. A new one is
// built for every change; the builders below give the states the session publishes, every field
// not named at its default.
class ConversationState {
public:
    struct Fields {
        ConversationStatus status = ConversationStatus::idle;
        // The learner's text of the moment: the draft in idle, the sent text from sending to
        // failed; empty from speaking on.
        QString text{};
        // The committed turn in speaking, completed and playbackFailed.
        std::optional<ConversationTurn> turn{};
        // A TutorReplyFailure in a failed turn; the thrown error in playbackFailed and in a failed
        // clear.
        std::exception_ptr error{};
        SpeechInputFeedback speechInputFeedback = SpeechInputFeedback::none;
        // The speech-input failure behind the feedback.
        std::exception_ptr speechFailure{};
        // False when a failed turn must not be offered again.
        bool canRetry = true;
        // Set on completed when an advertisement pause comes before the reply is spoken.
        bool showAdvertisement = false;
        // Set on idle when the daily limit stopped a running turn: the text goes back into the
        // composer.
        bool restoreDraft = false;
    };

    // The default state: idle, no text, nothing else.
    ConversationState() = default;
    explicit ConversationState(Fields fields) : f_(std::move(fields)) {}

    static ConversationState withStatus(ConversationStatus status, QString text = {});
    // Idle with the learner's text to put back into the composer.
    static ConversationState restoredDraft(QString text);
    static ConversationState failed(QString text, std::exception_ptr error, bool canRetry);
    // Speaking, completed or playbackFailed of a committed turn: no text.
    static ConversationState ofTurn(ConversationStatus status, ConversationTurn turn,
                                    std::exception_ptr error = nullptr);
    static ConversationState advertisementDue(ConversationTurn turn);

    ConversationStatus status() const { return f_.status; }
    const QString& text() const { return f_.text; }
    const std::optional<ConversationTurn>& turn() const { return f_.turn; }
    const std::exception_ptr& error() const { return f_.error; }
    SpeechInputFeedback speechInputFeedback() const { return f_.speechInputFeedback; }
    const std::exception_ptr& speechFailure() const { return f_.speechFailure; }
    bool canRetry() const { return f_.canRetry; }
    bool showAdvertisement() const { return f_.showAdvertisement; }
    bool restoreDraft() const { return f_.restoreDraft; }
    const Fields& fields() const { return f_; }

private:
    Fields f_;
};

// Which conversation a session holds: the tutor's main conversation, or the training conversation
// on the correction of one of its turns.
class ConversationContext {
public:
    static ConversationContext main(QString tutorId) { return ConversationContext(std::move(tutorId), std::nullopt); }
    static ConversationContext training(QString tutorId, QString sourceTurnId) {
        return ConversationContext(std::move(tutorId), std::move(sourceTurnId));
    }

    const QString& tutorId() const { return tutorId_; }
    bool isTraining() const { return sourceTurnId_.has_value(); }
    // The corrected turn a training conversation practises; none for a main conversation.
    const std::optional<QString>& sourceTurnId() const { return sourceTurnId_; }
    // Main: the tutor id; training: "training:" + tutor id + ":" + source turn id. Diagnostics and
    // the diagnostic scope of model calls name the conversation by it.
    QString conversationId() const;

    bool operator==(const ConversationContext&) const = default;

private:
    ConversationContext(QString tutorId, std::optional<QString> sourceTurnId)
        : tutorId_(std::move(tutorId)), sourceTurnId_(std::move(sourceTurnId)) {}

    QString tutorId_;
    std::optional<QString> sourceTurnId_;
};

}  // namespace quorbel
