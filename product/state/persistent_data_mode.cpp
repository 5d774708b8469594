/*
 * Converts a run's data mode to its text and back. Parsing compares the input with the formatter's
 * own output for each listed mode, so the two directions share one spelling table, and a new mode
 * needs both a case and an array entry.
 */
#include "product/state/persistent_data_mode.h"

#include "foundation/errors/errors.h"

namespace quorbel {

QString persistentDataModeText(PersistentDataMode mode) {
    switch (mode) {
    case PersistentDataMode::clean:
        return QStringLiteral("clean");
    case PersistentDataMode::defaultData:
        return QStringLiteral("default");
    case PersistentDataMode::personal:
        return QStringLiteral("personal");
    }
    // Reached only by a value outside the named modes, such as a cast integer.
    return QStringLiteral("default");
}

PersistentDataMode parsePersistentDataMode(const QString& text) {
    for (PersistentDataMode mode : allPersistentDataModes) {
        if (persistentDataModeText(mode) == text) {
            return mode;
        }
    }
    throw ArgumentError(QStringLiteral("persistent data mode"),
                        QStringLiteral("must equal clean, default, or personal"), text);
}

}  // namespace quorbel
