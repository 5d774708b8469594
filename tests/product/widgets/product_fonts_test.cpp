// The bundled product faces register and resolve by weight; the faces that stand in for the
// system faces are installed.

#include "product/l10n/typography/learner_typography.h"
#include "product/l10n/typography/platform_font_faces.h"
#include "product/l10n/typography/product_fonts.h"
#include "product/l10n/typography/text_style.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QFontInfo>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

TEST(ProductFontsTest, EveryBundledWeightResolvesToItsOwnFace) {
    const struct {
        const char* family;
        int weight;
        const char* style;
    } cases[] = {
        {"Instrument Sans", 400, "Regular"}, {"Instrument Sans", 500, "Medium"}, {"Instrument Sans", 600, "SemiBold"},
        {"Instrument Sans", 700, "Bold"},    {"Instrument Serif", 400, "Regular"}, {"Onest", 400, "Regular"},
        {"Onest", 500, "Medium"},            {"Onest", 600, "SemiBold"},         {"Onest", 700, "Bold"},
    };
    for (const auto& c : cases) {
        const QFont font = TextStyle().withFamily(QString::fromLatin1(c.family), {}).withWeight(c.weight).font();
        const QFontInfo info(font);
        EXPECT_EQ(info.family(), QString::fromLatin1(c.family)) << c.family << " " << c.weight;
        EXPECT_EQ(info.styleName(), QString::fromLatin1(c.style)) << c.family << " " << c.weight;
    }
}

TEST(ProductFontsTest, SizesComeOutInExactLogicalPixels) {
    for (const qreal size : {11.0, 12.5, 14.5, 27.0}) {
        const QFont font = TextStyle().withFamily(QStringLiteral("Instrument Sans"), {}).withSize(size).font();
        EXPECT_NEAR(QFontInfo(font).pixelSize(), size, 0.5) << size;
        EXPECT_NEAR(font.pointSizeF() * QFontInfo(font).pixelSize() / font.pointSizeF(), size, 0.5);
    }
}

TEST(ProductFontsTest, TheStandInFacesOfTheSystemFacesAreInstalled) {
    const QStringList families = QFontDatabase::families();
    for (const QString& family : PlatformFontFaces::requiredInstalledFamilies()) {
        EXPECT_TRUE(families.contains(family)) << family.toStdString() << " (scripts/setup installs it)";
    }
}

TEST(ProductFontsTest, TheStandInFacesHaveTheWeightsTheInterfaceSetsThemIn) {
    // 400 for text, 500 for the serif titles of these languages, 600 for pill and back labels, 700
    // for buttons; text below 20 points and display from 20 for the Latin-script system face.
    const struct {
        const char* language;
        const char* script;
        qreal size;
        int weight;
        const char* family;
        const char* style;
    } cases[] = {
        {"el", "", 14, 400, "Noto Sans", "Regular"},
        {"el", "", 14, 500, "Noto Sans", "Medium"},
        {"vi", "", 12.5, 600, "Noto Sans", "SemiBold"},
        {"vi", "", 14.5, 700, "Noto Sans", "Bold"},
        {"el", "", 28, 500, "Noto Sans Display", "Medium"},
        {"el", "", 28, 600, "Noto Sans Display", "SemiBold"},
        {"th", "", 14, 500, "Noto Sans Thai", "Medium"},
        {"th", "", 12.5, 600, "Noto Sans Thai", "SemiBold"},
        {"hi", "", 14, 500, "Noto Sans Devanagari", "Medium"},
        {"hi", "", 12.5, 600, "Noto Sans Devanagari", "SemiBold"},
        {"ja", "", 24, 500, "Noto Sans CJK JP", "Medium"},
        {"zh", "", 24, 500, "Noto Sans CJK SC", "Medium"},
        {"zh", "Hant", 24, 500, "Noto Sans CJK TC", "Medium"},
        {"ko", "", 24, 500, "Noto Sans CJK KR", "Medium"},
        {"ko", "", 14.5, 700, "Noto Sans CJK KR", "Bold"},
    };
    for (const auto& c : cases) {
        const LocaleId locale(QString::fromLatin1(c.language), QString::fromLatin1(c.script));
        const QFont font = R12Typography(locale).sans(TextStyle().withSize(c.size).withWeight(c.weight)).font();
        const QFontInfo info(font);
        const std::string label = std::string(c.language) + " " + c.script + " " + std::to_string(c.weight);
        EXPECT_EQ(info.family(), QString::fromLatin1(c.family)) << label;
        EXPECT_EQ(info.styleName(), QString::fromLatin1(c.style)) << label << " (scripts/setup installs it)";
    }
}

// Fonts are remembered by style: each field that decides a font still gives its own, and a change
// of the application font reaches fonts made afterwards.
TEST(TextStyleTest, FontsAreRememberedPerStyleAndFollowTheApplicationFont) {
    const TextStyle base = TextStyle().withFamily(QStringLiteral("Onest"), {QStringLiteral(".AppleSystemUIFont")}).withSize(15);
    const QFont font = base.font();
    EXPECT_EQ(base.font(), font);
    const struct {
        TextStyle style;
        const char* change;
    } variants[] = {
        {base.withFamily(QStringLiteral("Instrument Sans"), {QStringLiteral("Onest")}), "family"},
        {base.withFamily(QStringLiteral("Onest"), {QStringLiteral("Instrument Serif")}), "fallback"},
        {base.withSize(15.5), "size"},
        {base.withWeight(700), "weight"},
        {base.withLetterSpacing(0.5), "letter spacing"},
        {base.withUnderline(), "underline"},
    };
    for (const auto& [style, change] : variants) {
        EXPECT_NE(style.font(), font) << change;
        EXPECT_EQ(style.font(), style.font()) << change;
    }
    // Colour, line height and shadows do not make another font.
    EXPECT_EQ(base.withColor(Qt::red).withHeight(2).withShadows({TextShadow{Qt::black, QPointF(1, 1), 2}}).font(), font);

    const QFont application = QGuiApplication::font();
    QFont italic = application;
    italic.setItalic(true);
    QGuiApplication::setFont(italic);
    EXPECT_TRUE(base.font().italic());
    QGuiApplication::setFont(application);
    EXPECT_FALSE(base.font().italic());
    EXPECT_EQ(base.font(), font);
}

}  // namespace
}  // namespace quorbel
