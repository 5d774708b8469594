// Finding the catalogue for a locale: variants by script and country, deprecated codes, the exact
// failure for an unsupported language, and the installed catalogue.

#include "product/l10n/app_localizations_error.h"
#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/generated/app_localizations_en.h"
#include "product/l10n/generated/app_localizations_pt.h"
#include "product/l10n/generated/app_localizations_zh.h"

#include "foundation/errors/errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorbel {
namespace {

// An empty script or country stands for a part that is absent. LocaleId replaces deprecated codes
// itself, so a locale built here from "in" already reads as "id" in the tests below.
LocaleId locale(const char* language, const char* script = "", const char* country = "") {
    return LocaleId(QString::fromUtf8(language), QString::fromUtf8(script), QString::fromUtf8(country));
}

TEST(LookupAppLocalizationsTest, EverySupportedLocaleGivesItsCatalogueInOrder) {
    // The order is part of the expectation: each regional variant stands directly after its base
    // language, pt_PT after pt and zh_Hant after zh.
    const std::vector<std::string> names{"cs", "da", "de", "el", "en", "es", "fi", "fr", "hi", "hr", "hu",
                                         "id", "it", "ja", "ko", "ms", "nb", "nl", "pl", "pt", "pt_PT", "ro",
                                         "ru", "sk", "sv", "th", "tr", "uk", "vi", "zh", "zh_Hant"};
    const std::vector<LocaleId>& supported = AppLocalizations::supportedLocales();
    // This has to stop the test on a mismatch, because the loop uses one index for both lists and
    // would read past the end of a shorter one.
    ASSERT_EQ(supported.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(supported[i].toString().toStdString(), names[i]);
        EXPECT_TRUE(AppLocalizations::isSupported(supported[i]));
        EXPECT_EQ(lookupAppLocalizations(supported[i])->localeName().toStdString(), names[i]);
    }
    // The joined text "pt_PT" would look the same if PT sat in the script field. Comparing with a
    // built LocaleId proves that PT is the country here and, at index 30, that Hant is the script.
    EXPECT_EQ(supported[20], locale("pt", "", "PT"));
    EXPECT_EQ(supported[30], locale("zh", "Hant"));
}

TEST(LookupAppLocalizationsTest, ScriptAndCountryChooseTheVariants) {
    struct Case {
        LocaleId locale;
        const char* localeName;
    };
    // Variants are chosen by exact, case-sensitive parts. Hant wins whatever the country, while TW
    // without it gives plain zh, and so does lowercase "hant". PT selects pt_PT even with a script
    // between, but only for Portuguese: sr with PT is unsupported. Unknown countries fall back to
    // the language, as pt_AO does to pt. An empty name marks a locale that must be refused; iw is
    // among them because it turns into he, which has no catalogue.
    const std::vector<Case> cases{
        {locale("zh", "Hant"), "zh_Hant"},   {locale("zh", "Hant", "TW"), "zh_Hant"}, {locale("zh", "Hant", "CN"), "zh_Hant"},
        {locale("zh", "", "TW"), "zh"},      {locale("zh", "Hans", "HK"), "zh"},      {locale("zh", "hant"), "zh"},
        {locale("pt", "", "PT"), "pt_PT"},   {locale("pt", "Latn", "PT"), "pt_PT"},   {locale("pt", "", "BR"), "pt"},
        {locale("pt", "", "AO"), "pt"},      {locale("pt"), "pt"},                    {locale("pt", "", "pt"), "pt"},
        {locale("in"), "id"},                {locale("in", "", "ID"), "id"},          {locale("mo"), "ro"},
        {locale("en", "", "GB"), "en"},      {locale("en", "Latn", "US"), "en"},      {locale("nb", "", "NO"), "nb"},
        {locale("sr", "", "PT"), ""},        {locale("no"), ""},                      {locale("nn"), ""},
        {locale("EN"), ""},                  {locale("iw"), ""},                      {locale(""), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.toString().toStdString());
        // The empty name selects the failing branch, where isSupported() and the lookup must
        // agree: false from one and an exception from the other.
        if (*c.localeName) {
            EXPECT_TRUE(AppLocalizations::isSupported(c.locale));
            EXPECT_EQ(lookupAppLocalizations(c.locale)->localeName().toStdString(), c.localeName);
        } else {
            EXPECT_FALSE(AppLocalizations::isSupported(c.locale));
            EXPECT_THROW(lookupAppLocalizations(c.locale), UnsupportedLocaleError);
        }
    }
    // The locale name is only a string held by the catalogue, so these checks look at the class of
    // the object as well. The temporary pointer returned by the lookup lives until the end of the
    // full expression, which keeps the raw pointer valid during the cast.
    EXPECT_NE(dynamic_cast<AppLocalizationsZhHant*>(lookupAppLocalizations(locale("zh", "Hant", "HK")).get()), nullptr);
    EXPECT_NE(dynamic_cast<AppLocalizationsPtPt*>(lookupAppLocalizations(locale("pt", "", "PT")).get()), nullptr);
    EXPECT_EQ(dynamic_cast<AppLocalizationsPtPt*>(lookupAppLocalizations(locale("pt", "", "BR")).get()), nullptr);
}

TEST(LookupAppLocalizationsTest, AnUnsupportedLanguageFailsNamingTheLocale) {
    try {
        lookupAppLocalizations(locale("no", "Latn", "NO"));
        FAIL() << "no exception";
    } catch (const UnsupportedLocaleError& error) {
        // The message carries all three parts of the locale, joined by underscores, and the error
        // also keeps the LocaleId itself for callers that need more than text.
        EXPECT_EQ(error.message().toStdString(), "AppLocalizations.delegate failed to load unsupported locale \"no_Latn_NO\".");
        EXPECT_EQ(error.typeName().toStdString(), "UnsupportedLocaleError");
        EXPECT_EQ(error.locale(), locale("no", "Latn", "NO"));
    }
    try {
        // The old code is replaced when the LocaleId is built, before the lookup sees it, so the
        // message names he_IL and not the iw_IL that was asked for.
        lookupAppLocalizations(locale("iw", "", "IL"));
        FAIL() << "no exception";
    } catch (const UnsupportedLocaleError& error) {
        EXPECT_EQ(error.message().toStdString(), "AppLocalizations.delegate failed to load unsupported locale \"he_IL\".");
    }
}

TEST(LookupAppLocalizationsTest, EachLookupMakesANewCatalogue) {
    // Both results are held at the same time, so different addresses really mean two objects; had
    // the first been released, the second could have reused its memory.
    const auto first = lookupAppLocalizations(locale("de"));
    const auto second = lookupAppLocalizations(locale("de"));
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->onboardingMicrophoneStartAction(), second->onboardingMicrophoneStartAction());
}

TEST(LookupAppLocalizationsTest, OfReturnsTheInstalledCatalogueAndFailsWithoutOne) {
    // The installed catalogue is process-wide state. Installing null clears it, which gives this
    // test a known start and, at its end, keeps the English catalogue from leaking into later
    // tests.
    AppLocalizations::install(nullptr);
    EXPECT_THROW(AppLocalizations::of(), StateError);
    std::shared_ptr<const AppLocalizations> french = lookupAppLocalizations(locale("fr"));
    AppLocalizations::install(french);
    // Comparing the pointers shows that of() hands back the very object installed, not an equal
    // catalogue made anew.
    EXPECT_EQ(AppLocalizations::of(), french);
    // A second install replaces the first without clearing it in between.
    AppLocalizations::install(lookupAppLocalizations(locale("en")));
    EXPECT_EQ(AppLocalizations::of()->localeName().toStdString(), "en");
    AppLocalizations::install(nullptr);
}

// A catalogue whose locale ICU cannot serve would show wrong plural forms and plain digits
// everywhere; installing it fails at once, naming the locale, and leaves the installed one in place.
TEST(LookupAppLocalizationsTest, InstallingACatalogueWhoseLocaleIcuCannotServeFails) {
    // A valid catalogue goes in first so that the last check can tell "left in place" from
    // "cleared".
    std::shared_ptr<const AppLocalizations> english = lookupAppLocalizations(locale("en"));
    AppLocalizations::install(english);
    // The catalogue is constructed directly because a lookup would not produce this name. The part
    // after the at sign is an ICU keyword asking for a numbering system, here one that ICU does
    // not have.
    const auto unserved = std::make_shared<AppLocalizationsEn>(QStringLiteral("en@numbers=nodigits"));
    try {
        AppLocalizations::install(unserved);
        // Unlike FAIL, this records the failure without leaving the test, so the check of the
        // installed catalogue and the clean-up below still run.
        ADD_FAILURE() << "installed";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message().toStdString(),
                  "ICU cannot build the number format of the locale en@numbers=nodigits (U_UNSUPPORTED_ERROR): its "
                  "messages would show wrong plural forms or numbers.");
    }
    EXPECT_EQ(AppLocalizations::of(), english);
    AppLocalizations::install(nullptr);
}

// Language and country codes are replaced independently: in_ID becomes id_ID with its country
// untouched, and pt with TP keeps its language while the country becomes TL.
TEST(LocaleIdTest, ReplacesDeprecatedCodesAndJoinsWithUnderscores) {
    EXPECT_EQ(locale("in", "", "ID").toString().toStdString(), "id_ID");
    EXPECT_EQ(locale("iw").languageCode().toStdString(), "he");
    EXPECT_EQ(locale("ji").languageCode().toStdString(), "yi");
    EXPECT_EQ(locale("jw").languageCode().toStdString(), "jv");
    EXPECT_EQ(locale("mo", "", "MD").toString().toStdString(), "ro_MD");
    EXPECT_EQ(locale("pt", "", "TP").countryCode().toStdString(), "TL");
    EXPECT_EQ(locale("de", "", "DD").countryCode().toStdString(), "DE");
    EXPECT_EQ(locale("my", "", "BU").countryCode().toStdString(), "MM");
    EXPECT_EQ(locale("fr", "", "FX").countryCode().toStdString(), "FR");
    EXPECT_EQ(locale("ar", "", "YD").countryCode().toStdString(), "YE");
    EXPECT_EQ(locale("fr", "", "ZR").countryCode().toStdString(), "CD");
    EXPECT_EQ(locale("zh", "Hant", "TW").toString().toStdString(), "zh_Hant_TW");
    EXPECT_EQ(locale("zh", "Hant").toString().toStdString(), "zh_Hant");
    // Replacement is case-sensitive and does not normalize, so uppercase "IN" is kept as it was
    // given.
    EXPECT_EQ(locale("IN").languageCode().toStdString(), "IN");
    EXPECT_EQ(locale("in"), locale("id"));
}

}  // namespace
}  // namespace quorbel
