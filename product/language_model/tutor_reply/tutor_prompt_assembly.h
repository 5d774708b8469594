#pragma once

#include "product/l10n/locale_id.h"
#include "product/language_model/chat_message.h"
#include "product/language_model/tutor_reply/tutor_reply_request.h"

#include <QString>

#include <optional>
#include <span>
#include <vector>

namespace quorbel {

// The chat messages of one tutor reply and the contract its answer is read by.
struct BuiltTutorRequest {
    std::vector<ChatMessage> messages;
    // The trimmed learner message.
    QString learnerMessage;
    // The context is a training conversation: the reply carries no correction.
    bool training = false;
    // The persona system prompt is in use (the question guard applies).
    bool personaPrompt = false;
    // The reply carries the persona keys (notes, goal, move, error scan).
    bool personaKeys = false;
};

// Builds the messages of a tutor reply, the same for the same input (no clock, no randomness, no
// stored state), so a budget measurement and the attempt it sizes send exactly the same text.
//
// Persona mode (a context that is not a training one, and a tutor with a persona template): the
// persona system prompt, the greeting, the history, the turn notes, the tutor's notes so far, the
// analogy note or the form hint, the goal, archetype and paragraph reminders. Generic mode (every
// training conversation, and a tutor without a template): the generic contract, the training
// material (the correction, the main conversation as background and the opening, every reply of
// the tutor in it written as the three-key object of the contract, its corrections null), the
// history and one reminder. A training conversation has no pre-conversation activity. An attempt
// instruction follows the system prompt; the learner message comes last.
//
// Fails, in this order, with LanguageModelException "invalid_input" for a blank tutor name,
// persona instruction, learner name or learner message, "unsupported_english_level" for a level
// without a text, StateError "learner_language_not_set" when `learnerLanguage` is none, and then
// with the errors of the texts it uses (a learner language without a name or correction texts,
// prompt texts not loaded) or "invalid_input" for a blank history text.
BuiltTutorRequest buildTutorReplyMessages(EnglishDialect dialect, std::span<const ConversationTurn> turns,
                                          const std::optional<QString>& attemptInstruction, const Tutor& tutor,
                                          const QString& learnerMessage, const UserProfile& profile,
                                          const TutorConversationPromptContext* promptContext,
                                          const std::optional<LocaleId>& learnerLanguage);

// The same for a request: its turns, attempt instruction, tutor, message, profile and context.
BuiltTutorRequest buildTutorReplyMessages(const TutorReplyRequest& request,
                                          const std::optional<LocaleId>& learnerLanguage);

// How a generic tutor speaks to a learner of this level, with the word range of an ordinary
// reply. LanguageModelException "unsupported_english_level" for a value outside the enumeration.
QString genericLevelText(EnglishLevel level);

// "American English" or "British English".
QString dialectWords(EnglishDialect dialect);

// The newest notes, and the newest goal, that a reply of the turns carries (the whole list is
// searched, newest first, whatever the history window).
const TopicNotes* lastTopicNotes(std::span<const ConversationTurn> turns);
std::optional<LearnerGoal> lastLearnerGoal(std::span<const ConversationTurn> turns);

}  // namespace quorbel
