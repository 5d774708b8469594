/*
 * Checks how espeak-ng's language codes and voice lists turn into the voices a catalogue offers.
 * Two tests work on data written out here, passing it to espeakLanguageTag and
 * espeakCatalogueVoices, so their exact tags, names and order can be stated. The last one asks the
 * installed engine instead, passes its voices through SystemVoiceCatalogBridge, and checks that
 * the engine recognises each id that comes out.
 */
#include "host/bridges/system_voice_catalog_bridge.h"
#include "host/platform/espeak_system_voices.h"

#include "tests/product/models/qstring_printer.h"

#include <QSet>

#include <gtest/gtest.h>

#include <map>

namespace quorbel {
namespace {

using Listed = EspeakEngine::ListedVoice;

// Case depends on the kind of subtag and its place: a two-letter region becomes upper case (us to
// US) and a four-letter script gets a capital (latn to Latn), but rp after x stays lower case
// although it has two letters. An underscore counts as a hyphen.
TEST(EspeakSystemVoicesTest, LanguageCodesBecomeTags) {
    const std::pair<const char*, const char*> cases[] = {
        {"en-us", "en-US"},   {"en-gb", "en-GB"},         {"en-gb-x-rp", "en-GB-x-rp"},
        {"en-029", "en-029"}, {"en-us-nyc", "en-US-nyc"}, {"en-gb-x-gbclan", "en-GB-x-gbclan"},
        {"pl", "pl"},         {"cmn-latn-pinyin", "cmn-Latn-pinyin"}, {"en_gb", "en-GB"},
    };
    for (const auto& [code, tag] : cases) {
        EXPECT_EQ(espeakLanguageTag(QString::fromLatin1(code)), QString::fromLatin1(tag)) << code;
    }
}

// Each dialect's voice comes with the few variants that sound distinct; no other English voice of
// espeak-ng is offered, so none is listed under a dialect it does not speak.
TEST(EspeakSystemVoicesTest, EachDialectsVoiceComesWithTheVariantsThatSoundDistinct) {
    EspeakEngine::VoiceList list;
    // Three entries share en-us, yet the expected rows carry only the name of gmw/en-US: neither
    // the mbrola voice before it nor the copy after it adds a row. Ids are built from the language
    // code, so gmw/en appears as espeak-ng:en-gb.
    list.languageVoices = {
        {"gmw/en-GB-x-rp", "English (Received Pronunciation)", "en-gb-x-rp", 1},
        {"gmw/en-US", "English (America)", "en-us", 1},
        {"mb/mb-us1", "en-us-mbrola-1", "en-us", 2},
        {"gmw/en-US-nyc", "English (America, New York City)", "en-us-nyc", 1},
        {"gmw/en-GB-scotland", "English (Scotland)", "en-gb-scotland", 1},
        {"gmw/en", "English (Great Britain)", "en-gb", 1},
        {"gmw/en-US-copy", "English (America) again", "en-us", 1},
    };
    for (int number = 1; number <= 8; ++number) {
        const QByteArray file = QByteArray::number(number);
        if (number <= 5) {
            list.variants.push_back({"!v/f" + file, QStringLiteral("female") + QString::number(number), "variant", 2});
        }
        list.variants.push_back({"!v/m" + file, QStringLiteral("male") + QString::number(number), "variant", 1});
    }
    // Whisper has a gender, as the male variants do, and must still be left out: having a gender
    // is not enough to be offered.
    list.variants.push_back({"!v/whisper", "whisper", "variant", 1});
    // A variant that the data gives no gender is not offered.
    for (auto& variant : list.variants) {
        if (variant.identifier == "!v/f3") {
            variant.gender = 0;
        }
    }
    // One string per voice lets a single comparison cover content, count and order. The order is
    // not that of the list: f5 comes before f1.
    std::vector<QString> rows;
    for (const auto& voice : espeakCatalogueVoices(list)) {
        rows.push_back(voice.identifier + QLatin1Char('|') + voice.name + QLatin1Char('|') + voice.language +
                       QLatin1Char('|') + QString::number(static_cast<int>(voice.gender)));
        EXPECT_EQ(voice.quality, PlatformVoiceQuality::standard);
    }
    EXPECT_EQ(rows, (std::vector<QString>{
                        "espeak-ng:en-us+f5|English (America), Female 5|en-US|2",
                        "espeak-ng:en-us+f1|English (America), Female 1|en-US|2",
                        "espeak-ng:en-us+m6|English (America), Male 6|en-US|1",
                        "espeak-ng:en-us+m7|English (America), Male 7|en-US|1",
                        "espeak-ng:en-us+m8|English (America), Male 8|en-US|1",
                        "espeak-ng:en-gb+f5|English (Great Britain), Female 5|en-GB|2",
                        "espeak-ng:en-gb+f1|English (Great Britain), Female 1|en-GB|2",
                        "espeak-ng:en-gb+m6|English (Great Britain), Male 6|en-GB|1",
                        "espeak-ng:en-gb+m7|English (Great Britain), Male 7|en-GB|1",
                        "espeak-ng:en-gb+m8|English (Great Britain), Male 8|en-GB|1",
                    }));
}

// This machine's espeak-ng voices: three of each gender for each dialect, each of them spoken.
TEST(EspeakSystemVoicesTest, ThisMachineOffersThreeVoicesOfEachGenderForEachDialect) {
    auto engine = std::make_shared<EspeakEngine>();
    if (!engine->isAvailable()) {
        GTEST_SKIP() << "espeak-ng or its voice data is not installed (scripts/setup installs espeak-ng-data)";
    }
    const auto records = SystemVoiceCatalogBridge::catalogRecords(engine->installedVoices());
    QSet<QString> ids;
    std::map<QString, int> groups;
    for (const auto& record : records) {
        EXPECT_FALSE(ids.contains(record.id)) << record.id.toStdString();
        ids.insert(record.id);
        EXPECT_TRUE(engine->hasVoice(record.id)) << record.id.toStdString();
        EXPECT_EQ(record.quality, QStringLiteral("default"));
        ++groups[record.locale + QLatin1Char(' ') + record.gender];
    }
    // Comparing the whole map also catches a group that should not exist, such as another locale
    // or an empty gender, and not just a wrong count.
    EXPECT_EQ(groups, (std::map<QString, int>{
                          {"en-GB female", 3}, {"en-GB male", 3}, {"en-US female", 3}, {"en-US male", 3}}));
}

}  // namespace
}  // namespace quorbel
