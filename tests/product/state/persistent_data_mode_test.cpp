/*
 * Checks that a mode survives being turned into its host text and parsed back, and that a text off
 * by letter case, a stray space or wording is refused.
 */
#include "product/state/persistent_data_mode.h"

#include "foundation/errors/errors.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

TEST(PersistentDataModeTest, ParsesExactlyTheHostTexts) {
    for (PersistentDataMode mode : allPersistentDataModes) {
        EXPECT_EQ(parsePersistentDataMode(persistentDataModeText(mode)), mode);
    }
    EXPECT_EQ(persistentDataModeText(PersistentDataMode::defaultData), QStringLiteral("default"));
    for (const char* text : {"Clean", " default", "personal ", "defaultData", ""}) {
        SCOPED_TRACE(text);
        try {
            parsePersistentDataMode(QString::fromUtf8(text));
            // Reached only when the parse returned; a thrown ArgumentError jumps past it to the
            // checks on the error.
            ADD_FAILURE() << "accepted";
        } catch (const ArgumentError& error) {
            EXPECT_EQ(error.name(), QStringLiteral("persistent data mode"));
            EXPECT_EQ(error.message(), QStringLiteral("must equal clean, default, or personal"));
            EXPECT_EQ(error.invalidValue().toString(), QString::fromUtf8(text));
        }
    }
}

}  // namespace
}  // namespace quorbel
