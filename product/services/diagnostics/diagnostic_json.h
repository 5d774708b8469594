#pragma once

#include "foundation/json/json.h"

#include <QString>

#include <optional>

namespace quorbel {

// Diagnostics write an absent value as JSON null.
inline Json jsonTextOrNull(const std::optional<QString>& text) {
    return text ? Json(toJsonText(*text)) : Json();
}

inline Json jsonIntOrNull(const std::optional<int>& value) {
    return value ? Json(*value) : Json();
}

}  // namespace quorbel
