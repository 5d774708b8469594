#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>

namespace quorbel {

// Adds `event` to the diagnostic file at `path`, one JSON object {"events": [...], "schema": schema}
// written compactly with sorted keys, keeping the newest `capacity` events, oldest first. A file
// that is missing, unreadable or not of this form starts again; the file is replaced atomically and
// its folder created when missing. Throws when it cannot be written.
void appendRollingEvent(const QString& path, const nlohmann::json& event, const QString& schema, int capacity);

}  // namespace quorbel
