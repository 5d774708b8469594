#include "product/language_model/tutor_prompt/history_messages.h"

#include "foundation/errors/errors.h"
#include "foundation/json/json.h"
#include "product/language_model/language_model_exception.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

namespace quorbel {
namespace {

[[noreturn]] void failInvalidInput() {
    throw LanguageModelException(QStringLiteral("invalid_input"));
}

QStringView requiredTrimmed(const QString& text) {
    const QStringView trimmed = QStringView(text).trimmed();
    if (trimmed.isEmpty()) {
        failInvalidInput();
    }
    return trimmed;
}

std::optional<QStringView> optionalTrimmed(const std::optional<QString>& text) {
    if (!text) {
        return std::nullopt;
    }
    return requiredTrimmed(*text);
}

// The texts of a turn as they are sent, checked once for both ways of writing them.
struct SentTexts {
    QStringView message;
    QStringView reply;
    std::optional<QStringView> correctionEnglishForm;
    std::optional<QStringView> correctionExplanation;
};

SentTexts sentTexts(const TutorReply& reply, QStringView message) {
    return SentTexts{message, requiredTrimmed(reply.reply()), optionalTrimmed(reply.correctionEnglishForm()),
                     optionalTrimmed(reply.correctionExplanation())};
}

SentTexts sentTexts(const ConversationTurn& turn) {
    return sentTexts(turn.tutorReply(), requiredTrimmed(turn.userMessage()));
}

// The members of the reply objects, in their order, told to a writer: one that builds the JSON
// and one that only measures it, so that a history turn's size is known without writing it.
template <class Writer>
void writeGoalKeys(Writer& out, const TutorReply* reply) {
    const auto goal = reply ? reply->learnerGoal() : std::nullopt;
    if (goal) {
        out.text("learnerGoal", learnerGoalWireName(*goal));
    } else {
        out.null("learnerGoal");
    }
    out.optionalText("goalEvidence", reply ? reply->goalEvidence() : std::nullopt);
    out.optionalBoolean("topicChanged", reply ? reply->topicChanged() : std::nullopt);
}

template <class Writer>
void writeAssistantReply(Writer& out, const TutorReply& reply, const SentTexts& texts, bool personaKeys) {
    if (personaKeys) {
        writeGoalKeys(out, &reply);
        if (reply.move()) {
            out.text("move", *reply.move());
        }
        out.optionalTextList("errorScan", reply.errorScan() ? &*reply.errorScan() : nullptr);
    }
    out.text("reply", texts.reply);
    if (personaKeys) {
        if (reply.correctionEnglishForm()) {
            out.text("correctionKind", correctionKindName(reply.correctionKind().value_or(CorrectionKind::grammar)));
        } else {
            out.null("correctionKind");
        }
    }
    out.optionalText("correctionEnglishForm", texts.correctionEnglishForm);
    out.optionalText("correctionExplanation", texts.correctionExplanation);
    if (personaKeys) {
        const std::optional<TopicNotes>& notes = reply.topicNotes();
        if (notes) {
            out.text("mainMatter", notes->mainMatter());
            out.optionalText("explored", notes->explored());
            out.textList("earlierTopics", notes->earlierTopics());
            out.textList("usedStories", notes->usedStories());
        } else {
            out.null("mainMatter");
            out.null("explored");
            out.textList("earlierTopics", {});
            out.textList("usedStories", {});
        }
    }
}

// The members that may be null, for both writers.
template <class Writer>
class NullableMembers {
public:
    template <class Text>
    void optionalText(const char* key, const std::optional<Text>& text) {
        text ? self().text(key, *text) : self().null(key);
    }
    void optionalBoolean(const char* key, std::optional<bool> value) {
        value ? self().boolean(key, *value) : self().null(key);
    }
    void optionalTextList(const char* key, const ImmutableList<QString>* texts) {
        texts ? self().textList(key, *texts) : self().null(key);
    }

private:
    Writer& self() { return static_cast<Writer&>(*this); }
};

class JsonObjectWriter : public NullableMembers<JsonObjectWriter> {
public:
    void null(const char* key) { object_[key] = nullptr; }
    void text(const char* key, QStringView text) { object_[key] = toJsonText(text.toString()); }
    void boolean(const char* key, bool value) { object_[key] = value; }
    void textList(const char* key, const ImmutableList<QString>& texts) {
        Json list = Json::array();
        for (const QString& text : texts) {
            list.push_back(toJsonText(text));
        }
        object_[key] = std::move(list);
    }

    Json& object() { return object_; }

private:
    Json object_ = Json::object();
};

// The length, in UTF-16 code units, of the compact JSON text JsonObjectWriter's object becomes:
// writeJson escapes only the double quote, the backslash and control characters, and every
// other character keeps its UTF-16 length through the UTF-8 round trip (a lone surrogate
// becomes one U+FFFD).
class JsonLengthWriter : public NullableMembers<JsonLengthWriter> {
public:
    void null(const char* key) { member(key, 4); }
    void text(const char* key, QStringView text) { member(key, quotedLength(text)); }
    void boolean(const char* key, bool value) { member(key, value ? 4 : 5); }
    void textList(const char* key, const ImmutableList<QString>& texts) {
        qint64 length = 2 + (texts.empty() ? 0 : static_cast<qint64>(texts.size()) - 1);
        for (const QString& text : texts) {
            length += quotedLength(text);
        }
        member(key, length);
    }

    // With the braces.
    qint64 length() const { return length_ + 2; }

    // The text's length in quotes, escapes included: one more unit for the quote, the backslash
    // and the controls written as \b, \t, \n, \f, \r; five more for other controls (\u00XX).
    static qint64 quotedLength(QStringView text) {
        const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
        const qsizetype size = text.size();
        qint64 length = size + 2;
        // Branch-free sums in 16-bit lanes so that the compiler counts many units at once; a block
        // adds at most 5 per unit, which stays within 16 bits.
        constexpr qsizetype kBlock = 8192;
        for (qsizetype block = 0; block < size; block += kBlock) {
            const qsizetype end = std::min(size, block + kBlock);
            std::uint16_t extra = 0;
            for (qsizetype i = block; i < end; ++i) {
                const char16_t unit = units[i];
                const auto quoteOrBackslash = static_cast<std::uint16_t>((unit == u'"') | (unit == u'\\'));
                const auto control = static_cast<std::uint16_t>(unit < 0x20);
                const auto shortControl = static_cast<std::uint16_t>((static_cast<char16_t>(unit - 8) <= 2) |
                                                                     (static_cast<char16_t>(unit - 12) <= 1));
                extra = static_cast<std::uint16_t>(extra + quoteOrBackslash + 5 * control - 4 * shortControl);
            }
            length += extra;
        }
        return length;
    }

private:
    void member(const char* key, qint64 valueLength) {
        length_ += (members_ > 0 ? 1 : 0) + static_cast<qint64>(std::strlen(key)) + 3 + valueLength;
        ++members_;
    }

    qint64 length_ = 0;
    int members_ = 0;
};

ChatMessage assistantMessage(const TutorReply& reply, const SentTexts& texts, bool personaKeys) {
    JsonObjectWriter writer;
    writeAssistantReply(writer, reply, texts, personaKeys);
    return ChatMessage::assistant(fromJsonText(writeJson(writer.object())));
}

}  // namespace

std::array<ChatMessage, 2> historyTurnMessages(const ConversationTurn& turn, bool personaKeys) {
    const SentTexts texts = sentTexts(turn);
    return {ChatMessage::user(texts.message.toString()), assistantMessage(turn.tutorReply(), texts, personaKeys)};
}

ChatMessage assistantReplyMessage(const TutorReply& reply, bool personaKeys) {
    return assistantMessage(reply, sentTexts(reply, {}), personaKeys);
}

Json historyGoalKeys(const TutorReply* reply) {
    JsonObjectWriter writer;
    writeGoalKeys(writer, reply);
    return std::move(writer.object());
}

qint64 historyTurnCharacters(const ConversationTurn& turn, bool personaKeys) {
    const SentTexts texts = sentTexts(turn);
    JsonLengthWriter writer;
    writeAssistantReply(writer, turn.tutorReply(), texts, personaKeys);
    return texts.message.size() + writer.length();
}

std::vector<int> historyTurnTokenEstimates(std::span<const ConversationTurn> turns, bool personaKeys,
                                           double charactersPerToken) {
    if (!(charactersPerToken > 0) || !std::isfinite(charactersPerToken)) {
        throw ArgumentError(QStringLiteral("charactersPerToken"), QStringLiteral("must be a positive number"),
                            charactersPerToken);
    }
    std::vector<int> estimates;
    estimates.reserve(turns.size());
    for (const ConversationTurn& turn : turns) {
        const double characters = static_cast<double>(historyTurnCharacters(turn, personaKeys));
        estimates.push_back(static_cast<int>(std::ceil(characters / charactersPerToken)));
    }
    return estimates;
}

}  // namespace quorbel
