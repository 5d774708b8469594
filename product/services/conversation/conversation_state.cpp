/*
 * Builds the snapshots a conversation publishes and the id by which it is named. Each builder
 * starts from default fields and sets just those its case needs, so nothing carries over from the
 * previous snapshot. The status names and the conversation id are plain text derived from values.
 */
#include "product/services/conversation/conversation_state.h"

namespace quorbel {

// There is no default branch, so a compiler can warn when a new status lacks a name. The return
// after the switch only serves values outside the enumerators.
QString conversationStatusName(ConversationStatus status) {
    switch (status) {
    case ConversationStatus::idle:
        return QStringLiteral("idle");
    case ConversationStatus::listening:
        return QStringLiteral("listening");
    case ConversationStatus::recognizing:
        return QStringLiteral("recognizing");
    case ConversationStatus::sending:
        return QStringLiteral("sending");
    case ConversationStatus::waiting:
        return QStringLiteral("waiting");
    case ConversationStatus::saving:
        return QStringLiteral("saving");
    case ConversationStatus::speaking:
        return QStringLiteral("speaking");
    case ConversationStatus::completed:
        return QStringLiteral("completed");
    case ConversationStatus::failed:
        return QStringLiteral("failed");
    case ConversationStatus::playbackFailed:
        return QStringLiteral("playbackFailed");
    case ConversationStatus::disposed:
        return QStringLiteral("disposed");
    }
    return QStringLiteral("idle");
}

ConversationState ConversationState::withStatus(ConversationStatus status, QString text) {
    Fields fields;
    fields.status = status;
    fields.text = std::move(text);
    return ConversationState(std::move(fields));
}

// The status stays at its default, idle; the flag is what sets this apart from withStatus(idle,
// text).
ConversationState ConversationState::restoredDraft(QString text) {
    Fields fields;
    fields.text = std::move(text);
    fields.restoreDraft = true;
    return ConversationState(std::move(fields));
}

// The caller decides on retrying; in the other builders canRetry keeps its default of true.
ConversationState ConversationState::failed(QString text, std::exception_ptr error, bool canRetry) {
    Fields fields;
    fields.status = ConversationStatus::failed;
    fields.text = std::move(text);
    fields.error = std::move(error);
    fields.canRetry = canRetry;
    return ConversationState(std::move(fields));
}

// The status is not checked against the turn or the error, so the caller must pass a fitting
// combination.
ConversationState ConversationState::ofTurn(ConversationStatus status, ConversationTurn turn,
                                            std::exception_ptr error) {
    Fields fields;
    fields.status = status;
    fields.turn = std::move(turn);
    fields.error = std::move(error);
    return ConversationState(std::move(fields));
}

ConversationState ConversationState::advertisementDue(ConversationTurn turn) {
    Fields fields;
    fields.status = ConversationStatus::completed;
    fields.turn = std::move(turn);
    fields.showAdvertisement = true;
    return ConversationState(std::move(fields));
}

// A tutor "anna" gives "anna" for the main conversation, and with source turn "t7" gives
// "training:anna:t7". The prefix and source turn keep a training conversation apart from its
// tutor's main one.
QString ConversationContext::conversationId() const {
    if (!sourceTurnId_) {
        return tutorId_;
    }
    return QStringLiteral("training:") + tutorId_ + QLatin1Char(':') + *sourceTurnId_;
}

}  // namespace quorbel
