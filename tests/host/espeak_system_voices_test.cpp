#include "host/bridges/system_voice_catalog_bridge.h"
#include "host/platform/espeak_system_voices.h"

#include "tests/product/models/qstring_printer.h"

#include <QSet>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using Listed = EspeakEngine::ListedVoice;

TEST(EspeakSystemVoicesTest, LanguageCodesBecomeTagsThatGroupAsTheProductDoes) {
    const std::pair<const char*, const char*> cases[] = {
        {"en-us", "en-US"},   {"en-gb", "en-GB"},   {"en-gb-x-rp", "en-GB"}, {"en-gb-scotland", "en-scotland"},
        {"en-029", "en-029"}, {"en-us-nyc", "en-US-nyc"}, {"en-gb-x-gbclan", "en-GB-x-gbclan"},
        {"pl", "pl"},         {"cmn-latn-pinyin", "cmn-Latn-pinyin"}, {"en_gb", "en-GB"},
    };
    for (const auto& [code, tag] : cases) {
        EXPECT_EQ(espeakLanguageTag(QString::fromLatin1(code)), QString::fromLatin1(tag)) << code;
    }
}

TEST(EspeakSystemVoicesTest, EachLanguageVoiceComesPlainAndWithEveryNumberedVariant) {
    EspeakEngine::VoiceList list;
    list.languageVoices = {
        {"gmw/en-US", "English (America)", "en-us", 1},
        {"mb/mb-us1", "en-us-mbrola-1", "en-us", 2},
        {"gmw/en-GB-scotland", "English (Scotland)", "en-gb-scotland", 1},
        {"gmw/en-US-copy", "English (America) again", "en-us", 1},
    };
    list.variants = {
        {"!v/f3", "female3", "variant", 2},
        {"!v/m1", "male1", "variant", 1},
        {"!v/whisper", "whisper", "variant", 1},
        {"!v/f9", "female9", "variant", 0},
    };
    std::vector<QString> rows;
    for (const auto& voice : espeakCatalogueVoices(list)) {
        rows.push_back(voice.identifier + QLatin1Char('|') + voice.name + QLatin1Char('|') + voice.language +
                       QLatin1Char('|') + QString::number(static_cast<int>(voice.gender)));
        EXPECT_EQ(voice.quality, PlatformVoiceQuality::standard);
    }
    EXPECT_EQ(rows, (std::vector<QString>{
                        "espeak-ng:en-us|English (America)|en-US|1",
                        "espeak-ng:en-us+f3|English (America), Female 3|en-US|2",
                        "espeak-ng:en-us+m1|English (America), Male 1|en-US|1",
                        "espeak-ng:en-gb-scotland|English (Scotland)|en-scotland|1",
                        "espeak-ng:en-gb-scotland+f3|English (Scotland), Female 3|en-scotland|2",
                        "espeak-ng:en-gb-scotland+m1|English (Scotland), Male 1|en-scotland|1",
                    }));
}

// This machine's espeak-ng voices, whichever are installed.
TEST(EspeakSystemVoicesTest, ThisMachineListsUsAndUkVoicesOfBothGendersThatTheEngineSpeaks) {
    auto engine = std::make_shared<EspeakEngine>();
    if (!engine->isAvailable()) {
        GTEST_SKIP() << "espeak-ng or its voice data is not installed (scripts/setup installs espeak-ng-data)";
    }
    const auto records = SystemVoiceCatalogBridge::catalogRecords(engine->installedVoices());
    QSet<QString> ids;
    QSet<QString> groups;
    for (const auto& record : records) {
        EXPECT_FALSE(ids.contains(record.id)) << record.id.toStdString();
        ids.insert(record.id);
        EXPECT_TRUE(engine->hasVoice(record.id)) << record.id.toStdString();
        EXPECT_EQ(record.quality, QStringLiteral("default"));
        groups.insert(record.locale + QLatin1Char(' ') + record.gender);
    }
    for (const char* group : {"en-US female", "en-US male", "en-GB female", "en-GB male"}) {
        EXPECT_TRUE(groups.contains(QString::fromLatin1(group))) << group;
    }
}

}  // namespace
}  // namespace quorbel
