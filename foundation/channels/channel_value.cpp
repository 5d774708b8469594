/*
 * Stores, compares and prints the values that channels carry. A ChannelMap keeps its entries in a
 * vector in insertion order, and insert() keeps the keys unique, which its equality relies on. A
 * ChannelValue holds one alternative of a variant, and type() casts the variant's index to the
 * enum, so the enumerators and the alternatives must stay in the same order. The typed reads check
 * that type before they touch the variant and throw a FormatError on a mismatch. Comparison and
 * debugText() recurse through nested lists and maps.
 */
#include "foundation/channels/channel_value.h"

#include "foundation/errors/errors.h"

#include <QDebug>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <ostream>

namespace quorbel {

QString channelValueTypeName(ChannelValueType type) {
    switch (type) {
    case ChannelValueType::null:
        return QStringLiteral("null");
    case ChannelValueType::boolean:
        return QStringLiteral("bool");
    case ChannelValueType::integer:
        return QStringLiteral("int");
    case ChannelValueType::real:
        return QStringLiteral("double");
    case ChannelValueType::string:
        return QStringLiteral("string");
    case ChannelValueType::list:
        return QStringLiteral("list");
    case ChannelValueType::map:
        return QStringLiteral("map");
    }
    // Reached only by a number outside the enumerators; with no default case, compilers can warn
    // when a new enumerator is not handled.
    return QStringLiteral("unknown");
}

// ChannelMap

ChannelMap::ChannelMap() = default;
// The special members are defaulted here because ChannelValue is still incomplete where the header
// defines ChannelMap, and the vector of entries needs the complete type.
ChannelMap::ChannelMap(const ChannelMap&) = default;
ChannelMap::ChannelMap(ChannelMap&&) noexcept = default;
ChannelMap& ChannelMap::operator=(const ChannelMap&) = default;
ChannelMap& ChannelMap::operator=(ChannelMap&&) noexcept = default;
ChannelMap::~ChannelMap() = default;

// Goes through insert() so that duplicate keys collapse: {"a", 1}, {"b", 2}, {"a", 3} gives a = 3
// followed by b = 2.
ChannelMap::ChannelMap(std::initializer_list<Entry> entries) {
    for (const auto& entry : entries) {
        insert(entry.first, entry.second);
    }
}

// Returns the map itself so that calls can be chained. Appending may reallocate the vector, which
// invalidates iterators and pointers obtained earlier from find().
ChannelMap& ChannelMap::insert(const QString& key, ChannelValue value) {
    for (auto& entry : entries_) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return *this;
        }
    }
    entries_.emplace_back(key, std::move(value));
    return *this;
}

bool ChannelMap::remove(const QString& key) {
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const Entry& entry) { return entry.first == key; });
    if (found == entries_.end()) {
        return false;
    }
    // Erasing shifts the later entries down, so the order of the remaining keys is kept, but
    // pointers to those entries no longer refer to the same key.
    entries_.erase(found);
    return true;
}

bool ChannelMap::contains(const QString& key) const {
    return find(key) != nullptr;
}

// The pointer leads into the map's own storage, so use it before the map is changed or destroyed.
const ChannelValue* ChannelMap::find(const QString& key) const {
    for (const auto& entry : entries_) {
        if (entry.first == key) {
            return &entry.second;
        }
    }
    return nullptr;
}

ChannelValue ChannelMap::value(const QString& key) const {
    const ChannelValue* found = find(key);
    return found ? *found : ChannelValue();
}

std::vector<QString> ChannelMap::keys() const {
    std::vector<QString> result;
    result.reserve(entries_.size());
    for (const auto& entry : entries_) {
        result.push_back(entry.first);
    }
    return result;
}

// Keys are unique, so with equal sizes it is enough to look up each of our keys in the other map:
// {a, b} against {a, c} already fails at b.
bool ChannelMap::operator==(const ChannelMap& other) const {
    if (entries_.size() != other.entries_.size()) {
        return false;
    }
    for (const auto& entry : entries_) {
        const ChannelValue* theirs = other.find(entry.first);
        // Testing the pointer, not value(), keeps a missing key distinct from a key that holds
        // null.
        if (theirs == nullptr || !(*theirs == entry.second)) {
            return false;
        }
    }
    return true;
}

// ChannelValue

namespace {

[[noreturn]] void throwWrongType(ChannelValueType expected, ChannelValueType actual) {
    throw FormatError(QStringLiteral("Expected a channel value of type %1, got %2.")
                          .arg(channelValueTypeName(expected), channelValueTypeName(actual)));
}

// Escapes in a single pass over the input, so the backslashes it adds are never escaped again. The
// reserve covers the text and its two quotes; escapes may grow the string further.
QString quoted(const QString& text) {
    QString result;
    result.reserve(text.size() + 2);
    result += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            result += QStringLiteral("\\\"");
            break;
        case '\\':
            result += QStringLiteral("\\\\");
            break;
        case '\n':
            result += QStringLiteral("\\n");
            break;
        case '\r':
            result += QStringLiteral("\\r");
            break;
        case '\t':
            result += QStringLiteral("\\t");
            break;
        default:
            if (c.unicode() < 0x20) {
                result += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            } else {
                result += c;
            }
        }
    }
    result += QLatin1Char('"');
    return result;
}

QString doubleText(double value) {
    if (std::isnan(value)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(value)) {
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    }
    // Asks for the fewest digits that still read back as the same double, so 0.1 prints as 0.1.
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // Keep doubles recognisable next to integers: 3.0, never 3.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) {
        // Text with an exponent, such as 1e+21, is left alone because a suffix after the exponent
        // would not form a number.
        text += QStringLiteral(".0");
    }
    return text;
}

}  // namespace

bool ChannelValue::asBool() const {
    if (!isBool()) {
        throwWrongType(ChannelValueType::boolean, type());
    }
    return std::get<bool>(value_);
}

std::int64_t ChannelValue::asInt() const {
    if (!isInt()) {
        throwWrongType(ChannelValueType::integer, type());
    }
    return std::get<std::int64_t>(value_);
}

double ChannelValue::asDouble() const {
    if (!isDouble()) {
        throwWrongType(ChannelValueType::real, type());
    }
    return std::get<double>(value_);
}

// Integers beyond 2^53 in magnitude may be rounded: 9007199254740993 becomes 9007199254740992. For
// any other kind asDouble() throws, so the error names double as the expected type.
double ChannelValue::asNumber() const {
    if (isInt()) {
        return static_cast<double>(std::get<std::int64_t>(value_));
    }
    return asDouble();
}

const QString& ChannelValue::asString() const {
    if (!isString()) {
        throwWrongType(ChannelValueType::string, type());
    }
    return std::get<QString>(value_);
}

// The reference points into the shared list, which lives as long as some value still holds it; do
// not keep the reference beyond that.
const ChannelList& ChannelValue::asList() const {
    if (!isList()) {
        throwWrongType(ChannelValueType::list, type());
    }
    return *std::get<std::shared_ptr<const ChannelList>>(value_);
}

const ChannelMap& ChannelValue::asMap() const {
    if (!isMap()) {
        throwWrongType(ChannelValueType::map, type());
    }
    return *std::get<std::shared_ptr<const ChannelMap>>(value_);
}

bool ChannelValue::operator==(const ChannelValue& other) const {
    // Once the types match, the typed reads below cannot throw.
    if (type() != other.type()) {
        return false;
    }
    switch (type()) {
    case ChannelValueType::null:
        return true;
    case ChannelValueType::boolean:
        return asBool() == other.asBool();
    case ChannelValueType::integer:
        return asInt() == other.asInt();
    case ChannelValueType::real: {
        const double mine = asDouble();
        const double theirs = other.asDouble();
        // Plain comparison makes 0.0 and -0.0 equal; only NaN needs the extra test.
        return mine == theirs || (std::isnan(mine) && std::isnan(theirs));
    }
    case ChannelValueType::string:
        return asString() == other.asString();
    case ChannelValueType::list: {
        const auto& mine = std::get<std::shared_ptr<const ChannelList>>(value_);
        const auto& theirs = std::get<std::shared_ptr<const ChannelList>>(other.value_);
        // Copies share one list, so the pointer test spares them the element walk. The shortcut
        // agrees with the full comparison because every value equals itself, even NaN.
        return mine == theirs || *mine == *theirs;
    }
    case ChannelValueType::map: {
        const auto& mine = std::get<std::shared_ptr<const ChannelMap>>(value_);
        const auto& theirs = std::get<std::shared_ptr<const ChannelMap>>(other.value_);
        return mine == theirs || *mine == *theirs;
    }
    }
    return false;
}

QString ChannelValue::debugText() const {
    switch (type()) {
    case ChannelValueType::null:
        return QStringLiteral("null");
    case ChannelValueType::boolean:
        return asBool() ? QStringLiteral("true") : QStringLiteral("false");
    case ChannelValueType::integer:
        return QString::number(asInt());
    case ChannelValueType::real:
        return doubleText(asDouble());
    case ChannelValueType::string:
        return quoted(asString());
    case ChannelValueType::list: {
        QStringList parts;
        for (const auto& item : asList()) {
            parts.append(item.debugText());
        }
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case ChannelValueType::map: {
        QStringList parts;
        // Entries appear in insertion order, so two maps that compare equal can still print
        // differently.
        for (const auto& [key, item] : asMap()) {
            parts.append(quoted(key) + QStringLiteral(": ") + item.debugText());
        }
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    }
    return {};
}

QDebug operator<<(QDebug debug, const ChannelValue& value) {
    QDebugStateSaver saver(debug);
    // Without noquote(), QDebug would quote and escape the finished text a second time; the saver
    // restores the caller's stream settings afterwards.
    debug.noquote() << value.debugText();
    return debug;
}

void PrintTo(const ChannelValue& value, std::ostream* out) {
    *out << value.debugText().toStdString();
}

}  // namespace quorbel
