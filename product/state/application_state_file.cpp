/*
 * Turns the application state into JSON text and reads it back. Writing appends straight to one
 * string. Reading first tries a pass over the file's text without building a tree, and when that
 * gives no state it parses the whole text and decodes the tree, which supplies the failure
 * message. The decoding functions are templates over two value types, so both passes share the
 * same checks. Main conversations have to be decoded before training conversations, because they
 * yield the turn ids a training may refer to. Exchanges that write back byte for byte stay as
 * text, so the turn writer and the turn reader depend on each other.
 */
#include "product/state/application_state_file.h"

#include "foundation/errors/errors.h"
#include "foundation/json/json.h"
#include "foundation/json/json_tape.h"
#include "foundation/text/text.h"
#include "product/models/json_reading.h"

#include <QHash>
#include <QSet>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <string_view>
#include <unordered_set>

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
    explicit TextWriter(std::string& out) : out_(out) {}

    void raw(std::string_view text) { out_.append(text); }
    void raw(char c) { out_.push_back(c); }

    // ,"name": — `first` members omit the comma.
    void key(std::string_view name, bool first = false) {
        if (!first) {
            out_.push_back(',');
        }
        out_.push_back('"');
        // The name is copied without escaping, so it has to be a plain literal. Keys that come
        // from data, such as tutor ids and turn ids in writeMap, go through text() instead.
        out_.append(name);
        out_.append("\":");
    }

    void integer(std::int64_t value) {
        // The longest value, -9223372036854775808, takes 20 characters, so 24 are enough for
        // to_chars to succeed and the result needs no error check.
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        out_.append(buffer, result.ptr);
    }

    void real(double value) { appendJsonReal(out_, writableCost(value)); }

    void boolean(bool value) { out_.append(value ? "true" : "false"); }

    void text(const QString& value) { appendJsonString(out_, value); }

    // Writes an explicit null instead of leaving the member out. The reader treats null and a
    // missing member alike, but the difference matters for the byte comparison in
    // readConversations.
    void optionalText(const std::optional<QString>& value) {
        if (value) {
            text(*value);
        } else {
            raw("null");
        }
    }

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
    // Borrowed: the string has to outlive the writer. Text is only appended, so a caller that
    // reuses a buffer clears it first, as readConversations does before each exchange.
    std::string& out_;
};

// Enumeration names are ASCII.
void writeName(TextWriter& w, const QString& name) {
    w.text(name);
}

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

// The reader below does not check these members one by one: decodeLedgers hands each ledger as a
// whole to ConversationLedger::fromJson, so a changed name has to be changed there as well.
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
    // Left out when absent, not written as null. A card read from text with
    // "englishExplanation":null therefore writes back shorter than its source, and the exchange
    // holding it is kept as decoded content instead of stored text.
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
    // The corrected form decides whether a kind is written. With a form but no kind the name of
    // grammar goes out; without a form the member is null, even when an explanation is present.
    if (reply.correctionEnglishForm()) {
        writeName(w, correctionKindName(reply.correctionKind().value_or(CorrectionKind::grammar)));
    } else {
        w.raw("null");
    }
    w.key("correctionEnglishForm");
    w.optionalText(reply.correctionEnglishForm());
    w.key("correctionExplanation");
    w.optionalText(reply.correctionExplanation());
    // An empty list leaves no member behind, and reading a missing one leaves the field at its
    // default. An exchange whose text holds "dialectDifferences":[] thus does not match its own
    // rewriting and stays decoded.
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
    // From here on, absent members are omitted, while those at the start of the reply are written
    // as null. Changing either habit, or the order of members, would make exchanges saved before
    // the change fail the byte comparison. They would still be read, but held decoded, which costs
    // memory for a long history.
    if (reply.topicNotes()) {
        w.key("topicNotes");
        writeTopicNotes(w, *reply.topicNotes());
    }
    if (reply.move()) {
        w.key("move");
        w.text(*reply.move());
    }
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
    if (reply.topicChanged()) {
        w.key("topicChanged");
        w.boolean(*reply.topicChanged());
    }
    w.raw('}');
}

void writeTurn(TextWriter& w, const ConversationTurn& turn) {
    // A turn still as it was read is written as it was read: the reader keeps only text that
    // writing its content gives back byte for byte.
    if (const QByteArrayView stored = turn.storedText(); !stored.isEmpty()) {
        // Copies the turn's bytes without asking for its content, so saving a long history does
        // not decode exchanges that are still held as text.
        w.raw(std::string_view(stored.data(), static_cast<std::size_t>(stored.size())));
        return;
    }
    w.raw('{');
    w.key("id", true);
    w.text(turn.id());
    w.key("variantChange");
    // Null for an exchange. A string here makes decodeTurn return a marker and look at nothing
    // else but the id, although the members below are written for markers too.
    w.optionalText(turn.variantChange());
    w.key("userMessage");
    w.text(turn.userMessage());
    // Only speech is spelled out. For another channel the member is missing, and the reader then
    // passes a null to learnerInputChannelFromWire, whose answer to null decides the channel.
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
    // Written whenever there is a configuration, because decodeConfiguration demands this object
    // and its three booleans. The voice ids and the profile may be null.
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
        // The order of the members is the iteration order of the map. Keys are escaped like other
        // texts, since they are ids taken from data.
        w.text(key);
        w.raw(':');
        writeValue(value);
    }
    w.raw('}');
}

// A rough size of the text, so that the buffer grows once or twice rather than many times.
std::size_t estimatedSize(const ApplicationState& state) {
    std::size_t turns = 0;
    for (const auto& [tutorId, conversation] : state.conversations()) {
        turns += conversation.size();
    }
    for (const auto& [tutorId, trainings] : state.trainingConversations()) {
        for (const auto& [sourceId, training] : trainings) {
            turns += training.turns().size();
        }
    }
    // For 100 turns this reserves 4096 + 100 * 512 = 55296 bytes. It is a reservation and no
    // limit: longer text makes the string grow as usual.
    return 4096 + turns * 512;
}

}  // namespace

// Writes the whole document in one pass and ends it with a newline. At this level the order of
// members is free, because both readers collect them by name before decoding what depends on them.
// Inside a turn the order counts, as it decides whether the text read matches the text written.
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
    // Left out when there are no ledgers; decodeLedgers turns a missing member into an empty map.
    if (!state.conversationLedgers().empty()) {
        w.key("conversationLedgers");
        writeMap(w, state.conversationLedgers(), [&w](const ConversationLedgerPtr& ledger) {
            // A null pointer is written as an empty ledger, so the tutor's entry survives and the
            // pointer made on reading is not null.
            writeLedger(w, ledger ? *ledger : ConversationLedger::emptyLedger());
        });
    }
    w.key("dialectCardWordKeys");
    w.textArray(state.dialectCardWordKeys());
    w.key("conversations");
    writeMap(w, state.conversations(), [&w](const ConversationTurns& turns) { writeTurns(w, turns); });
    w.key("trainingConversations");
    // Two maps inside each other: tutor id, then the id of the source turn in that tutor's main
    // conversation, then the training. A tutor without trainings is written as {} and dropped
    // again by decodeTrainingConversations.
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

// A lasting null that TreeValue::json() can return by reference when there is no value, so the
// lenient readers meet a missing member as null.
const Json kAbsent;

// FormatError is the type readWithoutTree catches to give way to the tree, so a check shared by
// both readers has to fail through it. Since this function does not return, callers may use a
// value right after the test that guards it.
[[noreturn]] void fail(const QString& message) {
    throw FormatError(message);
}

QString keyText(std::string_view key) {
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

// The reader is written once for two forms of the same document: the tree parseJson gives
// (TreeValue) and the nodes of a JsonTape (TapeValue), which reads a long history without a tree.
// A value is missing when the object it was looked up in does not have it.
class TreeValue {
public:
    TreeValue() = default;
    explicit TreeValue(const Json& json) : json_(&json) {}

    bool isMissing() const { return json_ == nullptr; }
    bool isNull() const { return json_ != nullptr && json_->is_null(); }
    bool isObject() const { return json_ != nullptr && json_->is_object(); }
    bool isArray() const { return json_ != nullptr && json_->is_array(); }
    bool isString() const { return json_ != nullptr && json_->is_string(); }
    bool isBoolean() const { return json_ != nullptr && json_->is_boolean(); }
    bool boolean() const { return json_->get<bool>(); }
    std::optional<std::int64_t> integer() const {
        return json_ != nullptr ? jsonreading::integerValue(*json_) : std::nullopt;
    }
    bool isEmptyString() const { return json_->get_ref<const std::string&>().empty(); }
    QString text() const { return jsonreading::text(*json_); }
    std::size_t size() const { return json_->size(); }
    // Looks a key up and gives a missing value when it is not there, so a check on the result
    // reports the absence with its own path. The value itself must exist, as json_ is followed
    // without a test.
    TreeValue member(const char* key) const {
        const auto found = json_->find(key);
        return found == json_->end() ? TreeValue() : TreeValue(*found);
    }
    // The value for the lenient readers of the data model; null when missing.
    const Json& json() const { return json_ != nullptr ? *json_ : kAbsent; }
    template <typename Visit>
    void forEachMember(Visit&& visit) const {
        // get_ref throws the JSON library's own exception when the value holds another kind. That
        // is not a FormatError, so callers confirm isObject() first, and isArray() before
        // forEachElement.
        for (const auto& [key, value] : json_->get_ref<const Json::object_t&>()) {
            visit(std::string_view(key), TreeValue(value));
        }
    }
    template <typename Visit>
    void forEachElement(Visit&& visit) const {
        for (const Json& element : json_->get_ref<const Json::array_t&>()) {
            visit(TreeValue(element));
        }
    }

private:
    // Borrowed from the parsed document, which has to outlive this value; null marks a missing
    // one. The tests of kind accept a null pointer, but boolean(), text(), size(), member() and
    // the visits follow it unchecked, so a test comes before them.
    const Json* json_ = nullptr;
};

// The same value as parseJson would give it; for the lenient readers of the data model.
Json toJson(const JsonTape::Node& node) {
    if (node.isBoolean()) {
        return node.boolean();
    }
    if (node.isInteger()) {
        // As parseJson: an integer without a sign is unsigned.
        if (node.source().front() == '-') {
            return node.integer();
        }
        return static_cast<std::uint64_t>(node.integer());
    }
    if (node.isReal()) {
        return node.real();
    }
    if (node.isString()) {
        return node.utf8();
    }
    if (node.isArray()) {
        Json list = Json::array();
        for (const JsonTape::Node element : node.elements()) {
            list.push_back(toJson(element));
        }
        return list;
    }
    if (node.isObject()) {
        Json object = Json::object();
        for (const auto& [key, value] : node.members()) {
            object.emplace(std::string(key), toJson(value));
        }
        return object;
    }
    // Null and a missing node both end here, so the lenient readers get a null in either case,
    // just as TreeValue gives them kAbsent.
    return nullptr;
}

class TapeValue {
public:
    TapeValue() = default;
    explicit TapeValue(JsonTape::Node node) : node_(node) {}

    bool isMissing() const { return node_.isMissing(); }
    bool isNull() const { return node_.isNull(); }
    bool isObject() const { return node_.isObject(); }
    bool isArray() const { return node_.isArray(); }
    bool isString() const { return node_.isString(); }
    bool isBoolean() const { return node_.isBoolean(); }
    bool boolean() const { return node_.boolean(); }
    std::optional<std::int64_t> integer() const {
        // Number forms are judged by the tape here and by jsonreading::integerValue in TreeValue.
        // If the tape does not see an integer where one is required, the check fails and the text
        // is read again through the tree, whose answer then decides.
        return node_.isInteger() ? std::optional(node_.integer()) : std::nullopt;
    }
    bool isEmptyString() const { return node_.isEmptyString(); }
    QString text() const { return node_.text(); }
    std::size_t size() const { return node_.size(); }
    TapeValue member(const char* key) const { return TapeValue(node_.member(key)); }
    // Builds a new tree on each call and returns it by value, where TreeValue returns a reference.
    // It therefore suits small parts, such as a ledger or a kind, and not a whole conversation.
    Json json() const { return toJson(node_); }
    template <typename Visit>
    void forEachMember(Visit&& visit) const {
        for (const auto& [key, value] : node_.members()) {
            visit(key, TapeValue(value));
        }
    }
    template <typename Visit>
    void forEachElement(Visit&& visit) const {
        for (const JsonTape::Node element : node_.elements()) {
            visit(TapeValue(element));
        }
    }

private:
    // A view into a JsonTape: the tape has to stay alive, and must not be used for another
    // reading, while this value is in use. A default node is a missing value, which members()
    // relies on.
    JsonTape::Node node_;
};

// Missing and null are both absent.
template <typename V>
bool isAbsent(const V& value) {
    return value.isMissing() || value.isNull();
}

// The checks of the reader. Each takes the path lazily (a callable giving the text), so that
// nothing is formatted unless the check fails.

template <typename V, typename Path>
const V& requireObject(const V& value, const Path& path) {
    if (!value.isObject()) {
        fail(path() + QStringLiteral(" must be an object"));
    }
    // This is the argument itself and not a copy. A result that is kept must come from a named
    // value, because a temporary from member() would be gone at the end of the statement;
    // decodeConfiguration gives profileValue a name before it passes it in.
    return value;
}

template <typename V, typename Path>
const V& requireList(const V& value, const Path& path) {
    if (!value.isArray()) {
        fail(path() + QStringLiteral(" must be a list"));
    }
    return value;
}

template <typename V, typename Path>
QString requireString(const V& value, const Path& path) {
    if (!value.isString()) {
        fail(path() + QStringLiteral(" must be a string"));
    }
    return value.text();
}

// Null and a missing member give no value, an empty string is kept as an empty string, and a value
// of another kind, such as 5, fails.
template <typename V, typename Path>
std::optional<QString> optionalString(const V& value, const Path& path) {
    if (isAbsent(value)) {
        return std::nullopt;
    }
    return requireString(value, path);
}

template <typename V, typename Path>
std::int64_t requireInteger(const V& value, const Path& path) {
    const std::optional<std::int64_t> number = value.integer();
    if (!number) {
        fail(path() + QStringLiteral(" must be an integer"));
    }
    return *number;
}

// Zero is accepted and -1 refused. A value that is no integer fails earlier, in requireInteger,
// with a different message.
template <typename V, typename Path>
std::int64_t requireCount(const V& value, const Path& path) {
    const std::int64_t number = requireInteger(value, path);
    if (number < 0) {
        fail(path() + QStringLiteral(" must not be negative"));
    }
    return number;
}

template <typename V, typename Path>
bool requireBoolean(const V& value, const Path& path) {
    if (!value.isBoolean()) {
        fail(path() + QStringLiteral(" must be a boolean"));
    }
    return value.boolean();
}

// Fails in two ways: the value is not a string, or fromName does not know the text, which is then
// quoted in the message. Enum appears only in the result and inside the body, so the caller has to
// name it explicitly.
template <typename Enum, typename V, typename FromName, typename Path>
Enum requireMember(const V& value, FromName fromName, const Path& path) {
    const QString text = requireString(value, path);
    const std::optional<Enum> member = fromName(text);
    if (!member) {
        fail(path() + QStringLiteral(" contains an unknown value: ") + text);
    }
    return *member;
}

// Adds ".id" to the path itself, so callers pass the path of the turn and not that of its id. A
// missing id, one of another kind and an empty one give the same message.
template <typename V, typename Path>
QString requireTurnId(const V& value, const Path& path) {
    if (!value.isString() || value.isEmptyString()) {
        fail(path() + QStringLiteral(".id must be a non-empty string"));
    }
    return value.text();
}

// Picks the members named in `names` out of an object in one pass over its members.
template <typename V, std::size_t N>
std::array<V, N> members(const V& object, const std::array<std::string_view, N>& names) {
    // Names that do not occur leave a missing value at their position, and members not listed are
    // passed over. If a key were visited twice, the later value would replace the earlier one. The
    // values copied here are small views, a pointer or a tape node, so what they view has to live
    // as long as the array.
    std::array<V, N> picked{};
    object.forEachMember([&picked, &names](std::string_view key, const V& value) {
        for (std::size_t i = 0; i < N; ++i) {
            if (key == names[i]) {
                picked[i] = value;
                break;
            }
        }
    });
    return picked;
}

// Where a turn lies: "$.conversations.<tutor>[<index>]", or "$.trainingConversations.turns" for
// every turn of every training conversation (no tutor).
struct TurnPath {
    // Borrowed bytes of the tutor's key. With "t1" and index 3 the path reads
    // "$.conversations.t1[3]"; without a tutor the index is not used.
    std::optional<std::string_view> tutorId;
    std::size_t index = 0;

    QString text() const {
        if (!tutorId) {
            return QStringLiteral("$.trainingConversations.turns");
        }
        return QStringLiteral("$.conversations.") + keyText(*tutorId) + QLatin1Char('[') +
               QString::number(index) + QLatin1Char(']');
    }
    auto at(const char* suffix) const {
        // The callable keeps a pointer to this path and builds the text when a check fails, so the
        // path has to outlive the check. It reads the index at that moment and not when at() was
        // called.
        return [this, suffix] { return text() + QLatin1String(suffix); };
    }
};

// The enumerators are positions in kTurnMembers, so both have to keep the same order, and
// kTurnMemberCount stays last because it gives the size of the array.
enum TurnMember { kId, kVariantChange, kUserMessage, kInputChannel, kTutorReply, kTurnMemberCount };
constexpr std::array<std::string_view, kTurnMemberCount> kTurnMembers{
    "id", "variantChange", "userMessage", "inputChannel", "tutorReply"};

// Positions in kReplyMembers, under the same rule. An enumerator added here without its name there
// would still compile: the array would end with an empty name and the names after the gap would be
// picked under the wrong positions.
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
// polishTranslation, correctionPolishExplanation and correction are read as other names for the
// translation and the explanation, but the writer does not use them. An exchange carrying one with
// a text does not match its rewriting, stays decoded, and is saved under the written names.
constexpr std::array<std::string_view, kReplyMemberCount> kReplyMembers{
    "reply",          "learnerTranslation", "polishTranslation",     "correctionKind",
    "correctionEnglishForm", "correctionExplanation", "correctionPolishExplanation",
    "correction",     "dialectDifferences", "topicNotes",            "move",
    "errorScan",      "learnerGoal",        "goalEvidence",          "topicChanged"};

// The first of the values that is not absent, or a missing one.
template <typename V>
V firstPresent(std::initializer_list<V> values) {
    // A null does not hide a later name: from null and "x" the result is "x". An empty string
    // counts as present and wins over what follows it.
    for (const V& value : values) {
        if (!isAbsent(value)) {
            return value;
        }
    }
    return V();
}

template <typename V>
DialectDifference decodeCard(const V& element, const TurnPath& turnPath) {
    // The path names the list but not the position of the card, so a fault in the third card reads
    // the same as one in the first. The callables refer to turnPath, which outlives them within
    // this call.
    const auto cardPath = [&turnPath](const char* suffix) {
        return [&turnPath, suffix] {
            return turnPath.text() + QStringLiteral(".tutorReply.dialectDifferences") +
                   QLatin1String(suffix);
        };
    };
    const V& card = requireObject(element, cardPath(""));
    QString american = requireString(card.member("americanEnglishForm"), cardPath(".americanEnglishForm"));
    QString british = requireString(card.member("britishEnglishForm"), cardPath(".britishEnglishForm"));
    const DialectDifferenceKind kind = dialectDifferenceKindFromWire(card.member("kind").json());
    // Held as a copy so that it can be replaced by the value under the other name. Whichever name
    // supplied it, a failure is reported as meaningSentence.
    V meaning = card.member("meaningSentence");
    if (isAbsent(meaning)) {
        meaning = card.member("polishExplanation");
    }
    QString meaningSentence = requireString(meaning, cardPath(".meaningSentence"));
    std::optional<QString> explanation =
        optionalString(card.member("englishExplanation"), cardPath(".englishExplanation"));
    return DialectDifference(std::move(american), std::move(british), kind,
                             std::move(meaningSentence), std::move(explanation));
}

// All or nothing, and without failing the read. For ["a", 1, "b"] the flag turns false at 1, "b"
// is not added, and the result is no list at all, although "a" had been gathered. An empty array
// gives a list that is present but empty.
template <typename V>
std::optional<ImmutableList<QString>> decodeErrorScan(const V& value) {
    if (!value.isArray()) {
        return std::nullopt;
    }
    std::vector<QString> texts;
    texts.reserve(value.size());
    bool allTexts = true;
    value.forEachElement([&texts, &allTexts](const V& element) {
        allTexts = allTexts && element.isString();
        if (allTexts) {
            texts.push_back(element.text());
        }
    });
    if (!allTexts) {
        return std::nullopt;
    }
    return ImmutableList<QString>(std::move(texts));
}

// A variantChange string, even an empty one, makes the turn a marker, which needs an id and
// ignores the other members. Otherwise the turn is an exchange and must have a reply object, an id
// and a user message. The order of the checks settles which message a turn with several faults
// gets, so moving one changes what is reported.
template <typename V>
ConversationTurn decodeTurn(const V& element, const TurnPath& path) {
    const V& object = requireObject(element, [&path] { return path.text(); });
    const auto turn = members(object, kTurnMembers);
    std::optional<QString> variantChange =
        optionalString(turn[kVariantChange], path.at(".variantChange"));
    if (variantChange) {
        QString id = requireTurnId(turn[kId], [&path] { return path.text(); });
        return ConversationTurn::marker(std::move(id), std::move(*variantChange));
    }

    const V& replyObject = requireObject(turn[kTutorReply], path.at(".tutorReply"));
    QString id = requireTurnId(turn[kId], [&path] { return path.text(); });
    QString userMessage = requireString(turn[kUserMessage], path.at(".userMessage"));
    const LearnerInputChannel channel = learnerInputChannelFromWire(turn[kInputChannel].json());

    const auto reply = members(replyObject, kReplyMembers);
    TutorReplyFields fields;
    fields.reply = requireString(reply[kReply], path.at(".tutorReply.reply"));
    fields.learnerTranslation =
        optionalString(firstPresent({reply[kLearnerTranslation], reply[kPolishTranslation]}),
                       path.at(".tutorReply.learnerTranslation"));
    // The first name that has a value supplies the explanation. If it is not a string, the message
    // names correctionExplanation, whichever member it came from.
    const V explanation = firstPresent(
        {reply[kCorrectionExplanation], reply[kCorrectionPolishExplanation], reply[kCorrection]});
    // The kind is looked at only beside a corrected form or an explanation. A reply with
    // "correctionKind" alone keeps the default of the field, so a kind without a correction does
    // not enter the state.
    if (!isAbsent(reply[kCorrectionEnglishForm]) || !isAbsent(explanation)) {
        fields.correctionKind = correctionKindFromWire(reply[kCorrectionKind].json());
    }
    fields.correctionEnglishForm =
        optionalString(reply[kCorrectionEnglishForm], path.at(".tutorReply.correctionEnglishForm"));
    fields.correctionExplanation =
        optionalString(explanation, path.at(".tutorReply.correctionExplanation"));
    // Null and a missing member leave the default list. A present value has to be a list, and one
    // faulty card fails the whole document.
    if (!isAbsent(reply[kDialectDifferences])) {
        const V& cards =
            requireList(reply[kDialectDifferences], path.at(".tutorReply.dialectDifferences"));
        std::vector<DialectDifference> decoded;
        decoded.reserve(cards.size());
        cards.forEachElement([&decoded, &path](const V& card) { decoded.push_back(decodeCard(card, path)); });
        fields.dialectDifferences = ImmutableList<DialectDifference>(std::move(decoded));
    }
    // The remaining members of the reply are lenient: a string under topicNotes or a number under
    // topicChanged is passed over, whereas the members above fail on a wrong kind.
    if (const V& notes = reply[kTopicNotes]; notes.isObject()) {
        fields.topicNotes = TopicNotes::tryDecode(notes.member("mainMatter").json(), notes.member("explored").json(),
                                                  notes.member("earlierTopics").json(),
                                                  notes.member("usedStories").json());
    }
    fields.move = jsonreading::nonBlankTrimmedText(reply[kMove].json());
    fields.errorScan = decodeErrorScan(reply[kErrorScan]);
    fields.learnerGoal = learnerGoalFromWire(reply[kLearnerGoal].json());
    fields.goalEvidence = jsonreading::nonBlankTrimmedText(reply[kGoalEvidence].json());
    if (const V& changed = reply[kTopicChanged]; changed.isBoolean()) {
        fields.topicChanged = changed.boolean();
    }
    return ConversationTurn(std::nullopt, std::move(id), std::move(userMessage),
                            TutorReply(std::move(fields)), channel);
}

// For each tutor, the ids of the turns of the main conversation that may be the source of a
// training conversation: exchanges (not markers) with a complete correction.
using TrainingSources = QHash<QString, QSet<QString>>;

// Both readers pass their turns of the main conversations through here, so they accept the same
// trainings. It has to see the decoded turn, since it asks for the reply.
void noteTrainingSource(const ConversationTurn& turn, QSet<QString>& ids) {
    if (!turn.isMarker() && turn.tutorReply().hasCompleteCorrection()) {
        ids.insert(turn.id());
    }
}

// Keeps the pointer and not a copy of the text, so it has to be given a string literal or other
// text that outlives the check.
auto literalPath(const char* text) {
    return [text] { return QString::fromLatin1(text); };
}

ConversationTurns decodeTurnList(const TreeValue& list, const TurnPath& start, QSet<QString>* sourceIds) {
    std::vector<ConversationTurn> turns;
    turns.reserve(list.size());
    // A copy, because the index moves on with each turn: a fault in the third turn is reported at
    // [2].
    TurnPath path = start;
    list.forEachElement([&turns, &path, sourceIds](const TreeValue& element) {
        turns.push_back(decodeTurn(element, path));
        if (sourceIds != nullptr) {
            noteTrainingSource(turns.back(), *sourceIds);
        }
        ++path.index;
    });
    return ConversationTurns(std::move(turns));
}

// The member is required: when it is missing or null, requireObject fails. Besides the turns, this
// fills `sources`, which decodeTrainingConversations needs afterwards.
ConversationMap decodeConversations(const TreeValue& value, TrainingSources& sources) {
    const TreeValue& conversations = requireObject(value, literalPath("$.conversations"));
    std::vector<ConversationMap::Entry> entries;
    entries.reserve(conversations.size());
    conversations.forEachMember([&entries, &sources](std::string_view tutorId, const TreeValue& turns) {
        if (tutorId.empty()) {
            fail(QStringLiteral("Conversation tutor id must not be empty"));
        }
        if (!turns.isArray()) {
            fail(QStringLiteral("$.conversations must be a list"));
        }
        QString tutor = keyText(tutorId);
        // Adds an empty set for a new tutor, so a tutor without corrections has an entry too. The
        // reference may stop being valid when another tutor is inserted, so it is used up within
        // this visit.
        QSet<QString>& ids = sources[tutor];
        entries.emplace_back(std::move(tutor), decodeTurnList(turns, TurnPath{tutorId, 0}, &ids));
    });
    return ConversationMap(std::move(entries));
}

// The turns are decoded like those of a main conversation, but with a path that names no tutor,
// and their ids are not noted: a training cannot be the source of another training.
template <typename V>
ConversationTurns decodeTrainingTurns(const V& list) {
    std::vector<ConversationTurn> turns;
    turns.reserve(list.size());
    const TurnPath path;
    list.forEachElement([&turns, &path](const V& element) { turns.push_back(decodeTurn(element, path)); });
    return ConversationTurns(std::move(turns));
}

// Accepts a training only when its key is the id of a main turn of the same tutor that has a
// complete correction, so `sources` has to be full before the call. One training without such a
// turn fails the whole document.
template <typename V>
TrainingConversationMap decodeTrainingConversations(const V& value, const TrainingSources& sources) {
    const V& trainings = requireObject(value, literalPath("$.trainingConversations"));
    std::vector<TrainingConversationMap::Entry> tutors;
    trainings.forEachMember([&tutors, &sources](std::string_view tutorIdBytes, const V& tutorTrainings) {
        if (tutorIdBytes.empty()) {
            fail(QStringLiteral("Training tutor id must not be empty"));
        }
        if (!tutorTrainings.isObject()) {
            fail(QStringLiteral("$.trainingConversations must be an object"));
        }
        // {"t1":{}} adds no entry for the tutor, so the state does not hold empty maps of
        // trainings read from a file.
        if (tutorTrainings.size() == 0) {
            return;
        }
        const QString tutorId = keyText(tutorIdBytes);
        // value() gives an empty set for a tutor that has no main conversation, so the first
        // training under such a tutor fails the check for its source below.
        const QSet<QString> sourceIds = sources.value(tutorId);
        std::vector<TrainingsOfTutor::Entry> entries;
        entries.reserve(tutorTrainings.size());
        tutorTrainings.forEachMember([&entries, &sourceIds](std::string_view sourceIdBytes, const V& training) {
            if (sourceIdBytes.empty()) {
                fail(QStringLiteral("Training source turn id must not be empty"));
            }
            QString sourceId = keyText(sourceIdBytes);
            if (!sourceIds.contains(sourceId)) {
                fail(QStringLiteral("Training source turn must have a complete correction"));
            }
            if (!training.isObject()) {
                fail(QStringLiteral("$.trainingConversations must be an object"));
            }
            std::optional<QString> opening = optionalString(
                training.member("openingUserMessage"), literalPath("$.trainingConversations.openingUserMessage"));
            const V turns = training.member("turns");
            if (!turns.isArray()) {
                fail(QStringLiteral("$.trainingConversations.turns must be a list"));
            }
            entries.emplace_back(std::move(sourceId),
                                 TrainingConversation(std::move(opening), decodeTrainingTurns(turns)));
        });
        tutors.emplace_back(tutorId, TrainingsOfTutor(std::move(entries)));
    });
    return TrainingConversationMap(std::move(tutors));
}

template <typename V>
ImmutableMap<std::int64_t> decodeGreetingIndexes(const V& value) {
    if (isAbsent(value)) {
        return {};
    }
    const V& indexes = requireObject(value, literalPath("$.greetingIndexes"));
    std::vector<ImmutableMap<std::int64_t>::Entry> entries;
    entries.reserve(indexes.size());
    indexes.forEachMember([&entries](std::string_view tutorId, const V& index) {
        // The path includes the tutor: -1 under "t1" gives "$.greetingIndexes.t1 must not be
        // negative".
        const std::int64_t count = requireCount(index, [tutorId] {
            return QStringLiteral("$.greetingIndexes.") + keyText(tutorId);
        });
        entries.emplace_back(keyText(tutorId), count);
    });
    return ImmutableMap<std::int64_t>(std::move(entries));
}

template <typename V>
ImmutableMap<QString> decodeActivities(const V& value) {
    if (isAbsent(value)) {
        return {};
    }
    const V& activities = requireObject(value, literalPath("$.preConversationActivities"));
    std::vector<ImmutableMap<QString>::Entry> entries;
    entries.reserve(activities.size());
    activities.forEachMember([&entries](std::string_view tutorId, const V& activity) {
        QString text = requireString(activity, [tutorId] {
            return QStringLiteral("$.preConversationActivities.") + keyText(tutorId);
        });
        entries.emplace_back(keyText(tutorId), std::move(text));
    });
    return ImmutableMap<QString>(std::move(entries));
}

// Only the outer object is checked here; what a ledger holds is left to
// ConversationLedger::fromJson, which receives no path. Each one is shared as a constant, so
// holders of the pointer cannot change it for one another.
template <typename V>
ConversationLedgerMap decodeLedgers(const V& value) {
    if (isAbsent(value)) {
        return {};
    }
    const V& ledgers = requireObject(value, literalPath("$.conversationLedgers"));
    std::vector<ConversationLedgerMap::Entry> entries;
    entries.reserve(ledgers.size());
    ledgers.forEachMember([&entries](std::string_view tutorId, const V& ledger) {
        entries.emplace_back(keyText(tutorId),
                             std::make_shared<const ConversationLedger>(ConversationLedger::fromJson(ledger.json())));
    });
    return ConversationLedgerMap(std::move(entries));
}

template <typename V>
ImmutableList<QString> decodeWordKeys(const V& value) {
    if (isAbsent(value)) {
        return {};
    }
    const V& keys = requireList(value, literalPath("$.dialectCardWordKeys"));
    std::vector<QString> texts;
    texts.reserve(keys.size());
    keys.forEachElement([&texts](const V& key) {
        // One path serves the whole list, so the message does not tell which element is not a
        // string.
        texts.push_back(requireString(key, literalPath("$.dialectCardWordKeys")));
    });
    return ImmutableList<QString>(std::move(texts));
}

// Missing or null means that nothing is configured yet. Once the object is there, the dialect and
// speechInputSetup are required, the four voice ids may be absent, and a profile that is present
// needs both its name and a known level.
template <typename V>
std::optional<UserConfiguration> decodeConfiguration(const V& value) {
    if (isAbsent(value)) {
        return std::nullopt;
    }
    const V& configuration = requireObject(value, literalPath("$.userConfiguration"));
    const EnglishDialect dialect = requireMember<EnglishDialect>(
        configuration.member("currentEnglishDialect"), englishDialectFromName,
        literalPath("$.userConfiguration.currentEnglishDialect"));
    std::optional<QString> usFemale = optionalString(configuration.member("usFemaleVoiceId"),
                                                     literalPath("$.userConfiguration.usFemaleVoiceId"));
    std::optional<QString> usMale = optionalString(configuration.member("usMaleVoiceId"),
                                                   literalPath("$.userConfiguration.usMaleVoiceId"));
    std::optional<QString> ukFemale = optionalString(configuration.member("ukFemaleVoiceId"),
                                                     literalPath("$.userConfiguration.ukFemaleVoiceId"));
    std::optional<QString> ukMale = optionalString(configuration.member("ukMaleVoiceId"),
                                                   literalPath("$.userConfiguration.ukMaleVoiceId"));
    std::optional<UserProfile> profile;
    if (const V profileValue = configuration.member("userProfile"); !isAbsent(profileValue)) {
        const V& profileObject = requireObject(profileValue, literalPath("$.userConfiguration.userProfile"));
        QString name = requireString(profileObject.member("name"), literalPath("$.userConfiguration.userProfile.name"));
        const EnglishLevel level = requireMember<EnglishLevel>(
            profileObject.member("englishLevel"), englishLevelFromName,
            literalPath("$.userConfiguration.userProfile.englishLevel"));
        profile = UserProfile(std::move(name), level);
    }
    // Absence is not excused here as it is for the profile: a missing speechInputSetup fails as
    // not being an object.
    const V setup = configuration.member("speechInputSetup");
    requireObject(setup, literalPath("$.userConfiguration.speechInputSetup"));
    const bool microphone =
        requireBoolean(setup.member("microphoneConfirmed"),
                       literalPath("$.userConfiguration.speechInputSetup.microphoneConfirmed"));
    const bool us = requireBoolean(
        setup.member("usSpeechRecognitionConfirmed"),
        literalPath("$.userConfiguration.speechInputSetup.usSpeechRecognitionConfirmed"));
    const bool uk = requireBoolean(
        setup.member("ukSpeechRecognitionConfirmed"),
        literalPath("$.userConfiguration.speechInputSetup.ukSpeechRecognitionConfirmed"));
    return UserConfiguration(dialect, std::move(usFemale), std::move(usMale), std::move(ukFemale),
                             std::move(ukMale), std::move(profile),
                             SpeechInputSetup(microphone, us, uk));
}

// The members of the document the reader looks at.
template <typename V>
struct DocumentMembers {
    V version;
    V userConfiguration;
    V completedTurnCount;
    V permissionInterruption;
    V returnScreenId;
    V greetingIndexes;
    V preConversationActivities;
    V conversationLedgers;
    V dialectCardWordKeys;
    V conversations;
    V trainingConversations;

    // Where the member `key` goes; null for a member the reader does not look at.
    V* slot(std::string_view key) {
        // Runs parallel to kNames: the position found there picks the address here. A new member
        // therefore needs a field, a place and a name, the last two at the same position, or
        // values would land in the wrong field.
        V* const places[] = {&version,
                            &userConfiguration,
                            &completedTurnCount,
                            &permissionInterruption,
                            &returnScreenId,
                            &greetingIndexes,
                            &preConversationActivities,
                            &conversationLedgers,
                            &dialectCardWordKeys,
                            &conversations,
                            &trainingConversations};
        for (std::size_t i = 0; i < std::size(kNames); ++i) {
            if (kNames[i] == key) {
                return places[i];
            }
        }
        return nullptr;
    }

    static constexpr std::string_view kNames[] = {
        "version",         "userConfiguration",         "completedTurnCount",  "permissionInterruption",
        "returnScreenId",  "greetingIndexes",           "preConversationActivities",
        "conversationLedgers", "dialectCardWordKeys",   "conversations",       "trainingConversations"};
};

template <typename V>
void checkVersion(const V& value) {
    // A missing version fails here as not being an integer. Another number is refused whether it
    // is lower or higher, as no conversion between versions takes place.
    const std::int64_t version = requireInteger(value, literalPath("$.version"));
    if (version != ApplicationStateJson::kVersion) {
        fail(QStringLiteral("Unsupported application data version: ") + QString::number(version));
    }
}

// What follows the conversations, in the order the format checks it.
template <typename V>
ApplicationState decodeAfterConversations(const DocumentMembers<V>& document, ConversationMap conversations,
                                          const TrainingSources& sources) {
    // The order of the calls decides which fault is named when a document has several.
    ApplicationStateFields fields;
    fields.conversations = std::move(conversations);
    // Unlike the members after it, this one must be present, since null or a missing value fails
    // in requireObject. encodeText satisfies that by writing {} when there are no trainings.
    fields.trainingConversations = decodeTrainingConversations(document.trainingConversations, sources);
    fields.greetingIndexes = decodeGreetingIndexes(document.greetingIndexes);
    fields.preConversationActivities = decodeActivities(document.preConversationActivities);
    fields.conversationLedgers = decodeLedgers(document.conversationLedgers);
    fields.dialectCardWordKeys = decodeWordKeys(document.dialectCardWordKeys);
    fields.userConfiguration = decodeConfiguration(document.userConfiguration);
    // When absent, the field keeps the default of ApplicationStateFields. The same holds for the
    // two members below.
    if (!isAbsent(document.completedTurnCount)) {
        fields.completedTurnCount = requireCount(document.completedTurnCount, literalPath("$.completedTurnCount"));
    }
    if (!isAbsent(document.permissionInterruption)) {
        fields.permissionInterruption = requireMember<PermissionInterruption>(
            document.permissionInterruption, permissionInterruptionFromName, literalPath("$.permissionInterruption"));
    }
    if (!isAbsent(document.returnScreenId)) {
        fields.returnScreenId = requireString(document.returnScreenId, literalPath("$.returnScreenId"));
    }
    return ApplicationState(std::move(fields));
}

// ---- Reading the file's text without a tree ---------------------------------------------------
//
// A long history is read straight from the file's text, one turn at a time. An exchange whose
// content writes back to exactly the text it was read from keeps that text instead of its content
// (ConversationTurn::stored), so that the history in memory is about as large as in the file, and
// the content is read when a screen first asks for it. Any text this way declines, and any fault
// of the format, is read again through the tree, which gives the failure its exact message.

ExchangeContent readStoredExchange(QByteArrayView text) {
    // Runs the same decodeTurn as the first reading, over the bytes of one exchange alone, hence
    // the offset 0. The text was accepted once when it was kept, so text that no longer reads is
    // reported as a StateError and not as a fault of the file's format. The empty path serves for
    // messages only.
    JsonTape tape;
    std::size_t offset = 0;
    if (!tape.read(std::string_view(text.data(), static_cast<std::size_t>(text.size())), offset)) {
        throw StateError(QStringLiteral("A stored conversation turn no longer reads"));
    }
    const ConversationTurn turn = decodeTurn(TapeValue(tape.root()), TurnPath{});
    return ExchangeContent{turn.userMessage(), turn.tutorReply(), turn.inputChannel()};
}

// The main conversations, from the cursor standing before their object; none when declined.
std::optional<ConversationMap> readConversations(JsonCursor& cursor, const QByteArray& file, TrainingSources& sources) {
    // No result means the text is declined. A fault found by decodeTurn leaves as a FormatError
    // instead, which readWithoutTree catches. Both lead to the tree, and what was noted in
    // `sources` up to then is dropped with the caller's local.
    if (!cursor.enterObject()) {
        return std::nullopt;
    }
    std::vector<ConversationMap::Entry> entries;
    // Holds views of the keys and not copies, so their bytes have to stay valid for the whole
    // loop.
    std::unordered_set<std::string_view> tutorIds;
    JsonTape tape;
    std::string written;
    std::string_view tutorId;
    while (cursor.nextMember(tutorId)) {
        // The cursor enters the array only after the id has passed. A tutor occurring twice is
        // declined here and not merged, which leaves the handling of repeated keys to parseJson.
        if (tutorId.empty() || !tutorIds.insert(tutorId).second || !cursor.enterArray()) {
            return std::nullopt;
        }
        QString tutor = keyText(tutorId);
        QSet<QString>& sourceIds = sources[tutor];
        std::vector<ConversationTurn> turns;
        TurnPath path{tutorId, 0};
        while (cursor.nextElement()) {
            // The tape is used again for each turn, so a node is good only until the next reading.
            // That suffices, as the node is compared and its offset taken before the loop goes on.
            if (!cursor.readValue(tape)) {
                return std::nullopt;
            }
            const JsonTape::Node node = tape.root();
            ConversationTurn turn = decodeTurn(TapeValue(node), path);
            // Has to come before the turn is replaced by its stored form: asking that form for its
            // reply would read the text a second time.
            noteTrainingSource(turn, sourceIds);
            // Markers stay decoded; the stored form, with readStoredExchange behind it, covers
            // exchanges alone.
            if (!turn.isMarker()) {
                written.clear();
                TextWriter writer(written);
                writeTurn(writer, turn);
                // The comparison is of bytes, not of meaning. A space after a colon, another order
                // of members or a member the reader ignores is enough to keep the turn decoded,
                // and the next save then writes it in the writer's own form.
                if (written == node.source()) {
                    // Passes the place of the exchange within the file: an exchange of 300 bytes
                    // found at 5000 is given as offset 5000 and size 300. The size of `written`
                    // serves because both texts have just proved equal.
                    turn = ConversationTurn::stored(turn.id(), file, static_cast<qsizetype>(node.sourceOffset()),
                                                    static_cast<qsizetype>(written.size()), readStoredExchange);
                }
            }
            turns.push_back(std::move(turn));
            ++path.index;
        }
        // nextElement gives false at the end of the array and also on broken text, so the two have
        // to be told apart before the turns are accepted. The check after the outer loop does the
        // same for the members.
        if (cursor.failed()) {
            return std::nullopt;
        }
        entries.emplace_back(std::move(tutor), ConversationTurns(std::move(turns)));
    }
    if (cursor.failed()) {
        return std::nullopt;
    }
    return ConversationMap(std::move(entries));
}

// The state of the file's text; none when the text is declined or breaks the format.
std::optional<ApplicationState> readWithoutTree(const QByteArray& file) {
    JsonCursor cursor(std::string_view(file.constData(), static_cast<std::size_t>(file.size())));
    if (!cursor.enterObject()) {
        return std::nullopt;
    }
    DocumentMembers<TapeValue> document;
    // Every other member of the document on a tape of its own: none of them is long.
    std::deque<JsonTape> tapes;
    std::unordered_set<std::string_view> keys;
    std::optional<ConversationMap> conversations;
    TrainingSources sources;
    try {
        std::string_view key;
        while (cursor.nextMember(key)) {
            // A member occurring twice is declined, even one the reader does not use, so that
            // parseJson settles what such a document means.
            if (!keys.insert(key).second) {
                return std::nullopt;
            }
            // Decoded as soon as it is met, wherever it stands. The other members are merely
            // collected, so trainingConversations may come first in the file and still be checked
            // against complete sources.
            if (key == "conversations") {
                conversations = readConversations(cursor, file, sources);
                if (!conversations) {
                    return std::nullopt;
                }
                continue;
            }
            // Appending to a deque does not move the elements it holds, so nodes already placed in
            // `document` keep referring to their tapes. A vector could move them when it grows.
            JsonTape& tape = tapes.emplace_back();
            if (!cursor.readValue(tape)) {
                return std::nullopt;
            }
            // A member without a slot had to be read all the same, to bring the cursor past it;
            // its value is then left unused.
            if (TapeValue* slot = document.slot(key)) {
                *slot = TapeValue(tape.root());
            }
        }
        // A document without conversations, or with something after its closing brace, is left to
        // the tree, which reports what is wrong.
        if (!conversations || !cursor.atEnd()) {
            return std::nullopt;
        }
        // The version is checked last here, yet a document of another version is still reported as
        // such: the failure leads to decode(), which checks the version before it looks at the
        // conversations.
        checkVersion(document.version);
        return decodeAfterConversations(document, std::move(*conversations), sources);
    } catch (const FormatError&) {
        // The message is dropped on purpose of the second reading: the same fault comes up again
        // there and reaches the caller.
        return std::nullopt;
    }
}

}  // namespace

// Goes from the version to the conversations and then to the rest, which needs the sources they
// yield. Turns read this way hold their decoded content, since the stored form needs the bytes of
// the file, which a tree no longer has.
ApplicationState ApplicationStateJson::decode(const Json& document) {
    const TreeValue root(document);
    requireObject(root, literalPath("$"));
    DocumentMembers<TreeValue> members;
    root.forEachMember([&members](std::string_view key, const TreeValue& value) {
        // Members the reader does not know are ignored and have no place in the state, so they are
        // gone after the next save.
        if (TreeValue* slot = members.slot(key)) {
            *slot = value;
        }
    });
    checkVersion(members.version);
    TrainingSources sources;
    ConversationMap conversations = decodeConversations(members.conversations, sources);
    return decodeAfterConversations(members, std::move(conversations), sources);
}

// Tries the reading without a tree first and pays for parsing the whole text only when that gives
// nothing. A broken file is thus read twice, and its error comes from the second reading.
ApplicationState ApplicationStateJson::read(const QByteArray& text) {
    if (std::optional<ApplicationState> state = readWithoutTree(text)) {
        return std::move(*state);
    }
    Json document;
    // Covers the parsing alone, so text that is not JSON gets the added words while a fault found
    // by decode() keeps its own message. The source and offset are passed on, so the place of the
    // fault is not lost.
    try {
        document = parseJson(text);
    } catch (const FormatError& error) {
        throw FormatError(QStringLiteral("Application data is not valid JSON: ") + error.message(), error.source(),
                          error.offset());
    }
    return decode(document);
}

}  // namespace quorbel
