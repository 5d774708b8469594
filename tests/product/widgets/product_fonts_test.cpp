// The bundled product faces register and resolve by weight; the faces that stand in for the
// system faces are installed.

#include "product/l10n/typography/platform_font_faces.h"
#include "product/l10n/typography/product_fonts.h"
#include "product/l10n/typography/text_style.h"

#include <QFontDatabase>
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

}  // namespace
}  // namespace quorbel
