/*
 * Ties each learner goal to one mode row and one fixed message, and derives the focus row's
 * content from a conversation's history. fromHistory picks the newest exchange, and forGoal turns
 * its goal into a row of all(). The rows are static objects, so the pointers handed out stay valid
 * and can be compared by address.
 */
#include "product/services/conversation/conversation_focus.h"

#include "product/l10n/shared_english_texts.h"

namespace quorbel {

namespace {

SharedText messageTextOf(LearnerGoal goal) {
    switch (goal) {
    case LearnerGoal::vent:
        return SharedText::conversationModeMessageVent;
    case LearnerGoal::learn:
        return SharedText::conversationModeMessageLearn;
    case LearnerGoal::sortThoughts:
        return SharedText::conversationModeMessageSortThoughts;
    case LearnerGoal::decide:
        return SharedText::conversationModeMessageDecide;
    case LearnerGoal::chat:
        return SharedText::conversationModeMessageChat;
    }
    // Reached only by a value outside the enumerators. The switch has no default label, so a
    // compiler can warn when a new goal is left out.
    return SharedText::conversationModeMessageChat;
}

}  // namespace

QString ConversationModeChoice::message() const {
    return sharedText(messageTextOf(goal_));
}

const std::array<const ConversationModeChoice*, 5>& ConversationModeChoice::all() {
    static const ConversationModeChoice vent(LearnerGoal::vent, QStringLiteral("vent"));
    static const ConversationModeChoice learn(LearnerGoal::learn, QStringLiteral("learn"));
    static const ConversationModeChoice sort(LearnerGoal::sortThoughts, QStringLiteral("sort"));
    static const ConversationModeChoice decide(LearnerGoal::decide, QStringLiteral("decide"));
    static const ConversationModeChoice chat(LearnerGoal::chat, QStringLiteral("chat"));
    // The array holds addresses, so the rows must be statics as well; its order is the menu's
    // order.
    static const std::array<const ConversationModeChoice*, 5> rows{&vent, &learn, &sort, &decide, &chat};
    return rows;
}

const ConversationModeChoice* ConversationModeChoice::forGoal(std::optional<LearnerGoal> goal) {
    if (!goal) {
        return nullptr;
    }
    for (const ConversationModeChoice* row : all()) {
        if (row->goal() == *goal) {
            return row;
        }
    }
    // A goal without a row in all() ends here, with the same result as no goal.
    return nullptr;
}

ConversationFocusSummary ConversationFocusSummary::fromHistory(const ConversationTurns& turns) {
    const ConversationTurn* newest = lastExchange(turns);
    if (newest == nullptr) {
        return empty();
    }
    const TutorReply& reply = newest->tutorReply();
    // Mode and topic are settled independently: a reply with the goal `learn` and no topic notes
    // gives the learn row and no topic.
    std::optional<QString> topic;
    if (reply.topicNotes()) {
        topic = reply.topicNotes()->mainMatter();
    }
    return ConversationFocusSummary(ConversationModeChoice::forGoal(reply.learnerGoal()), std::move(topic));
}

QString conversationTopicChangeMessage() {
    return sharedText(SharedText::conversationTopicChangeMessage);
}

}  // namespace quorbel
