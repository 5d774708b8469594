#pragma once

#include "product/models/conversation_turn.h"

#include <QHashFunctions>
#include <QString>

#include <optional>
#include <span>

namespace quorbel {

// How long a reply is, by its code points: below 250 short, below 600 medium, otherwise long.
// (The members carry an underscore where the word is a C++ keyword.)
enum class ReplySize { short_, medium, long_ };

// The outward shape of a reply, which the learner notices when it repeats.
struct ReplySignature {
    int paragraphCount = 0;
    bool endsWithQuestion = false;
    ReplySize size = ReplySize::short_;

    bool operator==(const ReplySignature&) const = default;
};

inline size_t qHash(const ReplySignature& signature, size_t seed = 0) {
    return qHashMulti(seed, signature.paragraphCount, signature.endsWithQuestion, static_cast<int>(signature.size));
}

// The shape of the trimmed reply: its paragraphs (tutorReplyParagraphs), whether it ends with "?"
// (closing quotes ", ” and ’ and closing parentheses aside) and its size.
ReplySignature replySignature(const QString& reply);

// "short", "medium length" or "long", the paragraphs and, when it ends with one, the question:
// "short, 1 paragraph, ending with a question".
QString describeReplySignature(const ReplySignature& signature);

// What the last three replies (oldest first) have in common when they look alike: the
// description of their one signature, or "each ending with a question"; none with fewer than
// three replies, with an empty one among the last three, or when they differ.
std::optional<QString> monotoneDescription(std::span<const QString> replies);

// The description for the form hint of the next reply of a conversation, or none. The hint is
// given when the three replies before an exchange look alike, but never at an exchange whose
// number is a multiple of 6 (the analogy note's) nor at the two exchanges after one that had it;
// so the conversation's exchanges are replayed to know where it was given.
std::optional<QString> formHintDescription(std::span<const ConversationTurn> turns);

// The note that asks the next reply to break the pattern the description names.
QString formHintMessage(const QString& description);

}  // namespace quorbel
