// Gold and recording recipes, brightening, the shadow painter, and the drawn glyphs: stroke widths
// that scale or stay, repaint rules, the flag's bands.

#include "product/screens/onboarding/onboarding_glyph_painters.h"
#include "product/widgets/shared/glyphs/painters.h"
#include "product/widgets/shared/glyphs/r11_glyph.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/painting/box_shadow_painter.h"
#include "product/widgets/shared/r12_tokens.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>

namespace quorbel {
namespace {

using argb::c;

// Each call switches on a different mix of the four flags, and each block checks the mix as a
// whole. The ring and the border are two ways to draw the edge, so when the ring is asked for the
// border must be absent.
TEST(R12TokensTest, GoldDecorationFlags) {
    const BoxDecoration both = R12Tokens::goldDecoration(true, false, true, true);
    EXPECT_FALSE(both.border.has_value());  // the ring replaces the edge
    // This has to be an ASSERT, because the next two lines index into the list. The order is part
    // of the contract: the drop shadow comes first and the ring last.
    ASSERT_EQ(both.shadows.size(), 2u);
    EXPECT_EQ(both.shadows[0], (BoxShadow{c(0xD9785520), {0, 12}, 24, -12}));
    EXPECT_EQ(both.shadows[1], BoxShadow::ring(c(0xFFA8813C)));

    const BoxDecoration edge = R12Tokens::goldDecoration(true, true, false, false);
    ASSERT_TRUE(edge.border.has_value());
    EXPECT_EQ(edge.border->color, c(0xFFB08840));
    EXPECT_TRUE(edge.shadows.empty());

    const BoxDecoration send = R12Tokens::goldDecoration(false, false, false, false);
    EXPECT_FALSE(send.border.has_value());
    EXPECT_TRUE(send.shadows.empty());
    EXPECT_EQ(send.gradient->colors.front(), c(0xFFB4873B));
    EXPECT_EQ(send.radii, BorderRadii::stadium());

    const BoxDecoration recording = R12Tokens::recordingDecoration();
    EXPECT_EQ(recording.shadows.back(), BoxShadow::ring(c(0xFF7A1510)));
    EXPECT_EQ(recording.gradient->stops, (std::vector<qreal>{0, 0.2, 0.5, 0.8, 1}));
}

TEST(R12TokensTest, BrightenedRaisesLightnessBySixHundredths) {
    // White already has lightness 1, so the raise has to stop there. Comparing rgba() values keeps
    // the test independent of the colour model in which the result is held.
    EXPECT_EQ(R12Tokens::brightened(Qt::white).rgba(), QColor(Qt::white).rgba());
    const QColor gold = c(0xFFB08840);
    // For this gold the lightness is (176 + 64) / 2 / 255 = 0.471, so about 0.531 is expected. The
    // tolerance leaves room for rounding to 8-bit channels, where one step is about 0.004.
    EXPECT_NEAR(R12Tokens::brightened(gold).lightnessF(), gold.lightnessF() + 0.06, 0.005);
    EXPECT_NEAR(R12Tokens::brightened(gold).hslHueF(), gold.hslHueF(), 0.01);
}

// The size is in logical pixels and the image holds size times ratio device pixels. The ratio is
// set before the painter opens, so callers paint in logical coordinates but must multiply by the
// ratio when they read pixels back.
QImage paintInto(QSize size, qreal ratio, const std::function<void(QPainter&)>& paint) {
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // A new QImage has undefined contents, and the alpha checks below need every untouched pixel
    // to be 0.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter);
    return image;
}

TEST(BoxShadowPainterTest, TheStretchedSlicesMatchADirectRender) {
    const BoxShadow shadow{c(0x80503719), {0, 18}, 30, -24};
    const BorderRadii radii{22, 22, 6, 22};
    const QRectF box(60, 40, 420, 160);
    for (const qreal ratio : {1.0, 2.0}) {
        const QImage sliced = paintInto(QSize(560, 300), ratio, [&](QPainter& p) { BoxShadowPainter::paint(p, box, radii, shadow); });
        // The same shadow rendered whole, without slices.
        const QRectF shape = box.translated(shadow.offset).adjusted(24, 24, -24, -24);
        // The spread of -24 has to shrink both the rectangle and the radii. Offset and spread turn
        // the 420 by 160 box at (60, 40) into a 372 by 112 shape at (84, 82).
        const QImage whole = BoxShadowPainter::render(shape.size(), radii.inflated(-24), shadow.blurSigma(), shadow.color, ratio);
        const qreal reach = BoxShadowPainter::blurExtent(shadow.blurSigma());
        int worst = 0;
        for (int y = 0; y < whole.height(); y += 3) {
            for (int x = 0; x < whole.width(); x += 3) {
                // The whole render has a blur margin around the shape, so its pixel (0, 0) lies at
                // the shape's corner minus the reach. Scaling by the ratio and rounding gives the
                // matching device pixel in the sliced image.
                const int sx = static_cast<int>(std::lround((shape.left() - reach) * ratio)) + x;
                const int sy = static_cast<int>(std::lround((shape.top() - reach) * ratio)) + y;
                // The blur margin may extend past the canvas, and those pixels have no counterpart
                // to compare.
                if (sx < 0 || sy < 0 || sx >= sliced.width() || sy >= sliced.height()) {
                    continue;
                }
                worst = std::max(worst, std::abs(qAlpha(sliced.pixel(sx, sy)) - qAlpha(whole.pixel(x, y))));
            }
        }
        // The limit is 6 alpha steps out of 255 at the worst sampled pixel, checked at both ratios
        // because slices are stretched in device pixels.
        EXPECT_LE(worst, 6) << ratio;
    }
}

TEST(BoxShadowPainterTest, ARingIsASolidBandAroundTheBox) {
    const QImage image = paintInto(QSize(100, 60), 1, [](QPainter& p) {
        BoxShadowPainter::paint(p, QRectF(10, 10, 80, 40), BorderRadii::all(4), BoxShadow::ring(c(0xFFE3D9C7)));
    });
    // The box starts at y = 10, so row 9 is the ring. Exact equality demands full cover there,
    // with no antialiased blend.
    EXPECT_EQ(image.pixel(50, 9), 0xFFE3D9C7);  // one pixel outside the top edge
    EXPECT_EQ(qAlpha(image.pixel(50, 7)), 0);   // nothing further out
}

// The widest run of inked pixels across a horizontal or vertical line.
int inkWidth(const QImage& image, int at, bool alongColumn) {
    int best = 0;
    int run = 0;
    const int length = alongColumn ? image.height() : image.width();
    for (int i = 0; i < length; ++i) {
        const QRgb pixel = alongColumn ? image.pixel(at, i) : image.pixel(i, at);
        // A pixel counts as ink from about half cover, so soft antialiased edges add at most a
        // pixel or so. A gap resets the run, which keeps separate strokes from being added
        // together.
        run = qAlpha(pixel) > 127 ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

TEST(GlyphPainterTest, StrokesScaleWithTheGlyphAndTheInfoDotShows) {
    // chevronUp at 48: a stroke of 2 grid units is 4 px; at 96 it is 8 px.
    for (const int size : {48, 96}) {
        const QImage image = paintInto(QSize(size, size), 1, [size](QPainter& p) {
            GlyphPainter{R11Glyph::info, Qt::black, 2}.paint(p, QRectF(0, 0, size, size));
        });
        // Row 14 of the 24-unit grid is pixel row 28 at size 48 and row 56 at size 96. The
        // expected stroke widths there are 4 and 8 px, give or take a pixel for edge cover.
        const int stem = inkWidth(image, size * 14 / 24, false);
        EXPECT_NEAR(stem, 2.0 * size / 24, 1.01) << size;
        // The dot at (12, 8): a round cap of the 0.01-long line.
        EXPECT_GT(qAlpha(image.pixel(size / 2, size * 8 / 24)), 200) << size;
    }
    const GlyphPainter a{R11Glyph::mic, Qt::black, 2};
    EXPECT_FALSE(a.shouldRepaint(a));
    // The extra parentheses are needed because the preprocessor would otherwise split the macro
    // argument at the commas inside the braces. Each of these two lines changes one field, so
    // colour and stroke width must each trigger a repaint by themselves.
    EXPECT_TRUE((GlyphPainter{R11Glyph::mic, Qt::red, 2}.shouldRepaint(a)));
    EXPECT_TRUE((GlyphPainter{R11Glyph::mic, Qt::black, 2.5}.shouldRepaint(a)));
}

TEST(FlagPainterTest, TheUkRedDiagonalsLieOnTheirWhiteBands) {
    const QImage image = paintInto(QSize(240, 160), 1, [](QPainter& p) { FlagPainter{EnglishDialect::uk}.paint(p, QRectF(0, 0, 240, 160)); });
    // On the diagonal from (0,0) to (240,160): red at its centre line, white just beside it.
    const QColor centre = image.pixelColor(60, 40);
    EXPECT_GT(centre.red(), 180);
    // White would also pass the red check above, so the low green value is what tells red from
    // white.
    EXPECT_LT(centre.green(), 60);
    // Nine pixels straight down is about 7.5 px from the diagonal when measured at right angles to
    // it.
    const QColor beside = image.pixelColor(60, 40 + 9);
    EXPECT_GT(beside.green(), 200);
    EXPECT_FALSE(FlagPainter{EnglishDialect::uk}.shouldRepaint(FlagPainter{EnglishDialect::uk}));
    EXPECT_TRUE(FlagPainter{EnglishDialect::us}.shouldRepaint(FlagPainter{EnglishDialect::uk}));
}

TEST(OnboardingGlyphPaintersTest, FixedAndScalingStrokeWidths) {
    // The warning outline stays 2 px; its mark is 2 units wide.
    for (const int size : {26, 52}) {
        const QImage image = paintInto(QSize(size, size), 1, [size](QPainter& p) { WarningTrianglePainter().paint(p, QRectF(0, 0, size, size)); });
        // The mark scales with the glyph: 2 * 26 / 24 is about 2.2 px, and 2 * 52 / 24 is about
        // 4.3 px.
        const int mark = inkWidth(image, size * 12 / 24, false);
        EXPECT_NEAR(mark, 2.0 * size / 24, 1.01) << size;
        // The bottom edge of the outline, read down a column through the middle.
        int bottomRun = 0;
        for (int y = size - 1; y > size / 2; --y) {
            // The scan climbs from the bottom at x = 8 or x = 17. Blank pixels below the outline
            // are passed over while the run is 0, and the first blank after ink ends the count, so
            // ink higher up is not added.
            if (qAlpha(image.pixel(size / 3, y)) > 127) {
                ++bottomRun;
            } else if (bottomRun > 0) {
                break;
            }
        }
        // The same 2 px is expected at both sizes, unlike the mark, which doubles.
        EXPECT_NEAR(bottomRun, 2, 1) << size;
    }
    const MicStatusGlyphPainter ok{MicStatusGlyphKind::ok, MicStatusGlyphPainter::colorFor(MicStatusGlyphKind::ok)};
    EXPECT_EQ(ok.color, c(0xFF2F6B45));
    EXPECT_EQ(MicStatusGlyphPainter::colorFor(MicStatusGlyphKind::none), c(0xFF9A3413));
    // The colour is kept equal here, so the change of kind alone has to cause the repaint.
    EXPECT_TRUE((MicStatusGlyphPainter{MicStatusGlyphKind::low, ok.color}.shouldRepaint(ok)));
    EXPECT_FALSE(ok.shouldRepaint(ok));
    EXPECT_TRUE((VoiceGlyphPainter{false, true}.shouldRepaint(VoiceGlyphPainter{false, false})));
    EXPECT_FALSE((VoiceGlyphPainter{true, false}.shouldRepaint(VoiceGlyphPainter{true, false})));
}

TEST(OnboardingGlyphPaintersTest, TheDashedBorderStartsAtTheOutlineStartAndRepeatsEveryEightPixels) {
    const QImage image = paintInto(QSize(200, 52), 1, [](QPainter& p) { DashedBorderPainter().paint(p, QRectF(0, 0, 200, 52)); });
    // Along the top edge (y = 0.75 inset, inside the 1.5 px stroke), the straight part after the
    // 12 px corner: dashes of 4 and gaps of 4.
    int transitions = 0;
    bool inked = qAlpha(image.pixel(30, 1)) > 127;
    // The scan stays on the straight top edge, between the corners at either end.
    for (int x = 31; x < 150; ++x) {
        const bool now = qAlpha(image.pixel(x, 1)) > 127;
        transitions += now != inked ? 1 : 0;
        inked = now;
    }
    // Every 8 px period has two changes, one into the dash and one out of it, so 120 px give about
    // 30. The slack of 2 covers where the scan happens to enter and leave the pattern.
    EXPECT_NEAR(transitions, 120 / 4, 2);
}

}  // namespace
}  // namespace quorbel
