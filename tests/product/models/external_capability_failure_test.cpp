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
    EXPECT_FALSE(failure.hasCode(QStringLiteral("speech_recognition_native_error")));
    EXPECT_FALSE(failure.hasCode(QStringLiteral("SPEECH_RECOGNITION_NATIVE_ERROR.kAFAssistantErrorDomain.1110")));
    EXPECT_EQ(failure.cause(), nullptr);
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
