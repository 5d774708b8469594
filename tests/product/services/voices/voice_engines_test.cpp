/*
 * Checks how a voice id leads to its speech engine, and how the installed and damaged lists decide
 * whether an engine or single voices are to be reported. The part of the id before the colon
 * selects the engine, which supplies a display name and a command to reinstall its packages. The
 * other functions build on that lookup: one judges the saved voice's engine, one finds the engine
 * of a damaged voice by gender, and one picks the damaged voices to name. They work on plain
 * lists, so the cases are tables without a catalogue or a scheduler.
 */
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
    // The display name is not the prefix itself: the id starts with flite, the engine is called
    // Flite.
    EXPECT_EQ(flite->name, "Flite");
    EXPECT_EQ(flite->reinstallCommand(), "sudo apt install --reinstall libflite1");
    // An unknown prefix gives no engine, and neither does a known name without the colon and voice
    // part, as in the next line. Callers must be ready for an empty result.
    EXPECT_FALSE(voiceEngineOf(QStringLiteral("test:amelia")));
    EXPECT_FALSE(voiceEngineOf(QStringLiteral("flite")));
    // A package given twice is named once, at its first place: libflite1, espeak-ng-data,
    // libflite1 becomes two names in that order.
    EXPECT_EQ(packageInstallCommand({QStringLiteral("libflite1"), QStringLiteral("espeak-ng-data"),
                                     QStringLiteral("libflite1")}),
              "sudo apt install libflite1 espeak-ng-data");
}

TEST(VoiceEnginesTest, ASavedVoiceIsUnusableWhenItsEngineListsNoVoiceAtAllOrItIsDamaged) {
    const auto espeakVoice = systemVoice("espeak-ng:en-us+f3", "English (America), Female 3", "en-US", female);
    const auto otherEspeakVoice = systemVoice("espeak-ng:en-us+f1", "English (America), Female 1", "en-US", female);
    const auto fliteVoice = systemVoice("flite:cmu_us_slt", "Flite SLT", "en-US", female, VoiceQuality::enhanced);
    const auto otherFliteVoice =
        systemVoice("flite:cmu_us_rms", "Flite RMS", "en-US", TutorVoiceGender::male, VoiceQuality::enhanced);
    // The expected value is the engine's display name, or nothing when no engine is to be
    // reported. Damaged comes last with a default, so rows without damaged voices can leave it
    // out.
    struct Case {
        const char* name;
        std::optional<QString> saved;
        std::vector<SystemVoice> installed;
        std::optional<QString> unusable;
        std::vector<SystemVoice> damaged = {};
    };
    // Two rules meet here. Without damage, one listed voice of the engine is enough to keep it
    // usable: with f3 saved, a list holding just f1 reports nothing, while a list holding just the
    // Flite voice reports espeak-ng. When the saved voice itself is damaged, its engine is
    // reported even if otherFliteVoice is still listed; damage to a different voice does not
    // count.
    const Case cases[] = {
        {"espeak-ng damaged, Flite still speaks", QStringLiteral("espeak-ng:en-us+f3"), {fliteVoice},
         QStringLiteral("espeak-ng")},
        {"no voice at all", QStringLiteral("espeak-ng:en-us+f3"), {}, QStringLiteral("espeak-ng")},
        {"Flite removed", QStringLiteral("flite:cmu_us_slt"), {espeakVoice}, QStringLiteral("Flite")},
        {"installed", QStringLiteral("espeak-ng:en-us+f3"), {espeakVoice, fliteVoice}, std::nullopt},
        {"gone alone: the engine lists others", QStringLiteral("espeak-ng:en-us+f3"), {otherEspeakVoice}, std::nullopt},
        {"an engine this system does not know", QStringLiteral("test:amelia"), {}, std::nullopt},
        {"nothing saved", std::nullopt, {}, std::nullopt},
        // Found damaged: the engine is broken, whatever else it lists.
        {"damaged, the engine lists others", QStringLiteral("flite:cmu_us_slt"), {espeakVoice, otherFliteVoice},
         QStringLiteral("Flite"), {fliteVoice}},
        {"another voice damaged", QStringLiteral("flite:cmu_us_rms"), {espeakVoice, otherFliteVoice}, std::nullopt,
         {fliteVoice}},
        {"nothing saved, a voice damaged", std::nullopt, {espeakVoice}, std::nullopt, {fliteVoice}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto engine = unusableVoiceEngine(c.saved, c.installed, c.damaged);
        // Both sides are made optional so that a row expecting no engine compares equal to an
        // empty result, without reading the name of an engine that is not there.
        EXPECT_EQ(engine ? std::optional(engine->name) : std::nullopt, c.unusable);
    }
}

// A voice step names the engine of a damaged voice of its gender, whether or not one was chosen.
TEST(VoiceEnginesTest, TheEngineOfADamagedVoiceOfTheGenderIsDamaged) {
    const auto slt = systemVoice("flite:cmu_us_slt", "Flite SLT", "en-US", female, VoiceQuality::enhanced);
    const auto unknown = systemVoice("test:amelia", "Amelia", "en-US", female);
    // The unknown voice stands first on purpose: a damaged voice whose id leads to no engine must
    // be passed over, not end the search.
    const auto engine = damagedVoiceEngine(female, {unknown, slt});
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->name, "Flite");
    // Same damaged voice, other gender: nothing is reported for a step that would not offer it.
    EXPECT_FALSE(damagedVoiceEngine(TutorVoiceGender::male, {slt}));
    EXPECT_FALSE(damagedVoiceEngine(female, {unknown}));
    EXPECT_FALSE(damagedVoiceEngine(female, {}));
}

// A step names the damaged voices of its gender while their engine still speaks with another voice;
// when the engine lists none at all, it names the engine (no voice).
TEST(VoiceEnginesTest, AStepNamesTheDamagedVoicesOfItsGenderWhileTheirEngineStillSpeaks) {
    constexpr auto male = TutorVoiceGender::male;
    const auto slt = systemVoice("flite:cmu_us_slt", "Flite SLT", "en-US", female, VoiceQuality::enhanced);
    const auto rms = systemVoice("flite:cmu_us_rms", "Flite RMS", "en-US", male, VoiceQuality::enhanced);
    const auto kal = systemVoice("flite:cmu_us_kal16", "Flite KAL", "en-US", male, VoiceQuality::enhanced);
    const auto espeak = systemVoice("espeak-ng:en-us+m3", "English (America), Male 3", "en-US", male);
    const auto unknown = systemVoice("test:amelia", "Amelia", "en-US", male);
    // A saved voice the catalogue lists under another gender is still the step's own.
    const auto savedAsFemale = systemVoice("flite:cmu_us_awb", "Flite AWB", "en-GB", female, VoiceQuality::enhanced);
    // Named holds the expected voice ids in order. An empty list means no single voice is named,
    // either because the engine is named instead or because nothing is damaged.
    struct Case {
        const char* name;
        std::optional<QString> saved;
        std::vector<SystemVoice> installed;
        std::vector<SystemVoice> damaged;
        QStringList named;
    };
    // Whether the engine still speaks is judged over both genders: in the row with two damaged
    // voices the installed Flite voice is slt, a female one, and kal and rms are still named for
    // the male step. In the row after it slt is dropped for its gender and unknown for its engine,
    // which leaves kal. With just espeak installed, three damaged Flite voices give an empty list.
    const Case cases[] = {
        {"one, the saved one", rms.id(), {slt, kal, espeak}, {rms}, {"flite:cmu_us_rms"}},
        {"one, not the saved one", rms.id(), {slt, rms, espeak}, {kal}, {"flite:cmu_us_kal16"}},
        {"one, nothing saved", std::nullopt, {slt, rms}, {kal}, {"flite:cmu_us_kal16"}},
        {"two, in the order given", rms.id(), {slt, espeak}, {kal, rms}, {"flite:cmu_us_kal16", "flite:cmu_us_rms"}},
        {"the other gender's and another engine's left out", rms.id(), {rms, espeak}, {slt, kal, unknown},
         {"flite:cmu_us_kal16"}},
        {"the saved one under another gender", savedAsFemale.id(), {slt, rms}, {savedAsFemale},
         {"flite:cmu_us_awb"}},
        {"the engine lists no voice: it is named instead", rms.id(), {espeak}, {slt, rms, kal}, {}},
        {"the engine gone, nothing damaged", rms.id(), {espeak}, {}, {}},
    };
    // The lookup is dereferenced unchecked, which needs an id with a known prefix; rms has one.
    // The rows all ask about this one engine, including the row whose saved voice is
    // savedAsFemale, also a Flite id.
    const VoiceEngine flite = *voiceEngineOf(rms.id());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList named;
        // The results are compared as ids in the order returned, so a row also fails when the
        // right voices come in the wrong order.
        for (const SystemVoice& voice : damagedVoicesToName(flite, male, c.saved, c.installed, c.damaged)) {
            named.append(voice.id());
        }
        EXPECT_EQ(named, c.named);
    }
}

}  // namespace
}  // namespace quorbel
