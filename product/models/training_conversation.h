#pragma once

#include "product/models/conversation_turn.h"

#include <QString>

#include <optional>

namespace quorbel {

// A training conversation that practises the correction of one earlier turn.
class TrainingConversation {
public:
    TrainingConversation(std::optional<QString> openingUserMessage, ConversationTurns turns)
        : openingUserMessage_(std::move(openingUserMessage)), turns_(std::move(turns)) {}

    // The learner message that opens the training.
    const std::optional<QString>& openingUserMessage() const { return openingUserMessage_; }
    // Oldest first.
    const ConversationTurns& turns() const { return turns_; }

    // The same opening message with other turns.
    TrainingConversation copyWith(ConversationTurns turns) const {
        return TrainingConversation(openingUserMessage_, std::move(turns));
    }

    bool operator==(const TrainingConversation&) const = default;

private:
    std::optional<QString> openingUserMessage_;
    ConversationTurns turns_;
};

}  // namespace quorbel
