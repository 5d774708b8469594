/*
 * Finds out whether a conversation's last three replies look alike and puts the likeness into
 * words for a note that asks for another shape. Each reply is reduced to a signature, three
 * signatures are compared, and the result becomes a description or none. Whether a hint is due
 * also depends on where earlier ones were given, which formHintDescription works out from the
 * turns alone by replaying exchanges. ExchangeReplies keeps the signatures, so the backward search
 * and the forward replay measure a reply only once.
 */
#include "product/language_model/tutor_prompt/reply_shape.h"

#include "product/language_model/tutor_prompt/turn_notes.h"
#include "product/language_model/tutor_reply/reply_paragraphs.h"

#include <vector>

namespace quorbel {
namespace {

constexpr qsizetype kMediumReplyCodePoints = 250;
constexpr qsizetype kLongReplyCodePoints = 600;

// Characters that may stand after the final question mark. signatureOf skips a whole run of them,
// so a reply ending in ?") still counts as a question.
bool closesAfterQuestion(QChar c) {
    return c == QLatin1Char('"') || c == QChar(0x201D) || c == QChar(0x2019) || c == QLatin1Char(')');
}

qsizetype codePoints(QStringView text) {
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is one code point in two UTF-16 units, so its second half is skipped.
        // An unpaired surrogate counts as one by itself.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
        }
        ++count;
    }
    return count;
}

ReplySignature signatureOf(QStringView reply) {
    const QStringView text = reply.trimmed();
    // Moves back only for the question test; the length and the paragraph count still cover the
    // closing marks.
    qsizetype end = text.size();
    while (end > 0 && closesAfterQuestion(text.at(end - 1))) {
        --end;
    }
    const qsizetype length = codePoints(text);
    // The limits belong to the larger size: 249 code points are short, 250 medium, 599 medium and
    // 600 long.
    return ReplySignature{
        static_cast<int>(tutorReplyParagraphCount(text)),
        end > 0 && text.at(end - 1) == QLatin1Char('?'),
        length < kMediumReplyCodePoints ? ReplySize::short_
                                        : (length < kLongReplyCodePoints ? ReplySize::medium : ReplySize::long_),
    };
}

// What three replies in a row have in common, before it is put into words.
struct Monotony {
    enum Kind { none, sameShape, allQuestions } kind = none;
    // Filled only for sameShape; the other kinds leave it at its defaults and describe does not
    // read it.
    ReplySignature signature{};
};

// An empty reply has no shape to compare.
Monotony monotonyOf(const std::optional<ReplySignature>& a, const std::optional<ReplySignature>& b,
                    const std::optional<ReplySignature>& c) {
    if (!a || !b || !c) {
        return {};
    }
    // Tested before the shared question, so three replies of one shape that all ask something get
    // the full description and not just the common ending.
    if (*a == *b && *b == *c) {
        return {Monotony::sameShape, *a};
    }
    if (a->endsWithQuestion && b->endsWithQuestion && c->endsWithQuestion) {
        return {Monotony::allQuestions, {}};
    }
    return {};
}

std::optional<QString> describe(const Monotony& monotony) {
    switch (monotony.kind) {
    case Monotony::sameShape: return describeReplySignature(monotony.signature);
    case Monotony::allQuestions: return QStringLiteral("each ending with a question");
    case Monotony::none: break;
    }
    return std::nullopt;
}

// Only a reply of length zero gives none. One made of white space alone still gets a signature,
// because trimming happens later, in signatureOf.
std::optional<ReplySignature> signatureUnlessEmpty(const QString& reply) {
    return reply.isEmpty() ? std::nullopt : std::optional<ReplySignature>(signatureOf(reply));
}

// The replies of a conversation's exchanges, with their signatures taken once, when first asked.
class ExchangeReplies {
public:
    // Stores pointers to the reply strings, not copies, so the turns must outlive this object.
    // Markers are left out, which makes replies_[k] the reply of exchange k + 1.
    explicit ExchangeReplies(std::span<const ConversationTurn> turns) {
        for (const ConversationTurn& turn : turns) {
            if (!turn.isMarker()) {
                replies_.push_back(&turn.tutorReply().reply());
            }
        }
        signatures_.resize(replies_.size());
    }

    std::size_t count() const { return replies_.size(); }

    // The monotony before exchange `exchange` (from 1): of the last three of its earlier replies.
    Monotony before(std::size_t exchange) {
        // Exchange 4 is the first with three replies before it: it reads indexes 0, 1 and 2, the
        // replies of exchanges 1 to 3.
        if (exchange < 4) {
            return {};
        }
        return monotonyOf(signature(exchange - 4), signature(exchange - 3), signature(exchange - 2));
    }

private:
    // signatures_ gets its full size in the constructor and is not resized afterwards, so the
    // three references that before() holds at once stay valid.
    const std::optional<ReplySignature>& signature(std::size_t index) {
        Slot& slot = signatures_[index];
        if (!slot.taken) {
            slot.signature = signatureUnlessEmpty(*replies_[index]);
            slot.taken = true;
        }
        return slot.signature;
    }

    struct Slot {
        // Kept apart from the optional, because none is itself a finished result, that of an empty
        // reply.
        bool taken = false;
        std::optional<ReplySignature> signature;
    };
    std::vector<const QString*> replies_;
    std::vector<Slot> signatures_;
};

}  // namespace

ReplySignature replySignature(const QString& reply) {
    return signatureOf(reply);
}

QString describeReplySignature(const ReplySignature& signature) {
    QString text;
    switch (signature.size) {
    case ReplySize::short_: text = QStringLiteral("short"); break;
    case ReplySize::medium: text = QStringLiteral("medium length"); break;
    case ReplySize::long_: text = QStringLiteral("long"); break;
    }
    text += QStringLiteral(", ") + QString::number(signature.paragraphCount) + QStringLiteral(" paragraph");
    if (signature.paragraphCount != 1) {
        text += QLatin1Char('s');
    }
    if (signature.endsWithQuestion) {
        text += QStringLiteral(", ending with a question");
    }
    return text;
}

std::optional<QString> monotoneDescription(std::span<const QString> replies) {
    if (replies.size() < 3) {
        return std::nullopt;
    }
    const std::size_t n = replies.size();
    return describe(monotonyOf(signatureUnlessEmpty(replies[n - 3]), signatureUnlessEmpty(replies[n - 2]),
                               signatureUnlessEmpty(replies[n - 1])));
}

std::optional<QString> formHintDescription(std::span<const ConversationTurn> turns) {
    ExchangeReplies replies(turns);
    const std::size_t next = replies.count() + 1;
    // Whether the hint is given at an exchange depends on the two exchanges before it, and so on
    // back to the first. The replay can start after any two exchanges in a row where the hint was
    // certainly not given (a multiple of 6, or replies that did not look alike), so it starts from
    // the latest such pair rather than from the first exchange.
    const auto certainlyWithout = [&](std::size_t exchange) {
        // Exchange 0 does not exist and so had no hint; counting it lets the search below ask
        // about from - 1 when from is 1.
        return exchange == 0 || isAnalogyExchange(static_cast<int>(exchange)) ||
               replies.before(exchange).kind == Monotony::none;
    };
    // With seven replies of one shape next is 8. Exchanges 7, 5 and 4 may have had a hint, so the
    // search goes back to 3, where 3 and 2 certainly had none. The replay then gives the hint at
    // 4, holds it back at 5 and 6, gives it at 7 and ends with none for 8.
    std::size_t from = next - 1;
    while (from > 0 && !(certainlyWithout(from) && certainlyWithout(from - 1))) {
        --from;
    }
    // Both may start false because the search stopped at two exchanges without a hint, or at the
    // beginning of the conversation.
    bool givenOneBefore = false;
    bool givenTwoBefore = false;
    Monotony last;
    for (std::size_t exchange = from + 1; exchange <= next; ++exchange) {
        Monotony here;
        if (!isAnalogyExchange(static_cast<int>(exchange)) && !givenOneBefore && !givenTwoBefore) {
            here = replies.before(exchange);
        }
        givenTwoBefore = givenOneBefore;
        givenOneBefore = here.kind != Monotony::none;
        // from is at most next - 1, so the loop runs at least once and this ends up as the result
        // for next.
        last = here;
    }
    return describe(last);
}

QString formHintMessage(const QString& description) {
    QString message = QStringLiteral(
        "Your last three replies all had the same shape ({desc}). In this reply break that pattern: make it clearly "
        "different in length and structure from them, and do not end it with a question. Do not tell a story from "
        "your own life in this reply. Keep the content natural and about what the learner just said.");
    return message.replace(QStringLiteral("{desc}"), description);
}

}  // namespace quorbel
