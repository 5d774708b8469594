#pragma once

#include "product/interfaces/language_model_api.h"
#include "product/models/application_state.h"
#include "product/models/conversation_turn.h"
#include "product/services/conversation/conversation_session.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace quorbel {

class ModelUsageCollector;

// What one send keeps for its whole run, from the checks to the end of the turn. Shared by the
// send's steps and by every attempt the boundary makes.
struct ConversationSession::SendRun {
    QString rawText;
    // Trimmed.
    QString text;
    Generations generations;
    LearnerInputChannel channel = LearnerInputChannel::typed;
    std::shared_ptr<ModelUsageCollector> collector;
    // The reply is in the store, with the send's usage.
    bool committed = false;

    std::shared_ptr<const ApplicationState> snapshot;
    std::optional<QString> activity;
    std::optional<UserProfile> profile;
    EnglishDialect dialect = EnglishDialect::us;
    QString voiceId;

    // Main: the tutor's exchanges; training: the training conversation's.
    ConversationTurns exchanges;
    // Index into `exchanges` of the first one sent as history.
    qint64 windowStart = 0;
    QString greeting;
    // Training only.
    ConversationTurns mainExchanges;
    qint64 mainWindowStart = 0;
    std::optional<ConversationTurn> sourceTurn;
    std::optional<QString> openingUserMessage;

    QString conversationId;
    QString requestId;
    std::int64_t startedMicros = 0;
    // Of the last accepted attempt.
    std::optional<TutorReplyProviderEvidence> evidence;
};

}  // namespace quorbel
