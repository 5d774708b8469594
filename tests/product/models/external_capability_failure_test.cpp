/*
 * Checks a failure that carries a code and, optionally, the platform error behind it. The code
 * appears in the text and is compared as a whole, while the cause is shared by pointer and
 * survives copying and throwing through the base type.
 */
#include "product/models/external_capability_failure.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

TEST(ExternalCapabilityFailureTest, NamesItsCodeAndMatchesItExactly) {
    const ExternalCapabilityFailure failure(QStringLiteral("speech_recognition_native_error.kAFAssistantErrorDomain.1110"));
    EXPECT_EQ(failure.text(),
              QStringLiteral("ExternalCapabilityFailure(speech_recognition_native_error.kAFAssistantErrorDomain.1110)"));
    EXPECT_EQ(failure.typeName(), QStringLiteral("ExternalCapabilityFailure"));
    EXPECT_TRUE(failure.hasCode(QStringLiteral("speech_recognition_native_error.kAFAssistantErrorDomain.1110")));
    // A leading part of the code is not enough, and neither is the same code in other letter case.
    EXPECT_FALSE(failure.hasCode(QStringLiteral("speech_recognition_native_error")));
    EXPECT_FALSE(failure.hasCode(QStringLiteral("SPEECH_RECOGNITION_NATIVE_ERROR.kAFAssistantErrorDomain.1110")));
    EXPECT_EQ(failure.cause(), nullptr);
}

TEST(ExternalCapabilityFailureTest, KeepsThePlatformErrorItWasMadeFrom) {
    const auto cause = std::make_shared<const PlatformException>(QStringLiteral("audio_input_busy"),
                                                                 QStringLiteral("The input is in use."));
    const ExternalCapabilityFailure failure(cause->code(), cause);
    EXPECT_EQ(failure.code(), QStringLiteral("audio_input_busy"));
    ASSERT_NE(failure.cause(), nullptr);
    EXPECT_EQ(failure.cause()->optionalMessage(), QStringLiteral("The input is in use."));
    const ExternalCapabilityFailure copy = failure;
    // Compares pointers, so the copy must share the very same platform error instead of holding an
    // equal one.
    EXPECT_EQ(copy.cause(), cause);
}

TEST(ExternalCapabilityFailureTest, TravelsAsAFailure) {
    try {
        throw ExternalCapabilityFailure(QStringLiteral("audio_input_busy"));
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.text(), QStringLiteral("ExternalCapabilityFailure(audio_input_busy)"));
        EXPECT_STREQ(failure.what(), "ExternalCapabilityFailure(audio_input_busy)");
    }
}

}  // namespace
}  // namespace quorbel
