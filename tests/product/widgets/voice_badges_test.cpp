// Voice quality badges and the preview label: looks, sizes, the one accessibility node, the
// interface language, and the switch between "Listen" and "Playing".

#include "tests/product/widgets/english_interface.h"

#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/surfaces/r12_surfaces.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/voice/voice_preview_state_label.h"
#include "product/widgets/shared/voice/voice_quality_badge.h"

#include <QAccessible>
#include <QImage>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using argb::c;

using VoiceQualityBadgeTest = EnglishInterfaceTest;
using VoicePreviewStateLabelTest = EnglishInterfaceTest;

// Checks the look as data, without painting anything: premium is filled with a gradient, enhanced
// with a flat colour, and basic has only its outline.
TEST_F(VoiceQualityBadgeTest, LooksByQuality) {
    const ControlLook premium = VoiceQualityBadge::lookFor(VoiceQuality::premium);
    // Gold at rest with its edge only: never the hovered gold, no shadow, no ring.
    EXPECT_EQ(premium.layers.front().gradient->colors.front(), c(0xFFB4873B));
    EXPECT_EQ(premium.layers.front().border->color, c(R12Palette::goldEdge));
    EXPECT_TRUE(premium.layers.front().shadows.empty());
    EXPECT_EQ(premium.label, c(R12Palette::ink));

    const ControlLook enhanced = VoiceQualityBadge::lookFor(VoiceQuality::enhanced);
    EXPECT_EQ(enhanced.layers.front().color, c(0xFFF1EBE0));
    EXPECT_EQ(enhanced.layers.front().border->color, c(0xFFCFC3AD));
    EXPECT_EQ(enhanced.label, c(0xFF38332A));

    const ControlLook basic = VoiceQualityBadge::lookFor(VoiceQuality::basic);
    // Both kinds of fill must be absent, since either one would cover what lies behind the badge.
    EXPECT_FALSE(basic.layers.front().color.has_value());
    EXPECT_FALSE(basic.layers.front().gradient.has_value());
    EXPECT_EQ(basic.layers.front().border->color, c(0xFFA39B8B));
    EXPECT_EQ(basic.label, c(0xFF57524A));
    // Runs over the whole list of qualities, so one that is added to it later must have the fully
    // rounded shape too.
    for (const VoiceQuality quality : allVoiceQualities) {
        EXPECT_EQ(VoiceQualityBadge::lookFor(quality).layers.front().radii, BorderRadii::stadium());
    }
}

TEST_F(VoiceQualityBadgeTest, HeightsAndSideSpacing) {
    // The label is measured in the badge's own text style, so the expected widths follow the font
    // instead of being fixed numbers.
    const qreal label = TextLayout::plain(QStringLiteral("Enhanced"), R12Tokens::badgeLabel()).maxIntrinsicWidth();
    const VoiceQualityBadge hugging(VoiceQuality::enhanced);
    // A 16.5 line (11 × 1.5) with 1 above and below; rounded up to whole pixels.
    EXPECT_DOUBLE_EQ(hugging.designSize().height(), 18.5);
    EXPECT_EQ(hugging.sizeHint().height(), 19);
    EXPECT_NEAR(hugging.designSize().width(), label + 16, 0.01);
    // Despite its name, fixedHeight changes both directions by 2: the height goes from 18.5 to
    // 20.5, which rounds up to 21, and the space at the sides goes from 16 to 18.
    const VoiceQualityBadge fixed(VoiceQuality::enhanced, {.fixedHeight = true});
    EXPECT_DOUBLE_EQ(fixed.designSize().height(), 20.5);
    EXPECT_EQ(fixed.sizeHint().height(), 21);
    EXPECT_NEAR(fixed.designSize().width(), label + 18, 0.01);
}

TEST_F(VoiceQualityBadgeTest, OneNodeReadAsTheSpeechQuality) {
    VoiceQualityBadge badge(VoiceQuality::enhanced, {.elementId = QStringLiteral("voice-change-entry-quality"),
                                                     .semanticsIdentifier = QStringLiteral("voice-change-entry-quality")});
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&badge);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Speech quality: Enhanced"));
    EXPECT_EQ(node->text(QAccessible::Value), QStringLiteral("Enhanced"));
    // The badge has no child nodes, so its label is not read out a second time after the badge's
    // own name.
    EXPECT_EQ(node->childCount(), 0);
    const std::optional<VisualElement> tag = visualElementOf(badge);
    ASSERT_TRUE(tag.has_value());
    EXPECT_EQ(tag->kind, QStringLiteral("badge"));
    EXPECT_EQ(tag->id, QStringLiteral("voice-change-entry-quality"));
    EXPECT_EQ(tag->publicId(), QStringLiteral("voice-change-entry-quality"));

    // The node fetched before the change is asked again, so its name has to come from the badge's
    // present quality and not from a text kept at creation.
    badge.setQuality(VoiceQuality::premium);
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Speech quality: Premium"));
    // Without an elementId the badge stays untagged.
    EXPECT_FALSE(visualElementOf(VoiceQualityBadge(VoiceQuality::basic)).has_value());
}

TEST_F(VoiceQualityBadgeTest, ShowsTheInterfaceLanguagesNames) {
    // The language is installed before the badge is made, so its label is looked up in German from
    // the start.
    AppLocalizations::install(lookupAppLocalizations(LocaleId(QStringLiteral("de"))));
    const VoiceQualityBadge badge(VoiceQuality::enhanced);
    EXPECT_EQ(badge.labelText(), AppLocalizations::of()->voiceQualityName(QStringLiteral("enhanced")));
    // Equality with the localised name would also hold if the lookup fell back to English or
    // returned the bare key, so these two lines rule out both.
    EXPECT_NE(badge.labelText(), QStringLiteral("Enhanced"));
    EXPECT_NE(badge.labelText(), QStringLiteral("enhanced"));
    EXPECT_EQ(badge.accessibleNodeLabel(), AppLocalizations::of()->voiceQualityAccessibility(QStringLiteral("enhanced")));
}

TEST_F(VoiceQualityBadgeTest, ABasicBadgeShowsWhatLiesBehindIt) {
    QWidget ground;
    ground.setAutoFillBackground(true);
    QPalette palette = ground.palette();
    palette.setColor(QPalette::Window, c(R12Palette::deepGreen));
    ground.setPalette(palette);
    ground.resize(200, 60);
    auto* badge = new VoiceQualityBadge(VoiceQuality::basic, {}, &ground);
    // No layout places the badge, so the test gives it a position and its hinted size itself.
    badge->move(20, 20);
    badge->resize(badge->sizeHint());
    // Grabs the parent and not the badge, because only that picture holds the green ground with
    // the badge drawn over it.
    const QImage image = ground.grab().toImage();
    // Inside the outline, left of the label: the green behind it.
    EXPECT_EQ(image.pixelColor(20 + 4, 20 + badge->height() / 2).rgb(), c(R12Palette::deepGreen).rgb());
}

// One of the two signs shows at a time, the circle at rest and the bars while playing, and the
// label's width counts only the one that shows.
TEST_F(VoicePreviewStateLabelTest, SwitchesBetweenListenAndPlaying) {
    VoicePreviewStateLabel label;
    auto* circle = label.findChild<R12SoundCircle*>(QStringLiteral("voice-preview-circle"));
    // findChild would cast by meta-object, which these widgets do not have of their own.
    VoicePreviewIndicator* bars = nullptr;
    // Every child is tried with dynamic_cast, and the first indicator found is kept.
    for (QWidget* child : label.findChildren<QWidget*>()) {
        bars = bars ? bars : dynamic_cast<VoicePreviewIndicator*>(child);
    }
    ASSERT_NE(circle, nullptr);
    ASSERT_NE(bars, nullptr);
    EXPECT_EQ(circle->glyph(), R11Glyph::play);
    EXPECT_EQ(label.text()->text(), QStringLiteral("Listen"));
    // The label is never shown, so isVisible() would be false for both signs. isVisibleTo() asks
    // whether each would appear if the label did.
    EXPECT_TRUE(circle->isVisibleTo(&label));
    EXPECT_FALSE(bars->isVisibleTo(&label));
    const int listening = label.sizeHint().width();
    // The 28 of the circle, a gap of 8 and the text. While playing, the bars' 13 take the place of
    // the 28.
    EXPECT_EQ(listening, 28 + 8 + label.text()->sizeHint().width());

    label.setPlaying(true);
    EXPECT_EQ(label.text()->text(), QStringLiteral("Playing"));
    EXPECT_FALSE(circle->isVisibleTo(&label));
    EXPECT_TRUE(bars->isVisibleTo(&label));
    // The text's hint is read again here, because "Playing" need not be as wide as "Listen".
    EXPECT_EQ(label.sizeHint().width(), 13 + 8 + label.text()->sizeHint().width());
}

TEST_F(VoicePreviewStateLabelTest, TheBarsStandOnTheFootOfTheirBox) {
    VoicePreviewIndicator bars;
    // The pixels read below are fixed positions in a box of 13 x 12, so another size would make
    // them meaningless.
    ASSERT_EQ(bars.sizeHint(), QSize(13, 12));
    const QImage image = bars.grab().toImage();
    // Anything darker than lightness 100 counts as ink, so softened bar edges do not need an exact
    // colour.
    const auto inked = [&image](int x, int y) { return image.pixelColor(x, y).lightness() < 100; };
    // Bar centres at x 1, 6 and 11; heights 6, 12 and 8 from the foot.
    EXPECT_TRUE(inked(1, 8));
    // In a box 12 high, a bar of 6 standing on the foot fills rows 6 to 11: row 8 is inked and row
    // 4 is not. The bar of 8 fills rows 4 to 11, so row 6 is inked and row 2 is not.
    EXPECT_FALSE(inked(1, 4));
    EXPECT_TRUE(inked(6, 1));
    EXPECT_TRUE(inked(11, 6));
    EXPECT_FALSE(inked(11, 2));
    EXPECT_FALSE(inked(4, 8));  // the gap
}

}  // namespace
}  // namespace quorbel
