#pragma once

#include <QString>

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

class QDebug;

namespace quorbel {

class ChannelValue;
class ChannelMap;

// The kinds of value a channel message can carry, with their names as error texts show them.
enum class ChannelValueType { null, boolean, integer, real, string, list, map };
QString channelValueTypeName(ChannelValueType type);

using ChannelList = std::vector<ChannelValue>;

// A string-keyed map that keeps its keys in insertion order. Inserting an existing key replaces
// its value in place (the key keeps its position). Lookups are linear: channel maps are small.
class ChannelMap {
public:
    using Entry = std::pair<QString, ChannelValue>;
    using const_iterator = std::vector<Entry>::const_iterator;

    ChannelMap();
    ChannelMap(std::initializer_list<Entry> entries);
    ChannelMap(const ChannelMap&);
    ChannelMap(ChannelMap&&) noexcept;
    ChannelMap& operator=(const ChannelMap&);
    ChannelMap& operator=(ChannelMap&&) noexcept;
    ~ChannelMap();

    ChannelMap& insert(const QString& key, ChannelValue value);
    bool remove(const QString& key);

    bool contains(const QString& key) const;
    // The value under `key`, or null when the key is absent.
    const ChannelValue* find(const QString& key) const;
    // The value under `key`; a null value when the key is absent (use contains() to tell apart).
    ChannelValue value(const QString& key) const;

    std::size_t size() const;
    bool isEmpty() const;
    const_iterator begin() const;
    const_iterator end() const;
    std::vector<QString> keys() const;

    // Equal when both hold the same keys with equal values; the order of the keys does not count.
    bool operator==(const ChannelMap& other) const;

private:
    std::vector<Entry> entries_;
};

// One value of a channel message: null, bool, 64-bit integer, double, string, list or
// string-keyed map. Integers and doubles stay distinct (3 and 3.0 are different values).
// Immutable: lists and maps are shared between copies, so copying is cheap.
class ChannelValue {
public:
    ChannelValue() = default;
    ChannelValue(std::nullptr_t) {}
    ChannelValue(bool value) : value_(value) {}
    template <std::integral I>
        requires(!std::same_as<I, bool>)
    ChannelValue(I value) : value_(static_cast<std::int64_t>(value)) {
        static_assert(std::is_signed_v<I> || sizeof(I) < sizeof(std::int64_t),
                      "Unsigned 64-bit integers do not fit a channel integer");
    }
    ChannelValue(double value) : value_(value) {}
    ChannelValue(QString value) : value_(std::move(value)) {}
    // UTF-8 text; without this overload a string literal would turn into a bool.
    ChannelValue(const char* utf8) : value_(QString::fromUtf8(utf8)) {}
    ChannelValue(ChannelList list) : value_(std::make_shared<const ChannelList>(std::move(list))) {}
    ChannelValue(ChannelMap map) : value_(std::make_shared<const ChannelMap>(std::move(map))) {}

    ChannelValueType type() const { return static_cast<ChannelValueType>(value_.index()); }

    bool isNull() const { return type() == ChannelValueType::null; }
    bool isBool() const { return type() == ChannelValueType::boolean; }
    bool isInt() const { return type() == ChannelValueType::integer; }
    bool isDouble() const { return type() == ChannelValueType::real; }
    // An integer or a double.
    bool isNumber() const { return isInt() || isDouble(); }
    bool isString() const { return type() == ChannelValueType::string; }
    bool isList() const { return type() == ChannelValueType::list; }
    bool isMap() const { return type() == ChannelValueType::map; }

    // Typed reads; each throws a FormatError naming both types when the value is of another kind.
    bool asBool() const;
    std::int64_t asInt() const;
    double asDouble() const;
    // An integer or a double, as a double.
    double asNumber() const;
    const QString& asString() const;
    const ChannelList& asList() const;
    const ChannelMap& asMap() const;

    // Structural equality. Integers never equal doubles; a NaN equals a NaN, so that every value
    // equals itself; maps compare without regard to key order, lists in order.
    bool operator==(const ChannelValue& other) const;

    // A readable form for logs and test failures: null, true, 3, 3.0, "text", [..], {"key": ..}.
    QString debugText() const;

private:
    std::variant<std::monostate, bool, std::int64_t, double, QString, std::shared_ptr<const ChannelList>,
                 std::shared_ptr<const ChannelMap>>
        value_;
};

inline std::size_t ChannelMap::size() const {
    return entries_.size();
}
inline bool ChannelMap::isEmpty() const {
    return entries_.empty();
}
inline ChannelMap::const_iterator ChannelMap::begin() const {
    return entries_.begin();
}
inline ChannelMap::const_iterator ChannelMap::end() const {
    return entries_.end();
}

QDebug operator<<(QDebug debug, const ChannelValue& value);
// Lets GoogleTest print values in failure messages.
void PrintTo(const ChannelValue& value, std::ostream* out);

}  // namespace quorbel
