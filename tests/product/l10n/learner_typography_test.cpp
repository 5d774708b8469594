// The learner typography: faces by language and size, the serif and English choices, the theme's
// starting style, and the one table from design faces to installed faces.

#include "product/l10n/typography/learner_typography.h"
#include "product/l10n/typography/platform_font_faces.h"
#include "product/l10n/typography/product_theme.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

// Keeps the items in the order given, which matters because a fallback list is tried from front to
// back and the comparisons below are order-sensitive.
QStringList list(std::initializer_list<const char*> items) {
    QStringList result;
    for (const char* item : items) {
        result.append(QString::fromUtf8(item));
    }
    return result;
}

// Omitted parts go in as empty strings, so locale("zh") names a language with neither script nor
// country. The tags used here are ASCII, which makes Latin-1 decoding exact.
LocaleId locale(const char* language, const char* script = "", const char* country = "") {
    return LocaleId(QString::fromLatin1(language), QString::fromLatin1(script), QString::fromLatin1(country));
}

TEST(LearnerFontFamiliesTest, ChoosesTheSansFaceByLanguageScriptAndSize) {
    // This list does double duty: it is the expected fallback of the product face, and the loop
    // also compares against it to tell product rows from system-face rows.
    const QStringList product = list({"Onest", ".AppleSystemUIFont"});
    // The sizes probe the switch between the text and display faces: Greek at 19.9 still gets SF
    // Pro Text, while exactly 20 already gets SF Pro Display. Japanese at 14 and 24 keeps one
    // face, so the switch does not apply to it. The Chinese rows show that the script decides: zh
    // with Hant gives PingFang TC with or without a country, but zh with TW alone stays on
    // PingFang SC.
    const struct {
        LocaleId locale;
        qreal size;
        const char* family;
        QStringList fallback;
    } cases[] = {
        {locale("ja"), 14, "Hiragino Sans", list({"Hiragino Kaku Gothic ProN"})},
        {locale("ja"), 24, "Hiragino Sans", list({"Hiragino Kaku Gothic ProN"})},
        {locale("el"), 19.9, "SF Pro Text", list({"Helvetica Neue"})},
        {locale("el"), 20, "SF Pro Display", list({"Helvetica Neue"})},
        {locale("vi"), 31, "SF Pro Display", list({"Helvetica Neue"})},
        {locale("zh", "Hant"), 14, "PingFang TC", {}},
        {locale("zh", "Hant", "TW"), 27, "PingFang TC", {}},
        {locale("zh"), 14, "PingFang SC", {}},
        {locale("zh", "", "TW"), 14, "PingFang SC", {}},
        {locale("ko"), 14, "Apple SD Gothic Neo", {}},
        {locale("th"), 30, "Thonburi", {}},
        {locale("hi"), 12.5, "Kohinoor Devanagari", {}},
        {locale("pl"), 14, "Instrument Sans", product},
        {locale("de"), 40, "Instrument Sans", product},
        {locale("ru"), 14, "Instrument Sans", product},
        {locale("uk"), 24, "Instrument Sans", product},
        {locale("pt", "", "PT"), 14, "Instrument Sans", product},
        {locale("en"), 14, "Instrument Sans", product},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale.toString().toStdString() + " " + std::to_string(c.size));
        EXPECT_EQ(LearnerFontFamilies::sansFamily(c.locale, c.size), QString::fromUtf8(c.family));
        EXPECT_EQ(LearnerFontFamilies::sansFallback(c.locale), c.fallback);
        // The expected flag is derived from the fallback column instead of having a column of its
        // own. For ko the empty list differs from the product list, so true is expected; for pl
        // the lists are equal, so false. A new row must therefore use the product list exactly
        // when its face is the product one.
        EXPECT_EQ(LearnerFontFamilies::usesSystemFace(c.locale), c.fallback != product);
    }
    // With the size left out the choice falls below the switch at 20, so Greek gets the text face.
    EXPECT_EQ(LearnerFontFamilies::sansFamily(locale("el")), QStringLiteral("SF Pro Text"));
}

// The key drops the country and any script other than Hant. That is why zh_Hans_TW shares the key
// zh with plain Chinese, and iw_IL becomes he after the old code is replaced.
TEST(LearnerFontFamiliesTest, KeyReplacesLegacyCodesAndLooksOnlyAtTheTraditionalScript) {
    EXPECT_EQ(LearnerFontFamilies::key(locale("zh", "Hant")), QStringLiteral("zh_Hant"));
    EXPECT_EQ(LearnerFontFamilies::key(locale("zh", "Hans", "TW")), QStringLiteral("zh"));
    EXPECT_EQ(LearnerFontFamilies::key(locale("in")), QStringLiteral("id"));
    EXPECT_EQ(LearnerFontFamilies::key(locale("iw", "", "IL")), QStringLiteral("he"));
}

TEST(R12TypographyTest, SerifAndEnglishFaces) {
    // Both values are picked to expose changes. Size 28 lies above the switch at 20, so a system
    // face must come out in its display cut, and weight 700 differs from the weights that serif()
    // puts in its place.
    TextStyle base;
    base.size = 28;
    base.weight = 700;

    const TextStyle polishSerif = R12Typography(locale("pl")).serif(base);
    EXPECT_EQ(polishSerif.family, QStringLiteral("Instrument Serif"));
    EXPECT_EQ(polishSerif.fallback, list({"Onest", ".AppleSystemUIFont"}));
    // The serif style overrides the weight of the base, 700 becoming 400, but carries its size
    // through unchanged.
    EXPECT_EQ(polishSerif.weight, 400);
    EXPECT_EQ(polishSerif.size, 28);

    const TextStyle koreanSerif = R12Typography(locale("ko")).serif(base);
    EXPECT_EQ(koreanSerif.family, QStringLiteral("Apple SD Gothic Neo"));
    EXPECT_EQ(koreanSerif.fallback, QStringList());
    // Korean has no serif face here, so serif() falls back to the sans family and marks the style
    // with weight 500, neither the 700 of the base nor the 400 used with Instrument Serif.
    EXPECT_EQ(koreanSerif.weight, 500);

    const TextStyle greekSerif = R12Typography(locale("el")).serif(base);
    EXPECT_EQ(greekSerif.family, QStringLiteral("SF Pro Display"));

    // Japanese separates the two paths: sans() follows the learner's language, while english()
    // must give the Instrument faces even though this learner reads in a system face. The second
    // argument of english() asks for the serif.
    const R12Typography japanese(locale("ja"));
    const TextStyle sans = japanese.sans(base);
    EXPECT_EQ(sans.family, QStringLiteral("Hiragino Sans"));
    EXPECT_EQ(sans.weight, 700);
    EXPECT_EQ(japanese.english(base, true).family, QStringLiteral("Instrument Serif"));
    EXPECT_EQ(japanese.english(base).family, QStringLiteral("Instrument Sans"));
    EXPECT_EQ(japanese.english(base).fallback, list({"Onest", ".AppleSystemUIFont"}));
    EXPECT_EQ(japanese.english(base).weight, 700);

    // A style without a size is chosen for 14 points.
    EXPECT_EQ(R12Typography(locale("el")).sans(TextStyle()).family, QStringLiteral("SF Pro Text"));
}

TEST(R12TypographyTest, WithoutAnInstalledThemeItIsThePolishTypography) {
    // The installed theme is shared by the whole process, so it is removed first; otherwise a
    // theme left by another test would answer instead of the Polish default.
    ProductTheme::uninstall();
    EXPECT_EQ(R12Typography::of().locale(), locale("pl"));
}

TEST(ProductThemeTest, StartsEveryTextFromTheLearnerFaceWithLineHeightOnePointFour) {
    const ProductTheme theme = buildProductTheme(locale("zh", "Hant"));
    const TextStyle& style = theme.defaultTextStyle();
    EXPECT_EQ(style.family, QStringLiteral("PingFang TC"));
    EXPECT_EQ(style.fallback, QStringList());
    EXPECT_EQ(style.size, 14);
    // Letter spacing is optional, and an unset value would not equal 0.0. The check therefore
    // requires an explicit zero.
    EXPECT_EQ(style.letterSpacing, 0.0);
    EXPECT_EQ(style.height, 1.4);
    EXPECT_EQ(theme.typography().locale(), locale("zh", "Hant"));
    EXPECT_EQ(themeFontFor(locale("fr")), (ThemeFont{QStringLiteral("Instrument Sans"), list({"Onest", ".AppleSystemUIFont"})}));
}

TEST(PlatformFontFacesTest, MapsTheDesignFacesToInstalledOnesAndEndsWithTheCascade) {
    // Both Hiragino names end up as the single entry Noto Sans CJK JP, and the closing pair Noto
    // Sans and Noto Color Emoji follows, so two design faces become three installed ones.
    EXPECT_EQ(PlatformFontFaces::installedFamilies(list({"Hiragino Sans", "Hiragino Kaku Gothic ProN"})),
              list({"Noto Sans CJK JP", "Noto Sans", "Noto Color Emoji"}));
    // The Instrument Sans and Onest names pass through unchanged. The system face name leaves no
    // entry of its own beyond the closing Noto Sans, which appears once.
    EXPECT_EQ(PlatformFontFaces::installedFamilies(list({"Instrument Sans", "Onest", ".AppleSystemUIFont"})),
              list({"Instrument Sans", "Onest", "Noto Sans", "Noto Color Emoji"}));
    EXPECT_EQ(PlatformFontFaces::installedFamilies(list({"SF Pro Display", "Helvetica Neue"})),
              list({"Noto Sans Display", "Noto Sans", "Noto Color Emoji"}));
    EXPECT_EQ(PlatformFontFaces::installedFamily(QStringLiteral("Thonburi")), QStringLiteral("Noto Sans Thai"));
    EXPECT_EQ(PlatformFontFaces::installedFamily(QStringLiteral("Kohinoor Devanagari")), QStringLiteral("Noto Sans Devanagari"));
    EXPECT_EQ(PlatformFontFaces::installedFamily(QStringLiteral("Apple SD Gothic Neo")), QStringLiteral("Noto Sans CJK KR"));
    EXPECT_EQ(PlatformFontFaces::installedFamily(QStringLiteral("PingFang SC")), QStringLiteral("Noto Sans CJK SC"));
    EXPECT_EQ(PlatformFontFaces::installedFamily(QStringLiteral("PingFang TC")), QStringLiteral("Noto Sans CJK TC"));
    EXPECT_EQ(PlatformFontFaces::installedFamily(QStringLiteral("Instrument Serif")), QStringLiteral("Instrument Serif"));
}

TEST(TextStyleTest, InheritsEveryUnsetFieldFromTheOuterStyle) {
    TextStyle outer;
    outer.family = QStringLiteral("Instrument Sans");
    outer.size = 15;
    outer.weight = 400;
    outer.color = QColor(0xFF1D1A16);
    outer.height = 1.55;
    // Only weight and colour are set on the inner style, so these two must survive
    // inheritingFrom() while family, size and height come from the outer one.
    const TextStyle inner = TextStyle().withWeight(700).withColor(QColor(0xFF9A3413)).inheritingFrom(outer);
    EXPECT_EQ(inner.family, outer.family);
    EXPECT_EQ(inner.size, 15);
    EXPECT_EQ(inner.weight, 700);
    EXPECT_EQ(inner.color, QColor(0xFF9A3413));
    EXPECT_EQ(inner.height, 1.55);
    // A field that neither style sets stays unset after inheriting; it does not turn into zero.
    EXPECT_FALSE(inner.letterSpacing.has_value());
}

}  // namespace
}  // namespace quorbel
