#include "product/models/json_reading.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace quorbel::jsonreading {

std::optional<std::int64_t> integerValue(const Json& value) {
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
    static const Json null;
    if (!object.is_object()) {
        return null;
    }
    const auto found = object.find(key);
    return found == object.end() ? null : *found;
}

}  // namespace quorbel::jsonreading
