/*
 * Turns loosely typed JSON values into checked integers and trimmed texts. The optional-returning
 * readers check the type themselves and answer none on a mismatch, while the plain text readers
 * build on text() and need a string.
 */
#include "product/models/json_reading.h"

#include "foundation/text/text.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace quorbel::jsonreading {

std::optional<std::int64_t> integerValue(const Json& value) {
    // Must come first: is_number_integer() is also true for unsigned values, so one above the
    // signed maximum would slip past the range check.
    if (value.is_number_unsigned()) {
        const auto number = value.get_ref<const Json::number_unsigned_t&>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) {
        return value.get_ref<const Json::number_integer_t&>();
    }
    return std::nullopt;
}

const Json& member(const Json& object, const char* key) {
    // Static, so the returned reference outlives the call; a found member lives only as long as
    // its object.
    static const Json null;
    if (!object.is_object()) {
        return null;
    }
    const auto found = object.find(key);
    return found == object.end() ? null : *found;
}

QString text(const Json& value) {
    const std::string& bytes = value.get_ref<const std::string&>();
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString trimmedText(const Json& value) {
    return trim(text(value));
}

QString trimmedLowerText(const Json& value) {
    return toLowerCase(trimmedText(value));
}

std::optional<QString> nonBlankTrimmedText(const Json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    QString trimmed = trimmedText(value);
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

}  // namespace quorbel::jsonreading
