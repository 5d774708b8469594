/*
 * Follows a locale from raw text to a learner language and on to the names used for it. The parser
 * turns platform text into a canonical LocaleId, selection walks the preferred list in order and
 * settles on a supported locale or English, and the name lookups accept the locales that selection
 * can return. Most tests build their locales through the same parser, so a parsing error also
 * shows up in the selection and naming tests.
 */
#include "product/l10n/learner_language_service.h"

#include "foundation/errors/errors.h"
#include "product/l10n/learner_language_names.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

// A fatal ASSERT needs a function returning void, so this records a non-fatal failure and returns
// "und" to let the caller carry on without reading an empty optional.
LocaleId locale(const char* text) {
    const auto parsed = preferredLocaleFromText(QString::fromLatin1(text));
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(LocaleId(QStringLiteral("und")));
}

QStringList texts(std::initializer_list<const char*> items) {
    QStringList result;
    for (const char* item : items) {
        result.append(QString::fromUtf8(item));
    }
    return result;
}

// The canonical form has a lower-case language, a title-case script and an upper-case country
// joined by underscores: "ZH_hANT_tw" becomes zh_Hant_TW. Encodings, variants and extensions are
// dropped, and "@latin" is dropped too instead of becoming a script. Retired codes are replaced in
// both language and country, as in "mo-MD" to ro_MD and "my-BU" to my_MM.
TEST(LearnerLanguageServiceTest, ReadsTagsAndPosixNamesInCanonicalForm) {
    const struct {
        const char* text;
        const char* name;
    } cases[] = {
        {"en", "en"},
        {"pt-BR", "pt_BR"},
        {"pt_PT.UTF-8", "pt_PT"},
        {"zh-Hant-TW", "zh_Hant_TW"},
        {"ZH_hANT_tw", "zh_Hant_TW"},
        {"sr_RS@latin", "sr_RS"},
        {"es-419", "es_419"},
        {"en-US-u-ca-gregory", "en_US"},
        {"de-CH-1996", "de_CH"},
        {"aam", "aas"},
        {"in-ID", "id_ID"},
        {"iw", "he"},
        {"mo-MD", "ro_MD"},
        {"de-DD", "de_DE"},
        {"my-BU", "my_MM"},
        {"pt-TP", "pt_TL"},
        {" fr-CA ", "fr_CA"},
    };
    for (const auto& c : cases) {
        const auto parsed = preferredLocaleFromText(QString::fromLatin1(c.text));
        // Must be fatal, because the next line dereferences the optional.
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(parsed->toString(), QString::fromLatin1(c.name)) << c.text;
    }
    // None of these starts with a usable language code, and an encoding suffix does not help:
    // "C.UTF-8" is refused like "C".
    for (const char* text : {"", "C", "C.UTF-8", "POSIX.", "1234", "x", "-en", "e1"}) {
        EXPECT_FALSE(preferredLocaleFromText(QString::fromLatin1(text)).has_value()) << text;
    }
    // An empty script equals an absent one, while the country does count in comparisons.
    EXPECT_EQ(LocaleId(QStringLiteral("pt"), {}, QStringLiteral("PT")), locale("pt-PT"));
    EXPECT_FALSE(locale("pt") == locale("pt-BR"));
}

// The first entry that leads to a supported language wins, even if a later one fits more exactly:
// "en-GB" before "pl" gives en. With "", "C", "sw-KE", "fr-CA" the first three are passed over and
// French is chosen. Retired countries are renewed before the Portuguese rule applies, so "pt-TP"
// counts as pt_TL and gives pt_PT.
TEST(LearnerLanguageServiceTest, ChoosesFromThePreferredLocales) {
    const struct {
        std::initializer_list<const char*> preferred;
        const char* chosen;
    } cases[] = {
        {{}, "en"},
        {{"pl-PL"}, "pl"},
        {{"de-DE", "fr-FR"}, "de"},
        {{"en-GB", "pl"}, "en"},
        // Portuguese: the European norm for Portugal and the countries that follow it.
        {{"pt-BR"}, "pt"},
        {{"pt"}, "pt"},
        {{"pt-PT"}, "pt_PT"},
        {{"pt_PT.UTF-8"}, "pt_PT"},
        {{"pt-AO"}, "pt_PT"},
        {{"pt-MZ"}, "pt_PT"},
        {{"pt-TP"}, "pt_PT"},
        {{"pt-US"}, "pt"},
        // Chinese: the script decides; without one, the country.
        {{"zh-Hant-TW"}, "zh_Hant"},
        {{"zh-Hant"}, "zh_Hant"},
        {{"zh-TW"}, "zh_Hant"},
        {{"zh-HK"}, "zh_Hant"},
        {{"zh-MO"}, "zh_Hant"},
        {{"zh-Hans-HK"}, "zh"},
        {{"zh-Hant-CN"}, "zh_Hant"},
        {{"zh-CN"}, "zh"},
        {{"zh-SG"}, "zh"},
        {{"zh"}, "zh"},
        // Norwegian.
        {{"no-NO"}, "nb"},
        {{"nn-NO"}, "nb"},
        {{"nb"}, "nb"},
        // Unsupported languages are passed over; English when nothing fits.
        {{"he-IL", "de-AT"}, "de"},
        {{"he-IL"}, "en"},
        {{"sr-Latn-RS", "hr-HR"}, "hr"},
        {{"", "C", "sw-KE", "fr-CA"}, "fr"},
        {{"C"}, "en"},
        // Deprecated codes are read as their current ones.
        {{"in-ID"}, "id"},
        {{"iw", "mo-MD"}, "ro"},
        // Other regions and scripts are dropped.
        {{"es-419"}, "es"},
        {{"en-US-u-ca-gregory"}, "en"},
        {{"uk-UA"}, "uk"},
        // Lists as Qt reports them on Linux.
        {{"zh-TW", "zh-Hant-TW", "en", "en-Latn-US", "en-US"}, "zh_Hant"},
        {{"pt-PT", "pt-Latn-PT", "pt", "pt-Latn-BR", "pt-BR"}, "pt_PT"},
    };
    for (const auto& c : cases) {
        const QStringList preferred = texts(c.preferred);
        const auto chosen = LearnerLanguageService::select(preferred).locale();
        EXPECT_EQ(chosen.toString(), QString::fromLatin1(c.chosen)) << preferred.join(QStringLiteral(", ")).toStdString();
        EXPECT_TRUE(LearnerLanguageService::supportedLocales().contains(chosen));
    }
}

TEST(LearnerLanguageServiceTest, EverySupportedLocaleChoosesItself) {
    const auto& supported = LearnerLanguageService::supportedLocales();
    ASSERT_EQ(supported.size(), 31);
    QStringList names;
    for (const LocaleId& locale : supported) {
        names.append(locale.toString());
        // Selection must map a supported locale to itself; pt_PT may not collapse into pt, nor
        // zh_Hant into zh.
        EXPECT_EQ(LearnerLanguageService::select(QList<LocaleId>{locale}).locale(), locale);
    }
    // The joined string fixes the order as well as the members, so adding a language means
    // changing both this list and the count above.
    EXPECT_EQ(names.join(QLatin1Char(' ')),
              QStringLiteral("cs da de el en es fi fr hi hr hu id it ja ko ms nb nl pl pt pt_PT ro ru sk sv th "
                             "tr uk vi zh zh_Hant"));
}

// The outcome depends on the machine running the test, so it is compared with a selection from the
// same system list and not with a fixed language.
TEST(LearnerLanguageServiceTest, FromPlatformChoosesFromWhatQtReports) {
    EXPECT_EQ(LearnerLanguageService::fromPlatform().locale(),
              LearnerLanguageService::select(systemPreferredLocales()).locale());
    EXPECT_TRUE(LearnerLanguageService::supportedLocales().contains(LearnerLanguageService::fromPlatform().locale()));
}

TEST(LearnerLanguageNamesTest, NamesEveryLearnerLanguage) {
    for (const LocaleId& locale : LearnerLanguageService::supportedLocales()) {
        EXPECT_FALSE(LearnerLanguageNames::englishName(locale).isEmpty()) << locale.toString().toStdString();
    }
    EXPECT_EQ(LearnerLanguageNames::englishName(locale("pt")), QStringLiteral("Brazilian Portuguese"));
    EXPECT_EQ(LearnerLanguageNames::englishName(locale("pt-PT")), QStringLiteral("European Portuguese"));
    EXPECT_EQ(LearnerLanguageNames::englishName(locale("nb")), QStringLiteral("Norwegian Bokmål"));
    // The country is ignored once a script is present, so zh_Hant_TW finds the name of zh_Hant.
    EXPECT_EQ(LearnerLanguageNames::englishName(locale("zh-Hant-TW")), QStringLiteral("Traditional Chinese"));
    EXPECT_EQ(LearnerLanguageNames::scriptName(locale("zh-Hant")), QStringLiteral("Traditional Chinese characters"));
    EXPECT_EQ(LearnerLanguageNames::scriptName(locale("ru")), QStringLiteral("the Cyrillic script"));
    EXPECT_EQ(LearnerLanguageNames::scriptName(locale("ja")),
              QStringLiteral("Japanese script (kanji, hiragana and katakana)"));
    // An empty optional means a supported language without a script note; an unsupported locale
    // throws instead, as the next test shows.
    EXPECT_EQ(LearnerLanguageNames::scriptName(locale("pl")), std::nullopt);
}

TEST(LearnerLanguageNamesTest, TagsKeepTheScriptOrElseTheCountry) {
    EXPECT_EQ(LearnerLanguageNames::tagOf(locale("pt-PT")), QStringLiteral("pt_PT"));
    EXPECT_EQ(LearnerLanguageNames::tagOf(locale("zh-Hant-TW")), QStringLiteral("zh_Hant"));
    EXPECT_EQ(LearnerLanguageNames::tagOf(locale("de-AT")), QStringLiteral("de_AT"));
    EXPECT_EQ(LearnerLanguageNames::tagOf(locale("in")), QStringLiteral("id"));
    // Names exist for the selected form only. Selection turns "de-AT" into de and "zh-Hans" into
    // zh, but the name lookups do no such mapping, so callers must select first.
    for (const char* outside : {"de-AT", "he", "zh-Hans"}) {
        // A try block is used because the message is checked as well, for example "No model
        // language name for de_AT". The failure line is reached only when nothing was thrown.
        try {
            LearnerLanguageNames::englishName(locale(outside));
            ADD_FAILURE() << outside << " has a name";
        } catch (const StateError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("No model language name for ") +
                                           LearnerLanguageNames::tagOf(locale(outside)));
        }
        EXPECT_THROW(LearnerLanguageNames::scriptName(locale(outside)), StateError);
    }
}

}  // namespace
}  // namespace quorbel
