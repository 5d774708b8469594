#include "product/models/conversation_turn.h"

namespace quorbel {

TutorReply::TutorReply(TutorReplyFields fields) : f_(std::move(fields)) {}

const TutorReply& TutorReply::empty() {
    static const TutorReply none{TutorReplyFields{}};
    return none;
}

ConversationTurn::ConversationTurn(std::optional<QString> variantChange, QString id,
                                   QString userMessage, TutorReply tutorReply,
                                   LearnerInputChannel inputChannel)
    : variantChange_(std::move(variantChange)),
      id_(std::move(id)),
      userMessage_(std::move(userMessage)),
      tutorReply_(std::move(tutorReply)),
      inputChannel_(inputChannel) {}

ConversationTurn ConversationTurn::exchange(QString id, QString userMessage, TutorReply tutorReply,
                                            LearnerInputChannel inputChannel) {
    return ConversationTurn(std::nullopt, std::move(id), std::move(userMessage),
                            std::move(tutorReply), inputChannel);
}

ConversationTurn ConversationTurn::marker(QString id, QString variantChange) {
    return ConversationTurn(std::move(variantChange), std::move(id), QString(), TutorReply::empty(),
                            LearnerInputChannel::typed);
}

const ConversationTurn* lastExchange(const ConversationTurns& turns) {
    for (auto it = turns.items().rbegin(); it != turns.items().rend(); ++it) {
        if (!it->isMarker()) {
            return &*it;
        }
    }
    return nullptr;
}

std::size_t exchangeCount(const ConversationTurns& turns) {
    std::size_t count = 0;
    for (const ConversationTurn& turn : turns) {
        count += turn.isMarker() ? 0 : 1;
    }
    return count;
}

}  // namespace quorbel
