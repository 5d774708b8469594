#include "product/services/voices/voice_engines.h"

#include "tests/product/models/qstring_printer.h"
#include "tests/product/services/voices/voice_test_support.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using test::systemVoice;
constexpr auto female = TutorVoiceGender::female;

TEST(VoiceEnginesTest, AVoiceIdNamesItsEngineAndItsPackages) {
    const auto espeak = voiceEngineOf(QStringLiteral("espeak-ng:en-gb+f3"));
    ASSERT_TRUE(espeak);
    EXPECT_EQ(espeak->name, "espeak-ng");
    EXPECT_EQ(espeak->reinstallCommand(), "sudo apt install --reinstall espeak-ng-data libespeak-ng1");
    const auto flite = voiceEngineOf(QStringLiteral("flite:cmu_us_slt"));
    ASSERT_TRUE(flite);
    EXPECT_EQ(flite->name, "Flite");
    EXPECT_EQ(flite->reinstallCommand(), "sudo apt install --reinstall libflite1");
    EXPECT_FALSE(voiceEngineOf(QStringLiteral("test:amelia")));
    EXPECT_FALSE(voiceEngineOf(QStringLiteral("flite")));
    EXPECT_EQ(packageInstallCommand({QStringLiteral("libflite1"), QStringLiteral("espeak-ng-data"),
                                     QStringLiteral("libflite1")}),
              "sudo apt install libflite1 espeak-ng-data");
}

TEST(VoiceEnginesTest, ASavedVoiceIsUnusableOnlyWhenItsEngineListsNoVoiceAtAll) {
    const auto espeakVoice = systemVoice("espeak-ng:en-us+f3", "English (America), Female 3", "en-US", female);
    const auto otherEspeakVoice = systemVoice("espeak-ng:en-us+f1", "English (America), Female 1", "en-US", female);
    const auto fliteVoice = systemVoice("flite:cmu_us_slt", "Flite SLT", "en-US", female, VoiceQuality::enhanced);
    struct Case {
        const char* name;
        std::optional<QString> saved;
        std::vector<SystemVoice> installed;
        std::optional<QString> unusable;
    };
    const Case cases[] = {
        {"espeak-ng damaged, Flite still speaks", QStringLiteral("espeak-ng:en-us+f3"), {fliteVoice},
         QStringLiteral("espeak-ng")},
        {"no voice at all", QStringLiteral("espeak-ng:en-us+f3"), {}, QStringLiteral("espeak-ng")},
        {"Flite removed", QStringLiteral("flite:cmu_us_slt"), {espeakVoice}, QStringLiteral("Flite")},
        {"installed", QStringLiteral("espeak-ng:en-us+f3"), {espeakVoice, fliteVoice}, std::nullopt},
        {"gone alone: the engine lists others", QStringLiteral("espeak-ng:en-us+f3"), {otherEspeakVoice}, std::nullopt},
        {"an engine this system does not know", QStringLiteral("test:amelia"), {}, std::nullopt},
        {"nothing saved", std::nullopt, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto engine = unusableVoiceEngine(c.saved, c.installed);
        EXPECT_EQ(engine ? std::optional(engine->name) : std::nullopt, c.unusable);
    }
}

}  // namespace
}  // namespace quorbel
