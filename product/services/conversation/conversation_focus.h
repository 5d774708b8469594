#pragma once

#include "product/models/conversation_enums.h"
#include "product/models/conversation_turn.h"

#include <QString>

#include <array>
#include <optional>

namespace quorbel {

// One of the five conversation modes the learner can switch to from the focus row. Exactly the
// five rows of `all()` exist; they are compared by identity (by address).
class ConversationModeChoice {
public:
    ConversationModeChoice(const ConversationModeChoice&) = delete;
    ConversationModeChoice& operator=(const ConversationModeChoice&) = delete;

    LearnerGoal goal() const { return goal_; }
    // "vent", "learn", "sort", "decide" or "chat": the mode menu's option ids end with it.
    const QString& id() const { return id_; }
    // The fixed English message that asks the tutor for this mode; sent as a typed learner message.
    QString message() const;

    // The rows in menu order: vent, learn, sort, decide, chat.
    static const std::array<const ConversationModeChoice*, 5>& all();
    // The row of the goal; null for no goal.
    static const ConversationModeChoice* forGoal(std::optional<LearnerGoal> goal);

private:
    ConversationModeChoice(LearnerGoal goal, QString id) : goal_(goal), id_(std::move(id)) {}

    LearnerGoal goal_;
    QString id_;
};

// What the focus row shows: the current mode and the topic, both from the newest exchange.
class ConversationFocusSummary {
public:
    ConversationFocusSummary() = default;
    ConversationFocusSummary(const ConversationModeChoice* mode, std::optional<QString> topic)
        : mode_(mode), topic_(std::move(topic)) {}

    // Both none.
    static ConversationFocusSummary empty() { return {}; }
    // The focus of the newest turn that is not a dialect-change marker: the mode of its reply's
    // learner goal and the main matter of its topic notes. An older exchange's goal or topic is
    // not carried forward when the newest reply has none.
    static ConversationFocusSummary fromHistory(const ConversationTurns& turns);

    const ConversationModeChoice* mode() const { return mode_; }
    const std::optional<QString>& topic() const { return topic_; }

    bool operator==(const ConversationFocusSummary&) const = default;

private:
    const ConversationModeChoice* mode_ = nullptr;
    std::optional<QString> topic_;
};

// The fixed English message that asks the tutor for a new topic.
QString conversationTopicChangeMessage();

}  // namespace quorbel
