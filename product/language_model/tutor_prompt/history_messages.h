#pragma once

#include "product/language_model/chat_message.h"
#include "product/models/conversation_turn.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <span>
#include <vector>

namespace quorbel {

using Json = nlohmann::ordered_json;

// Earlier exchanges of a conversation go back to the model as the learner's message and the
// tutor's reply written as the very JSON object the model returns, so that the history shows the
// model its own contract at work. "History turns" here are exchanges: the caller leaves dialect
// markers out.

// The learner's message (trimmed) as a user message, then the reply as an assistant message: a
// compact JSON object of, in this order,
//   with persona keys: "learnerGoal" (wire name or null), "goalEvidence", "topicChanged",
//                      "move" (only when the reply has one), "errorScan" (list or null);
//   always:            "reply" (trimmed);
//   with persona keys: "correctionKind" (null without a correction form; "grammar" when the
//                      form has no kind);
//   always:            "correctionEnglishForm", "correctionExplanation" (trimmed, or null);
//   with persona keys: "mainMatter", "explored", "earlierTopics", "usedStories" (the reply's
//                      notes, or null, null, [], []).
// The translation, the dialect cards and the input channel are never sent. A blank message or
// reply text, or a correction field that is present but blank, fails with LanguageModelException
// "invalid_input".
std::array<ChatMessage, 2> historyTurnMessages(const ConversationTurn& turn, bool personaKeys);

// The reply alone, as the assistant message of historyTurnMessages: the greeting, which opens a
// conversation as the tutor's own first reply, is written like every later reply. Fails as
// historyTurnMessages does for a blank reply text or correction field.
ChatMessage assistantReplyMessage(const TutorReply& reply, bool personaKeys);

// {"learnerGoal", "goalEvidence", "topicChanged"} of a reply, each null when the reply (or the
// value) is absent.
Json historyGoalKeys(const TutorReply* reply);

// The UTF-16 length of the contents of both messages of historyTurnMessages, counted without
// building them; fails as historyTurnMessages does.
qint64 historyTurnCharacters(const ConversationTurn& turn, bool personaKeys);

// What each history turn is estimated to cost in tokens: its characters divided by
// `charactersPerToken` (positive; ArgumentError otherwise), rounded up.
std::vector<int> historyTurnTokenEstimates(std::span<const ConversationTurn> turns, bool personaKeys,
                                           double charactersPerToken);

}  // namespace quorbel
