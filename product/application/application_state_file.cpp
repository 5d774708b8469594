/*
 * Turns the application state into one line of JSON text and turns a parsed JSON document back
 * into a state. Writing appends straight to a string through a small writer, each helper emitting
 * one complete value while its caller places the commas and braces. Reading checks the version,
 * then decodes section by section; the conversations come before the training conversations,
 * because each training is checked against the turn it came from. A failed check throws a
 * FormatError that ends the whole decode, so no partial state is returned. The two halves share no
 * table of member names, so a change to one must be matched in the other.
 */
#include "product/application/application_state_file.h"

#include "foundation/errors/errors.h"
#include "foundation/json/json.h"
#include "foundation/text/text.h"
#include "product/models/json_reading.h"

#include <QSet>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace quorbel {

// ---------------------------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------------------------
namespace {

// A cost that is not a finite number has no JSON form; it is stored as no cost at all rather than
// making every later save fail.
double writableCost(double cost) {
    return std::isfinite(cost) ? cost : 0.0;
}

// Writes the text straight from the state, without building a JSON document first.
class TextWriter {
public:
    // Keeps a reference, so the string must outlive the writer. The writer does not track nesting:
    // the write functions have to balance their own braces and decide where commas go.
    explicit TextWriter(std::string& out) : out_(out) {}

    void raw(std::string_view text) { out_.append(text); }
    void raw(char c) { out_.push_back(c); }

    // ,"name": — `first` members omit the comma.
    void key(std::string_view name, bool first = false) {
        // The name is copied between the quotes without escaping, so it must be a plain literal;
        // keys that come from data go through text() instead. For example, key("id", true) gives
        // "id": and key("turns") gives ,"turns": with the leading comma.
        if (!first) {
            out_.push_back(',');
        }
        out_.push_back('"');
        out_.append(name);
        out_.append("\":");
    }

    void integer(std::int64_t value) {
        // The longest 64-bit value, -9223372036854775808, takes 20 characters, so 24 bytes always
        // suffice and the error code of to_chars needs no check. to_chars adds no terminator,
        // hence the append up to result.ptr.
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        out_.append(buffer, result.ptr);
    }

    void real(double value) { appendJsonReal(out_, writableCost(value)); }

    void boolean(bool value) { out_.append(value ? "true" : "false"); }

    void text(const QString& value) { appendJsonString(out_, value); }

    // An empty optional still writes its member, with the value null. The reader takes null and a
    // missing member alike, so both forms come back as an empty optional.
    void optionalText(const std::optional<QString>& value) {
        if (value) {
            text(*value);
        } else {
            raw("null");
        }
    }

    // An empty list gives [], which is a present value and not the same as null.
    void textArray(const ImmutableList<QString>& texts) {
        out_.push_back('[');
        bool first = true;
        for (const QString& item : texts) {
            if (!first) {
                out_.push_back(',');
            }
            first = false;
            text(item);
        }
        out_.push_back(']');
    }

private:
    std::string& out_;
};

// Enumeration names are ASCII.
void writeName(TextWriter& w, const QString& name) {
    w.text(name);
}

// The cost goes through real(), so a NaN or infinite cost is stored as 0 while the token counts
// beside it keep their values.
void writeUsage(TextWriter& w, const ModelUsage& usage) {
    w.raw('{');
    w.key("cacheHitTokens", true);
    w.integer(usage.cacheHitTokens());
    w.key("cacheMissTokens");
    w.integer(usage.cacheMissTokens());
    w.key("completionTokens");
    w.integer(usage.completionTokens());
    w.key("costUsd");
    w.real(usage.costUsd());
    w.key("unpricedCalls");
    w.integer(usage.unpricedCalls());
    w.raw('}');
}

// The decoder here does not read these members itself: it hands the whole object to
// ConversationLedger::fromJson. Renaming a member, here or in writeUsage, therefore has to be
// matched in that function.
void writeLedger(TextWriter& w, const ConversationLedger& ledger) {
    w.raw('{');
    w.key("historyWindowStart", true);
    w.integer(ledger.historyWindowStart());
    w.key("lastSentHistoryTurns");
    w.integer(ledger.lastSentHistoryTurns());
    w.key("usageTotal");
    writeUsage(w, ledger.usageTotal());
    w.key("usageLastTurn");
    writeUsage(w, ledger.usageLastTurn());
    w.key("usageOpenExchange");
    writeUsage(w, ledger.usageOpenExchange());
    w.key("usageFromTurn");
    w.integer(ledger.usageFromTurn());
    w.key("lastRequestInputTokens");
    w.integer(ledger.lastRequestInputTokens());
    w.key("lastRequestInputChars");
    w.integer(ledger.lastRequestInputChars());
    w.raw('}');
}

void writeCard(TextWriter& w, const DialectDifference& card) {
    w.raw('{');
    w.key("americanEnglishForm", true);
    w.text(card.americanEnglishForm());
    w.key("britishEnglishForm");
    w.text(card.britishEnglishForm());
    w.key("kind");
    writeName(w, dialectDifferenceKindName(card.kind()));
    w.key("meaningSentence");
    w.text(card.meaningSentence());
    // Left out altogether when absent, unlike the nullable members written through optionalText.
    // decodeCard reads a missing member as no explanation.
    if (card.englishExplanation()) {
        w.key("englishExplanation");
        w.text(*card.englishExplanation());
    }
    w.raw('}');
}

void writeTopicNotes(TextWriter& w, const TopicNotes& notes) {
    w.raw('{');
    w.key("mainMatter", true);
    w.text(notes.mainMatter());
    w.key("explored");
    w.optionalText(notes.explored());
    w.key("earlierTopics");
    w.textArray(notes.earlierTopics());
    w.key("usedStories");
    w.textArray(notes.usedStories());
    w.raw('}');
}

void writeReply(TextWriter& w, const TutorReply& reply) {
    w.raw('{');
    w.key("reply", true);
    w.text(reply.reply());
    w.key("learnerTranslation");
    w.optionalText(reply.learnerTranslation());
    w.key("correctionKind");
    // The English form decides here, not the kind. A form without a kind is stored as grammar, and
    // a kind without a form is stored as null.
    if (reply.correctionEnglishForm()) {
        writeName(w, correctionKindName(reply.correctionKind().value_or(CorrectionKind::grammar)));
    } else {
        w.raw("null");
    }
    w.key("correctionEnglishForm");
    w.optionalText(reply.correctionEnglishForm());
    w.key("correctionExplanation");
    w.optionalText(reply.correctionExplanation());
    // An empty list is left out, and on reading a missing list leaves the default of
    // TutorReplyFields in place.
    if (!reply.dialectDifferences().empty()) {
        w.key("dialectDifferences");
        w.raw('[');
        bool first = true;
        for (const DialectDifference& card : reply.dialectDifferences()) {
            if (!first) {
                w.raw(',');
            }
            first = false;
            writeCard(w, card);
        }
        w.raw(']');
    }
    if (reply.topicNotes()) {
        w.key("topicNotes");
        writeTopicNotes(w, *reply.topicNotes());
    }
    // From here on a member is written when the reply has it and is left out otherwise, which
    // keeps null out of these members.
    if (reply.move()) {
        w.key("move");
        w.text(*reply.move());
    }
    // Tests for presence, not content: a scan that found nothing is written as [] and comes back
    // as an empty list, while a reply without a scan has no member at all.
    if (reply.errorScan()) {
        w.key("errorScan");
        w.textArray(*reply.errorScan());
    }
    if (reply.learnerGoal()) {
        w.key("learnerGoal");
        writeName(w, learnerGoalWireName(*reply.learnerGoal()));
    }
    if (reply.goalEvidence()) {
        w.key("goalEvidence");
        w.text(*reply.goalEvidence());
    }
    // The test asks whether the optional holds a value, so a known false is written as false and
    // stays distinct from an unknown one.
    if (reply.topicChanged()) {
        w.key("topicChanged");
        w.boolean(*reply.topicChanged());
    }
    w.raw('}');
}

// Markers and exchanges share this one layout. For a marker variantChange is a text, and
// decodeTurn then takes just that and the id, ignoring the message and the reply written after
// them.
void writeTurn(TextWriter& w, const ConversationTurn& turn) {
    w.raw('{');
    w.key("id", true);
    w.text(turn.id());
    w.key("variantChange");
    w.optionalText(turn.variantChange());
    w.key("userMessage");
    w.text(turn.userMessage());
    // A turn with another channel gets no member; on reading, learnerInputChannelFromWire is then
    // given a JSON null and decides the channel.
    if (turn.inputChannel() == LearnerInputChannel::speech) {
        w.key("inputChannel");
        w.raw("\"speech\"");
    }
    w.key("tutorReply");
    writeReply(w, turn.tutorReply());
    w.raw('}');
}

void writeTurns(TextWriter& w, const ConversationTurns& turns) {
    w.raw('[');
    bool first = true;
    for (const ConversationTurn& turn : turns) {
        if (!first) {
            w.raw(',');
        }
        first = false;
        writeTurn(w, turn);
    }
    w.raw(']');
}

void writeConfiguration(TextWriter& w, const UserConfiguration& configuration) {
    w.raw('{');
    w.key("currentEnglishDialect", true);
    writeName(w, englishDialectName(configuration.currentEnglishDialect()));
    w.key("usFemaleVoiceId");
    w.optionalText(configuration.usFemaleVoiceId());
    w.key("usMaleVoiceId");
    w.optionalText(configuration.usMaleVoiceId());
    w.key("ukFemaleVoiceId");
    w.optionalText(configuration.ukFemaleVoiceId());
    w.key("ukMaleVoiceId");
    w.optionalText(configuration.ukMaleVoiceId());
    w.key("userProfile");
    if (const auto& profile = configuration.userProfile()) {
        w.raw('{');
        w.key("name", true);
        w.text(profile->name());
        w.key("englishLevel");
        writeName(w, englishLevelName(profile->englishLevel()));
        w.raw('}');
    } else {
        w.raw("null");
    }
    // Written in full, false values included, because decodeConfiguration demands this object and
    // its three booleans whenever there is a configuration.
    const SpeechInputSetup& setup = configuration.speechInputSetup();
    w.key("speechInputSetup");
    w.raw('{');
    w.key("microphoneConfirmed", true);
    w.boolean(setup.microphoneConfirmed());
    w.key("usSpeechRecognitionConfirmed");
    w.boolean(setup.usSpeechRecognitionConfirmed());
    w.key("ukSpeechRecognitionConfirmed");
    w.boolean(setup.ukSpeechRecognitionConfirmed());
    w.raw('}');
    w.raw('}');
}

// Writes {"key":value,...} over a map, `writeValue(value)` writing each value.
template <typename V, typename WriteValue>
void writeMap(TextWriter& w, const ImmutableMap<V>& map, WriteValue writeValue) {
    w.raw('{');
    bool first = true;
    for (const auto& [key, value] : map) {
        if (!first) {
            w.raw(',');
        }
        first = false;
        // Map keys are data, such as tutor and turn ids, so they are written as escaped JSON
        // strings and not through key(). A map of a to 1 and b to 2 becomes {"a":1,"b":2}, and an
        // empty map becomes {}.
        w.text(key);
        w.raw(':');
        writeValue(value);
    }
    w.raw('}');
}

// A rough size of the text, so that the buffer grows once or twice rather than many times.
std::size_t estimatedSize(const ApplicationState& state) {
    // Counts the turns of the conversations and of the trainings nested under each tutor. Ten
    // turns in all give 4096 + 10 * 512 = 9216 bytes. A wrong estimate costs time or memory but
    // not correctness, since the string still grows as needed.
    std::size_t turns = 0;
    for (const auto& [tutorId, conversation] : state.conversations()) {
        turns += conversation.size();
    }
    for (const auto& [tutorId, trainings] : state.trainingConversations()) {
        for (const auto& [sourceId, training] : trainings) {
            turns += training.turns().size();
        }
    }
    return 4096 + turns * 512;
}

}  // namespace

// Writes the version first and ends the text with a newline. Apart from the ledgers, each
// top-level member is written even when it is empty or null; decode insists on version,
// conversations and trainingConversations being there.
std::string ApplicationStateJson::encodeText(const ApplicationState& state) {
    std::string out;
    out.reserve(estimatedSize(state));
    TextWriter w(out);
    w.raw('{');
    w.key("version", true);
    w.integer(kVersion);
    w.key("userConfiguration");
    if (state.userConfiguration()) {
        writeConfiguration(w, *state.userConfiguration());
    } else {
        w.raw("null");
    }
    w.key("completedTurnCount");
    w.integer(state.completedTurnCount());
    w.key("permissionInterruption");
    if (state.permissionInterruption()) {
        writeName(w, permissionInterruptionName(*state.permissionInterruption()));
    } else {
        w.raw("null");
    }
    w.key("returnScreenId");
    w.optionalText(state.returnScreenId());
    w.key("greetingIndexes");
    writeMap(w, state.greetingIndexes(), [&w](std::int64_t index) { w.integer(index); });
    w.key("preConversationActivities");
    writeMap(w, state.preConversationActivities(), [&w](const QString& activity) { w.text(activity); });
    // With no ledgers the member is left out, and decodeLedgers turns the missing member back into
    // an empty map.
    if (!state.conversationLedgers().empty()) {
        w.key("conversationLedgers");
        writeMap(w, state.conversationLedgers(), [&w](const ConversationLedgerPtr& ledger) {
            // A null pointer in the map is written as an empty ledger, so the tutor keeps an
            // entry. Reading creates a ledger object for each entry, so the pointer comes back
            // non-null.
            writeLedger(w, ledger ? *ledger : ConversationLedger::emptyLedger());
        });
    }
    w.key("dialectCardWordKeys");
    w.textArray(state.dialectCardWordKeys());
    w.key("conversations");
    writeMap(w, state.conversations(), [&w](const ConversationTurns& turns) { writeTurns(w, turns); });
    w.key("trainingConversations");
    // Two maps nested: the outer key is the tutor id and the inner key the id of the turn whose
    // correction started the training. The shape is
    // {"tutor":{"turn":{"openingUserMessage":null,"turns":[]}}}. A tutor with an empty inner map
    // is written as {} and dropped on reading.
    writeMap(w, state.trainingConversations(), [&w](const TrainingsOfTutor& trainings) {
        writeMap(w, trainings, [&w](const TrainingConversation& training) {
            w.raw('{');
            w.key("openingUserMessage", true);
            w.optionalText(training.openingUserMessage());
            w.key("turns");
            writeTurns(w, training.turns());
            w.raw('}');
        });
    });
    w.raw('}');
    w.raw('\n');
    return out;
}

// ---------------------------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------------------------
namespace {

// A default-constructed Json is null. It lives as long as the program, so valueOrNull can return a
// reference to it in place of a missing member.
const Json kAbsent;

// Being marked noreturn, it lets a check go straight on to use the value after the failing branch,
// without a dummy return.
[[noreturn]] void fail(const QString& message) {
    throw FormatError(message);
}

// Passes the length explicitly, so a key that contains a zero character is not cut short there.
QString keyText(const std::string& key) {
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

// Missing and null are both absent.
bool isAbsent(const Json* value) {
    return value == nullptr || value->is_null();
}

// For functions that take a Json by reference and sort out a missing value themselves. The result
// refers either into the document or to kAbsent, so it is not a copy and is valid only while the
// document is.
const Json& valueOrNull(const Json* value) {
    return value ? *value : kAbsent;
}

// The checks of the reader. Each takes the path lazily (a callable giving the text), so that
// nothing is formatted unless the check fails.

template <typename Path>
const Json& requireObject(const Json* value, const Path& path) {
    if (value == nullptr || !value->is_object()) {
        fail(path() + QStringLiteral(" must be an object"));
    }
    return *value;
}

// As with requireObject, a missing member and a null one fail with the same message. Callers for
// which absence is fine test isAbsent first.
template <typename Path>
const Json& requireList(const Json* value, const Path& path) {
    if (value == nullptr || !value->is_array()) {
        fail(path() + QStringLiteral(" must be a list"));
    }
    return *value;
}

template <typename Path>
QString requireString(const Json* value, const Path& path) {
    if (value == nullptr || !value->is_string()) {
        fail(path() + QStringLiteral(" must be a string"));
    }
    return jsonreading::text(*value);
}

// Forgives absence but not a wrong type: null or a missing member gives an empty optional, while a
// number such as 5 still fails with "must be a string".
template <typename Path>
std::optional<QString> optionalString(const Json* value, const Path& path) {
    if (isAbsent(value)) {
        return std::nullopt;
    }
    return requireString(value, path);
}

template <typename Path>
std::int64_t requireInteger(const Json* value, const Path& path) {
    const std::optional<std::int64_t> number =
        value ? jsonreading::integerValue(*value) : std::nullopt;
    if (!number) {
        fail(path() + QStringLiteral(" must be an integer"));
    }
    return *number;
}

// Zero is accepted. A value of -1 fails with "must not be negative", while a text fails earlier,
// in requireInteger, with "must be an integer".
template <typename Path>
std::int64_t requireCount(const Json* value, const Path& path) {
    const std::int64_t number = requireInteger(value, path);
    if (number < 0) {
        fail(path() + QStringLiteral(" must not be negative"));
    }
    return number;
}

template <typename Path>
bool requireBoolean(const Json* value, const Path& path) {
    if (value == nullptr || !value->is_boolean()) {
        fail(path() + QStringLiteral(" must be a boolean"));
    }
    return value->get<bool>();
}

// The enumeration has to be named at the call, since it cannot be deduced from the arguments. A
// name that fromName does not know rejects the whole document, and the message quotes it; adding
// an enumerator therefore means extending its name function as well.
template <typename Enum, typename FromName, typename Path>
Enum requireMember(const Json* value, FromName fromName, const Path& path) {
    const QString text = requireString(value, path);
    const std::optional<Enum> member = fromName(text);
    if (!member) {
        fail(path() + QStringLiteral(" contains an unknown value: ") + text);
    }
    return *member;
}

// Adds ".id" to the path itself, so callers pass the path of the turn without a suffix. An empty
// text fails just like a missing id, because training conversations refer to turns by id.
template <typename Path>
QString requireTurnId(const Json* value, const Path& path) {
    if (value == nullptr || !value->is_string() || value->get_ref<const std::string&>().empty()) {
        fail(path() + QStringLiteral(".id must be a non-empty string"));
    }
    return jsonreading::text(*value);
}

// A member's value under `key` of an object, or null when missing.
const Json* find(const Json& object, const char* key) {
    // Returns a pointer into the document, not a copy, so the document must stay alive and
    // unchanged while the pointer is in use.
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Picks the members named in `names` out of an object in one pass over its members.
template <std::size_t N>
std::array<const Json*, N> members(const Json& object,
                                   const std::array<std::string_view, N>& names) {
    // The slots start as null, so a name that does not occur stays null, just as with find(). Slot
    // i belongs to names[i]; members with other names are skipped without an error. The argument
    // must already be known to be an object, or get_ref throws its own exception instead of a
    // FormatError.
    std::array<const Json*, N> picked{};
    for (const auto& [key, value] : object.get_ref<const Json::object_t&>()) {
        for (std::size_t i = 0; i < N; ++i) {
            if (key.size() == names[i].size() &&
                std::memcmp(key.data(), names[i].data(), key.size()) == 0) {
                picked[i] = &value;
                break;
            }
        }
    }
    return picked;
}

// Where a turn lies: "$.conversations.<tutor>[<index>]", or "$.trainingConversations.turns" for
// every turn of every training conversation.
struct TurnPath {
    // Points at the tutor's key inside the document and does not own it. Null selects the training
    // form of the path, which leaves out the index.
    const std::string* tutorId = nullptr;
    std::size_t index = 0;

    // With the tutor key tutorA and index 2 the text is $.conversations.tutorA[2]; the index
    // counts from zero.
    QString text() const {
        if (tutorId == nullptr) {
            return QStringLiteral("$.trainingConversations.turns");
        }
        return QStringLiteral("$.conversations.") + keyText(*tutorId) + QLatin1Char('[') +
               QString::number(index) + QLatin1Char(']');
    }
    // The returned callable keeps this object's address and the suffix pointer, so it must not
    // outlive either. Here it is used up within the call it is passed to, always with a literal
    // suffix.
    auto at(const char* suffix) const {
        return [this, suffix] { return text() + QLatin1String(suffix); };
    }
};

// The enumerators are indexes into kTurnMembers, so both must keep the same order. A swap in just
// one of them still compiles and would read the wrong member. The count stays last because it is
// the size of the array.
enum TurnMember { kId, kVariantChange, kUserMessage, kInputChannel, kTutorReply, kTurnMemberCount };
constexpr std::array<std::string_view, kTurnMemberCount> kTurnMembers{
    "id", "variantChange", "userMessage", "inputChannel", "tutorReply"};

// Runs in step with kReplyMembers, under the same rule. kPolishTranslation,
// kCorrectionPolishExplanation and kCorrection stand for names that are accepted on reading but
// not written by writeReply, so a reply read through them is saved under the current names.
enum ReplyMember {
    kReply,
    kLearnerTranslation,
    kPolishTranslation,
    kCorrectionKind,
    kCorrectionEnglishForm,
    kCorrectionExplanation,
    kCorrectionPolishExplanation,
    kCorrection,
    kDialectDifferences,
    kTopicNotes,
    kMove,
    kErrorScan,
    kLearnerGoal,
    kGoalEvidence,
    kTopicChanged,
    kReplyMemberCount
};
constexpr std::array<std::string_view, kReplyMemberCount> kReplyMembers{
    "reply",          "learnerTranslation", "polishTranslation",     "correctionKind",
    "correctionEnglishForm", "correctionExplanation", "correctionPolishExplanation",
    "correction",     "dialectDifferences", "topicNotes",            "move",
    "errorScan",      "learnerGoal",        "goalEvidence",          "topicChanged"};

// The first of the values that is not absent, or null.
const Json* firstPresent(std::initializer_list<const Json*> values) {
    // The order of the list is the order of preference, and null counts as absent: from null and
    // "x" it picks "x". A present value of the wrong type is still picked, and the string check
    // that follows then rejects it.
    for (const Json* value : values) {
        if (!isAbsent(value)) {
            return value;
        }
    }
    return nullptr;
}

DialectDifference decodeCard(const Json& element, const TurnPath& turnPath) {
    // The path gives the turn and the member but not the position of the card, so a message
    // narrows the fault down to one turn's cards.
    const auto cardPath = [&turnPath](const char* suffix) {
        return [&turnPath, suffix] {
            return turnPath.text() + QStringLiteral(".tutorReply.dialectDifferences") +
                   QLatin1String(suffix);
        };
    };
    const Json& card = requireObject(&element, cardPath(""));
    QString american = requireString(find(card, "americanEnglishForm"), cardPath(".americanEnglishForm"));
    QString british = requireString(find(card, "britishEnglishForm"), cardPath(".britishEnglishForm"));
    const DialectDifferenceKind kind = dialectDifferenceKindFromWire(valueOrNull(find(card, "kind")));
    // Falls back to polishExplanation when meaningSentence is missing or null. One of the two must
    // be a string; an error names meaningSentence in either case.
    const Json* meaning = find(card, "meaningSentence");
    if (isAbsent(meaning)) {
        meaning = find(card, "polishExplanation");
    }
    QString meaningSentence = requireString(meaning, cardPath(".meaningSentence"));
    std::optional<QString> explanation =
        optionalString(find(card, "englishExplanation"), cardPath(".englishExplanation"));
    return DialectDifference(std::move(american), std::move(british), kind,
                             std::move(meaningSentence), std::move(explanation));
}

// Tolerant where the require checks are strict: a value that is not a list, or a single element
// that is not a string, drops the whole scan instead of failing the document. So ["a",3] gives no
// scan, while [] gives an empty one.
std::optional<ImmutableList<QString>> decodeErrorScan(const Json* value) {
    if (value == nullptr || !value->is_array()) {
        return std::nullopt;
    }
    std::vector<QString> texts;
    texts.reserve(value->size());
    for (const Json& element : *value) {
        if (!element.is_string()) {
            return std::nullopt;
        }
        texts.push_back(jsonreading::text(element));
    }
    return ImmutableList<QString>(std::move(texts));
}

ConversationTurn decodeTurn(const Json& element, const TurnPath& path) {
    const Json& object = requireObject(&element, [&path] { return path.text(); });
    const auto turn = members(object, kTurnMembers);
    std::optional<QString> variantChange =
        optionalString(turn[kVariantChange], path.at(".variantChange"));
    // A present variantChange makes the turn a marker. This is settled before the reply is looked
    // at, so a marker needs nothing but an id besides it.
    if (variantChange) {
        QString id = requireTurnId(turn[kId], [&path] { return path.text(); });
        return ConversationTurn::marker(std::move(id), std::move(*variantChange));
    }

    const Json& replyObject = requireObject(turn[kTutorReply], path.at(".tutorReply"));
    QString id = requireTurnId(turn[kId], [&path] { return path.text(); });
    QString userMessage = requireString(turn[kUserMessage], path.at(".userMessage"));
    const LearnerInputChannel channel = learnerInputChannelFromWire(valueOrNull(turn[kInputChannel]));

    const auto reply = members(replyObject, kReplyMembers);
    TutorReplyFields fields;
    fields.reply = requireString(reply[kReply], path.at(".tutorReply.reply"));
    fields.learnerTranslation =
        optionalString(firstPresent({reply[kLearnerTranslation], reply[kPolishTranslation]}),
                       path.at(".tutorReply.learnerTranslation"));
    // The newest name is tried first; whichever value is found, an error reports it as
    // correctionExplanation.
    const Json* explanation = firstPresent(
        {reply[kCorrectionExplanation], reply[kCorrectionPolishExplanation], reply[kCorrection]});
    // The kind is read only when there is a correction to describe. With the form and all three
    // explanation names absent, a stored kind is ignored and the field keeps its default.
    if (!isAbsent(reply[kCorrectionEnglishForm]) || !isAbsent(explanation)) {
        fields.correctionKind = correctionKindFromWire(valueOrNull(reply[kCorrectionKind]));
    }
    fields.correctionEnglishForm =
        optionalString(reply[kCorrectionEnglishForm], path.at(".tutorReply.correctionEnglishForm"));
    fields.correctionExplanation =
        optionalString(explanation, path.at(".tutorReply.correctionExplanation"));
    // Absence is fine, but a present value must be a list, and one bad card fails the whole
    // document.
    if (!isAbsent(reply[kDialectDifferences])) {
        const Json& cards =
            requireList(reply[kDialectDifferences], path.at(".tutorReply.dialectDifferences"));
        std::vector<DialectDifference> decoded;
        decoded.reserve(cards.size());
        for (const Json& card : cards) {
            decoded.push_back(decodeCard(card, path));
        }
        fields.dialectDifferences = ImmutableList<DialectDifference>(std::move(decoded));
    }
    // From the notes on, no require check is applied to the reply's members. Notes that are not an
    // object are passed over, and the rest of the turn is kept.
    if (const Json* notes = reply[kTopicNotes]; notes != nullptr && notes->is_object()) {
        fields.topicNotes = TopicNotes::tryDecode(
            jsonreading::member(*notes, "mainMatter"), jsonreading::member(*notes, "explored"),
            jsonreading::member(*notes, "earlierTopics"), jsonreading::member(*notes, "usedStories"));
    }
    fields.move = jsonreading::nonBlankTrimmedText(valueOrNull(reply[kMove]));
    fields.errorScan = decodeErrorScan(reply[kErrorScan]);
    fields.learnerGoal = learnerGoalFromWire(valueOrNull(reply[kLearnerGoal]));
    fields.goalEvidence = jsonreading::nonBlankTrimmedText(valueOrNull(reply[kGoalEvidence]));
    // A value that is not a JSON boolean, such as 1 or "true", leaves the field unset and does not
    // fail.
    if (const Json* changed = reply[kTopicChanged]; changed != nullptr && changed->is_boolean()) {
        fields.topicChanged = changed->get<bool>();
    }
    return ConversationTurn(std::nullopt, std::move(id), std::move(userMessage),
                            TutorReply(std::move(fields)), channel);
}

// The caller has already checked that this is a list. One path object serves all the turns: its
// index moves on after each decoded turn, so a failure reports the position of the turn being
// read. A null tutorId marks the turns of a training conversation.
ConversationTurns decodeTurnList(const Json& list, const std::string* tutorId) {
    std::vector<ConversationTurn> turns;
    turns.reserve(list.size());
    TurnPath path{tutorId, 0};
    for (const Json& element : list) {
        turns.push_back(decodeTurn(element, path));
        ++path.index;
    }
    return ConversationTurns(std::move(turns));
}

// Stores just the pointer, so it is meant for string literals, which last for the whole run.
auto literalPath(const char* text) {
    return [text] { return QString::fromLatin1(text); };
}

ConversationMap decodeConversations(const Json& document) {
    // Must be present, even if empty; a document without it is rejected, unlike one without
    // greetingIndexes or ledgers.
    const Json& conversations = requireObject(find(document, "conversations"), literalPath("$.conversations"));
    std::vector<ConversationMap::Entry> entries;
    entries.reserve(conversations.size());
    for (const auto& [tutorId, value] : conversations.get_ref<const Json::object_t&>()) {
        if (tutorId.empty()) {
            fail(QStringLiteral("Conversation tutor id must not be empty"));
        }
        if (!value.is_array()) {
            fail(QStringLiteral("$.conversations must be a list"));
        }
        entries.emplace_back(keyText(tutorId), decodeTurnList(value, &tutorId));
    }
    return ConversationMap(std::move(entries));
}

// The ids of the turns of a conversation that may be the source of a training conversation:
// exchanges (not markers) with a complete correction.
QSet<QString> trainingSourceIds(const ConversationTurns* turns) {
    QSet<QString> ids;
    // No conversation for the tutor means no valid sources, so each training stored under that
    // tutor is then refused.
    if (turns == nullptr) {
        return ids;
    }
    for (const ConversationTurn& turn : *turns) {
        if (!turn.isMarker() && turn.tutorReply().hasCompleteCorrection()) {
            ids.insert(turn.id());
        }
    }
    return ids;
}

TrainingConversationMap decodeTrainingConversations(const Json& document,
                                                    const ConversationMap& conversations) {
    const Json& trainings = requireObject(find(document, "trainingConversations"),
                                          literalPath("$.trainingConversations"));
    std::vector<TrainingConversationMap::Entry> tutors;
    for (const auto& [tutorIdBytes, value] : trainings.get_ref<const Json::object_t&>()) {
        if (tutorIdBytes.empty()) {
            fail(QStringLiteral("Training tutor id must not be empty"));
        }
        if (!value.is_object()) {
            fail(QStringLiteral("$.trainingConversations must be an object"));
        }
        // A tutor without trainings gets no entry in the result, so {"tutorA":{}} decodes to an
        // empty map.
        if (value.empty()) {
            continue;
        }
        const QString tutorId = keyText(tutorIdBytes);
        // Looks in the conversations decoded just before, not in the raw document. The set is
        // built once per tutor and serves all of that tutor's trainings.
        const QSet<QString> sourceIds = trainingSourceIds(conversations.find(tutorId));
        std::vector<TrainingsOfTutor::Entry> sources;
        sources.reserve(value.size());
        for (const auto& [sourceIdBytes, trainingValue] : value.get_ref<const Json::object_t&>()) {
            if (sourceIdBytes.empty()) {
                fail(QStringLiteral("Training source turn id must not be empty"));
            }
            QString sourceId = keyText(sourceIdBytes);
            // A training stored under turn t7 needs t7 to be an exchange with a complete
            // correction in the same tutor's conversation. Otherwise the whole document is
            // refused, so code that removes such a turn must remove its training too, or the saved
            // text cannot be read back.
            if (!sourceIds.contains(sourceId)) {
                fail(QStringLiteral("Training source turn must have a complete correction"));
            }
            if (!trainingValue.is_object()) {
                fail(QStringLiteral("$.trainingConversations must be an object"));
            }
            std::optional<QString> opening =
                optionalString(find(trainingValue, "openingUserMessage"),
                               literalPath("$.trainingConversations.openingUserMessage"));
            const Json* turns = find(trainingValue, "turns");
            // Missing, null and wrongly typed turns all fail; an empty list is accepted.
            if (turns == nullptr || !turns->is_array()) {
                fail(QStringLiteral("$.trainingConversations.turns must be a list"));
            }
            sources.emplace_back(std::move(sourceId),
                                 TrainingConversation(std::move(opening),
                                                      decodeTurnList(*turns, nullptr)));
        }
        tutors.emplace_back(tutorId, TrainingsOfTutor(std::move(sources)));
    }
    return TrainingConversationMap(std::move(tutors));
}

ImmutableMap<std::int64_t> decodeGreetingIndexes(const Json& document) {
    const Json* value = find(document, "greetingIndexes");
    if (isAbsent(value)) {
        return {};
    }
    const Json& indexes = requireObject(value, literalPath("$.greetingIndexes"));
    std::vector<ImmutableMap<std::int64_t>::Entry> entries;
    entries.reserve(indexes.size());
    for (const auto& entry : indexes.get_ref<const Json::object_t&>()) {
        // The path callable captures this named reference, since lambdas could not capture a
        // structured binding before C++20. A count of -1 under tutorA is reported as
        // $.greetingIndexes.tutorA must not be negative.
        const std::string& tutorId = entry.first;
        const std::int64_t count = requireCount(&entry.second, [&tutorId] {
            return QStringLiteral("$.greetingIndexes.") + keyText(tutorId);
        });
        entries.emplace_back(keyText(tutorId), count);
    }
    return ImmutableMap<std::int64_t>(std::move(entries));
}

ImmutableMap<QString> decodeActivities(const Json& document) {
    const Json* value = find(document, "preConversationActivities");
    if (isAbsent(value)) {
        return {};
    }
    const Json& activities = requireObject(value, literalPath("$.preConversationActivities"));
    std::vector<ImmutableMap<QString>::Entry> entries;
    entries.reserve(activities.size());
    for (const auto& entry : activities.get_ref<const Json::object_t&>()) {
        const std::string& tutorId = entry.first;
        // The map as a whole may be absent, but a listed tutor must have a text: null fails here.
        QString text = requireString(&entry.second, [&tutorId] {
            return QStringLiteral("$.preConversationActivities.") + keyText(tutorId);
        });
        entries.emplace_back(keyText(tutorId), std::move(text));
    }
    return ImmutableMap<QString>(std::move(entries));
}

ConversationLedgerMap decodeLedgers(const Json& document) {
    const Json* value = find(document, "conversationLedgers");
    if (isAbsent(value)) {
        return {};
    }
    const Json& ledgers = requireObject(value, literalPath("$.conversationLedgers"));
    std::vector<ConversationLedgerMap::Entry> entries;
    entries.reserve(ledgers.size());
    for (const auto& [tutorId, ledger] : ledgers.get_ref<const Json::object_t&>()) {
        // The value goes to fromJson without a type check here. The ledger is held as shared and
        // const, so copies of the map can point to the same object.
        entries.emplace_back(keyText(tutorId),
                             std::make_shared<const ConversationLedger>(ConversationLedger::fromJson(ledger)));
    }
    return ConversationLedgerMap(std::move(entries));
}

ImmutableList<QString> decodeWordKeys(const Json& document) {
    const Json* value = find(document, "dialectCardWordKeys");
    if (isAbsent(value)) {
        return {};
    }
    const Json& keys = requireList(value, literalPath("$.dialectCardWordKeys"));
    std::vector<QString> texts;
    texts.reserve(keys.size());
    for (const Json& key : keys) {
        texts.push_back(requireString(&key, literalPath("$.dialectCardWordKeys")));
    }
    return ImmutableList<QString>(std::move(texts));
}

std::optional<UserConfiguration> decodeConfiguration(const Json& document) {
    const Json* value = find(document, "userConfiguration");
    // The counterpart of the null that encodeText writes when nothing is configured yet. Once an
    // object is there, its dialect and speechInputSetup are required, while the voice ids and the
    // profile may be absent.
    if (isAbsent(value)) {
        return std::nullopt;
    }
    const Json& configuration = requireObject(value, literalPath("$.userConfiguration"));
    const EnglishDialect dialect = requireMember<EnglishDialect>(
        find(configuration, "currentEnglishDialect"), englishDialectFromName,
        literalPath("$.userConfiguration.currentEnglishDialect"));
    std::optional<QString> usFemale = optionalString(find(configuration, "usFemaleVoiceId"),
                                                     literalPath("$.userConfiguration.usFemaleVoiceId"));
    std::optional<QString> usMale = optionalString(find(configuration, "usMaleVoiceId"),
                                                   literalPath("$.userConfiguration.usMaleVoiceId"));
    std::optional<QString> ukFemale = optionalString(find(configuration, "ukFemaleVoiceId"),
                                                     literalPath("$.userConfiguration.ukFemaleVoiceId"));
    std::optional<QString> ukMale = optionalString(find(configuration, "ukMaleVoiceId"),
                                                   literalPath("$.userConfiguration.ukMaleVoiceId"));
    std::optional<UserProfile> profile;
    // A profile is all or nothing: null means none, but an object needs both a name and a known
    // level.
    if (const Json* profileValue = find(configuration, "userProfile"); !isAbsent(profileValue)) {
        const Json& profileObject =
            requireObject(profileValue, literalPath("$.userConfiguration.userProfile"));
        QString name = requireString(find(profileObject, "name"),
                                     literalPath("$.userConfiguration.userProfile.name"));
        const EnglishLevel level = requireMember<EnglishLevel>(
            find(profileObject, "englishLevel"), englishLevelFromName,
            literalPath("$.userConfiguration.userProfile.englishLevel"));
        profile = UserProfile(std::move(name), level);
    }
    const Json& setup = requireObject(find(configuration, "speechInputSetup"),
                                      literalPath("$.userConfiguration.speechInputSetup"));
    const bool microphone =
        requireBoolean(find(setup, "microphoneConfirmed"),
                       literalPath("$.userConfiguration.speechInputSetup.microphoneConfirmed"));
    const bool us = requireBoolean(
        find(setup, "usSpeechRecognitionConfirmed"),
        literalPath("$.userConfiguration.speechInputSetup.usSpeechRecognitionConfirmed"));
    const bool uk = requireBoolean(
        find(setup, "ukSpeechRecognitionConfirmed"),
        literalPath("$.userConfiguration.speechInputSetup.ukSpeechRecognitionConfirmed"));
    return UserConfiguration(dialect, std::move(usFemale), std::move(usMale), std::move(ukFemale),
                             std::move(ukMale), std::move(profile),
                             SpeechInputSetup(microphone, us, uk));
}

}  // namespace

ApplicationState ApplicationStateJson::decode(const Json& document) {
    requireObject(&document, literalPath("$"));
    const std::int64_t version = requireInteger(find(document, "version"), literalPath("$.version"));
    // Exactly one version is accepted and nothing is converted. The check comes before the
    // sections are read, so a document of another version is reported as such and not as one with
    // a missing member. Raising kVersion makes every text saved earlier unreadable unless a
    // conversion is added.
    if (version != kVersion) {
        fail(QStringLiteral("Unsupported application data version: ") + QString::number(version));
    }
    ApplicationStateFields fields;
    fields.conversations = decodeConversations(document);
    // Must follow the line above: it checks the sources against fields.conversations, and with
    // that map still empty any stored training would be refused.
    fields.trainingConversations = decodeTrainingConversations(document, fields.conversations);
    fields.greetingIndexes = decodeGreetingIndexes(document);
    fields.preConversationActivities = decodeActivities(document);
    fields.conversationLedgers = decodeLedgers(document);
    fields.dialectCardWordKeys = decodeWordKeys(document);
    fields.userConfiguration = decodeConfiguration(document);
    // When absent or null the field keeps the default of ApplicationStateFields, as do the two
    // members after it. A present value of the wrong type still fails.
    if (const Json* count = find(document, "completedTurnCount"); !isAbsent(count)) {
        fields.completedTurnCount = requireCount(count, literalPath("$.completedTurnCount"));
    }
    if (const Json* interruption = find(document, "permissionInterruption"); !isAbsent(interruption)) {
        fields.permissionInterruption = requireMember<PermissionInterruption>(
            interruption, permissionInterruptionFromName, literalPath("$.permissionInterruption"));
    }
    if (const Json* screen = find(document, "returnScreenId"); !isAbsent(screen)) {
        fields.returnScreenId = requireString(screen, literalPath("$.returnScreenId"));
    }
    return ApplicationState(std::move(fields));
}

}  // namespace quorbel
