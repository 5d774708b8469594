#pragma once

#include <nlohmann/json_fwd.hpp>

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

}  // namespace jsonreading
}  // namespace quorbel
