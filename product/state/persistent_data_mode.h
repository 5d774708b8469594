#pragma once

#include <QString>

#include <array>

namespace quorbel {

// Which application-state file a run uses, as the host was told at launch:
// - `clean`: start from the empty state without reading anything; saves go to the default file;
// - `defaultData`: read and write "application-data.json";
// - `personal`: read and write "application-data.personal.json".
enum class PersistentDataMode { clean, defaultData, personal };
inline constexpr std::array<PersistentDataMode, 3> allPersistentDataModes{
    PersistentDataMode::clean, PersistentDataMode::defaultData, PersistentDataMode::personal};

// The text the host uses for a mode: "clean", "default", "personal".
QString persistentDataModeText(PersistentDataMode mode);

// The mode whose text is exactly `text` (case and blanks count). Anything else is an
// ArgumentError named "persistent data mode" with the message "must equal clean, default, or
// personal" and the rejected text as its invalid value.
PersistentDataMode parsePersistentDataMode(const QString& text);

}  // namespace quorbel
