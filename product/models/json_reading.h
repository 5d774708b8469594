#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <cstdint>
#include <optional>

namespace quorbel {

using Json = nlohmann::ordered_json;

// Small helpers shared by the lenient readers of the data model and the state-file reader.
namespace jsonreading {

// The value of a JSON integer that fits a signed 64-bit integer; none for anything else (reals,
// integers written with a fraction or an exponent, integers beyond the signed range).
std::optional<std::int64_t> integerValue(const Json& value);

// The value under `key` of an object, or a null value when the key is missing (or the value is
// not an object). Absent and null read alike everywhere in the data model.
const Json& member(const Json& object, const char* key);

// The text of a JSON string (which must be one).
QString text(const Json& value);

// The text of a JSON string with white space removed at both ends; lower-cased too by the second.
QString trimmedText(const Json& value);
QString trimmedLowerText(const Json& value);

// The trimmed text when the value is a string that is not blank; none otherwise.
std::optional<QString> nonBlankTrimmedText(const Json& value);

}  // namespace jsonreading
}  // namespace quorbel
