#pragma once

#include "foundation/files/application_data_directory.h"

#include <QString>

#include <optional>

namespace quorbel {

// The application's data folder for a diagnostic file; none when it cannot be resolved (neither
// XDG_DATA_HOME nor HOME set). Diagnostics are then off, silently: they never stand in the way of
// the channel they observe.
inline std::optional<QString> diagnosticDataFolder() {
    try {
        const QString folder = applicationDataDirectory();
        if (!folder.isEmpty()) {
            return folder;
        }
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace quorbel
