// Text laid out off-screen at a width: line boxes, wrapping, the line limit with its ellipsis,
// scaling down to fit, struts, and painting.

#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/text/text_layout.h"

#include <QRawFont>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace quorbel {
namespace {

// Lays text out without a window and checks the measured lines, the cut at the line limit, the
// scaling, the struts, the choice of fallback fonts and the painted pixels. A TextLayout is built
// from a plain text or from spans with options, and layout() must run at a width, or unbounded,
// before its results are read; the same object may be laid out again. The Text widget tests build
// on this for the size hint and the height for a width. Many expected numbers follow from font
// size times line height, but the line counts depend on the fonts themselves.
TextStyle sans(qreal size, qreal height, int weight = 400) {
    return TextStyle()
        .withFamily(QStringLiteral("Instrument Sans"), {QStringLiteral("Onest"), QStringLiteral(".AppleSystemUIFont")})
        .withSize(size)
        .withHeight(height)
        .withWeight(weight);
}

// Shared by many tests. The exact line counts below hold for these words in this font, so a change
// to the text changes them.
const QString sentence = QStringLiteral("Each one leads the conversation in their own way - pick the one you feel most comfortable with.");

TEST(TextLayoutTest, LineBoxesAreSizeTimesLineHeightWithEvenLeading) {
    TextLayout layout = TextLayout::plain(sentence, sans(14, 1.4));
    layout.layout(200);
    // With several lines the tops are checked beyond the first one, which sits at 0 whatever the
    // line height is.
    ASSERT_GE(layout.lineCount(), 3);
    EXPECT_DOUBLE_EQ(layout.size().height(), layout.lineCount() * 14 * 1.4);
    const std::vector<TextLayout::LineMetrics> lines = layout.lineMetrics();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The tops are 0, 19.6, 39.2 and so on, 19.6 being 14 x 1.4; no extra space is put between
        // the lines.
        EXPECT_DOUBLE_EQ(lines[i].top, static_cast<qreal>(i) * 19.6);
        EXPECT_DOUBLE_EQ(lines[i].height, 19.6);
        EXPECT_LE(lines[i].width, 200);
    }
    // The glyph box sits in the middle of the line box: the same space above the ascent as below
    // the descent.
    const QFontMetricsF metrics(sans(14, 1.4).font());
    // The baseline is measured from the top of the layout, so taking off the ascent gives the top
    // of the glyphs, and the line's own top is subtracted to leave the space above them.
    const qreal above = lines[0].baseline - metrics.ascent() - lines[0].top;
    const qreal below = lines[0].top + lines[0].height - (lines[0].baseline + metrics.descent());
    EXPECT_NEAR(above, below, 1e-9);
}

TEST(TextLayoutTest, LineCountsAtWidths) {
    const struct {
        qreal width;
        int lines;
    } cases[] = {{2000, 1}, {400, 2}, {200, 4}, {120, 6}};
    for (const auto& c : cases) {
        TextLayout layout = TextLayout::plain(sentence, sans(14, 1.4));
        layout.layout(c.width);
        EXPECT_EQ(layout.lineCount(), c.lines) << c.width;
        EXPECT_LE(layout.size().width(), c.width);
        // No line limit is set here, so even six lines do not count as too many.
        EXPECT_FALSE(layout.didExceedMaxLines());
    }
    TextLayout unbounded = TextLayout::plain(sentence, sans(14, 1.4));
    // Without a width nothing forces a wrap, so the text takes its full natural width on one line.
    unbounded.layout();
    EXPECT_EQ(unbounded.lineCount(), 1);
    EXPECT_DOUBLE_EQ(unbounded.size().width(), unbounded.maxIntrinsicWidth());
}

TEST(TextLayoutTest, HardLineBreaksStartNewLines) {
    TextLayout layout = TextLayout::plain(QStringLiteral("Learn a language just\nby talking"), sans(28, 1.4));
    // Laid out unbounded, so the second line can come from the newline alone.
    layout.layout();
    EXPECT_EQ(layout.lineCount(), 2);
}

TEST(TextLayoutTest, TheLineLimitEndsTheLastLineInAnEllipsis) {
    TextLayoutOptions options;
    options.maxLines = 2;
    options.overflow = TextOverflow::ellipsis;
    TextLayout layout = TextLayout::plain(sentence, sans(13.5, 1.5), options);
    layout.layout(200);
    EXPECT_EQ(layout.lineCount(), 2);
    EXPECT_TRUE(layout.didExceedMaxLines());
    EXPECT_TRUE(layout.displayedText().endsWith(QChar(0x2026)));
    // The space before the cut is dropped, so the ellipsis directly follows a word or a part of
    // one.
    EXPECT_FALSE(layout.displayedText().endsWith(QStringLiteral(" \u2026")));
    EXPECT_LE(layout.lineMetrics().back().width, 200);
    EXPECT_DOUBLE_EQ(layout.size().height(), 2 * 13.5 * 1.5);
    // Taking off the ellipsis must leave an unchanged beginning of the sentence.
    EXPECT_TRUE(sentence.startsWith(layout.displayedText().chopped(1)));

    // One line without wrapping: cut at the width.
    TextLayoutOptions oneLine;
    // No maxLines is set: with wrapping off, the ellipsis alone keeps the text to one line.
    oneLine.softWrap = false;
    oneLine.overflow = TextOverflow::ellipsis;
    TextLayout name = TextLayout::plain(QStringLiteral("Milly of Tamberlee and a much longer name"), sans(15, 1.4, 700), oneLine);
    name.layout(120);
    EXPECT_EQ(name.lineCount(), 1);
    EXPECT_TRUE(name.displayedText().endsWith(QChar(0x2026)));
    EXPECT_LE(name.size().width(), 120);

    // The cut does not depend on the alignment, and the ellipsis follows as much of the cut line
    // as fits, inside the word that wrapped if need be.
    for (const TextAlign align : {TextAlign::center, TextAlign::end, TextAlign::justify}) {
        TextLayoutOptions aligned = options;
        aligned.align = align;
        TextLayout other = TextLayout::plain(sentence, sans(13.5, 1.5), aligned);
        other.layout(200);
        EXPECT_EQ(other.displayedText(), layout.displayedText()) << static_cast<int>(align);
    }
    TextLayoutOptions firstLineOnly;
    firstLineOnly.maxLines = 1;
    firstLineOnly.overflow = TextOverflow::ellipsis;
    const QString cutInside = QStringLiteral("Hello wonderful extraor\u2026");
    // The room is measured from the cut text itself, so the test does not depend on a fixed width.
    // The extra 0.5 keeps rounding from pushing the last letter out.
    const qreal room = TextLayout::plain(cutInside, sans(13.5, 1.5)).maxIntrinsicWidth() + 0.5;
    TextLayout inWord = TextLayout::plain(QStringLiteral("Hello wonderful extraordinary world"), sans(13.5, 1.5), firstLineOnly);
    inWord.layout(room);
    // Within a glyph's kerning of the measured room.
    EXPECT_TRUE(inWord.displayedText().startsWith(QStringLiteral("Hello wonderful extra"))) << inWord.displayedText().toStdString();
    EXPECT_TRUE(inWord.displayedText().endsWith(QChar(0x2026)));
    EXPECT_LE(inWord.size().width(), room);

    // A paragraph break after the cut stays out of the cut line.
    TextLayout paragraphs = TextLayout::plain(sentence + QStringLiteral("\nSecond paragraph"), sans(13.5, 1.5), firstLineOnly);
    paragraphs.layout(200);
    EXPECT_EQ(paragraphs.lineCount(), 1);
    EXPECT_TRUE(sentence.startsWith(paragraphs.displayedText().chopped(1))) << paragraphs.displayedText().toStdString();
    TextLayout shortFirst = TextLayout::plain(QStringLiteral("Hello\nSecond paragraph"), sans(13.5, 1.5), firstLineOnly);
    shortFirst.layout(200);
    // "Hello" itself fits into 200. The ellipsis is there because the second paragraph was left
    // out.
    EXPECT_EQ(shortFirst.displayedText(), QStringLiteral("Hello\u2026"));

    // Text that fits keeps its ending.
    TextLayout fits = TextLayout::plain(QStringLiteral("Inventor"), sans(12.5, 1.4), options);
    // The same options that cut the sentence above leave this short text alone.
    fits.layout(200);
    EXPECT_EQ(fits.displayedText(), QStringLiteral("Inventor"));
    EXPECT_FALSE(fits.didExceedMaxLines());

    // Without an ellipsis the limit clips the lines after it.
    TextLayoutOptions clip;
    clip.maxLines = 2;
    TextLayout clipped = TextLayout::plain(sentence, sans(13.5, 1.5), clip);
    clipped.layout(200);
    EXPECT_EQ(clipped.lineCount(), 2);
    // The limit is reported as exceeded whether or not an ellipsis marks the cut.
    EXPECT_TRUE(clipped.didExceedMaxLines());
    EXPECT_FALSE(clipped.displayedText().contains(QChar(0x2026)));
}

TEST(TextLayoutTest, ScalesDownToFitButNeverUp) {
    TextLayoutOptions fit;
    fit.scaleDownToFit = true;
    TextLayout wide = TextLayout::plain(QStringLiteral("Speech recognition - English US"), sans(14.5, 1.4, 700), fit);
    // The natural size is measured first, and the widths below are derived from it, so the scales
    // hold whatever the font measures.
    wide.layout();
    const QSizeF natural = wide.size();
    wide.layout(natural.width() / 2);
    // Width and height shrink by the same factor, and the text stays on one line and does not
    // wrap.
    EXPECT_NEAR(wide.scale(), 0.5, 1e-9);
    EXPECT_NEAR(wide.size().width(), natural.width() / 2, 1e-9);
    EXPECT_NEAR(wide.size().height(), natural.height() / 2, 1e-9);
    EXPECT_EQ(wide.lineCount(), 1);

    // A fixed line height scales the text down to it too.
    wide.layout(natural.width(), 18.9 / 2);
    // The natural height is 14.5 x 1.4 = 20.3 and the width is not in the way, so the height of
    // 9.45 decides the scale, at about 0.47.
    EXPECT_NEAR(wide.size().height(), 18.9 / 2, 1e-9);

    // The same layout was scaled down just before, so this also shows that an earlier scale does
    // not stick.
    wide.layout(natural.width() * 3);
    EXPECT_DOUBLE_EQ(wide.scale(), 1.0);
    EXPECT_EQ(wide.size(), natural);
}

TEST(TextLayoutTest, AStrutSetsTheMinimumOrForcedLineBox) {
    TextLayoutOptions forced;
    forced.strut = StrutStyle{15, 1.55, true};
    TextLayout layout = TextLayout::plain(QStringLiteral("Hello"), sans(15, 1.4), forced);
    layout.layout(300);
    // The forced strut gives 23.25 in place of the text's own 15 x 1.4 = 21.
    EXPECT_DOUBLE_EQ(layout.size().height(), 15 * 1.55);

    TextLayoutOptions minimum;
    minimum.strut = StrutStyle{14, 1.4, false};
    // The text's own line would be just 10 high, so the strut's 19.6 decides the height.
    TextLayout small = TextLayout::plain(QStringLiteral("←"), sans(10, 1.0), minimum);
    small.layout(300);
    EXPECT_DOUBLE_EQ(small.size().height(), 14 * 1.4);
}

TEST(TextLayoutTest, SpansInheritAndTheTallestSpanSetsTheLine) {
    // The style given last applies to the whole list, and the inner spans state just what they
    // change. " BIG" sets its size and inherits the line height of 1.5.
    TextSpan span = TextSpan::of({TextSpan::plain(QStringLiteral("Beginner"), TextStyle().withWeight(700)),
                                  TextSpan::plain(QStringLiteral(" - short sentences"), TextStyle()),
                                  TextSpan::plain(QStringLiteral(" BIG"), TextStyle().withSize(20))},
                                 sans(14, 1.5));
    TextLayout layout(span);
    layout.layout();
    EXPECT_EQ(layout.lineCount(), 1);
    // The tallest span needs 20 x 1.5 = 30, while the others would need 21.
    EXPECT_DOUBLE_EQ(layout.size().height(), 20 * 1.5);
    EXPECT_EQ(layout.displayedText(), QStringLiteral("Beginner - short sentences BIG"));
}

TEST(TextLayoutTest, PaintsInkWithinItsBox) {
    TextLayout layout = TextLayout::plain(QStringLiteral("Quorbel"), sans(20, 1.4).withColor(QColor(0xFF9A3413)));
    layout.layout();
    for (const qreal ratio : {1.0, 2.0}) {
        // The image is counted in device pixels, so the size is multiplied by the ratio. The 4
        // extra pixels leave room at the right and bottom edges.
        QImage image((layout.size() * ratio).toSize() + QSize(4, 4), QImage::Format_ARGB32_Premultiplied);
        // Once the ratio is set, the painter works in logical units, so the same paint call covers
        // twice the pixels each way at ratio 2.
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        {
            // The painter lives in a block of its own so that it has ended before the pixels are
            // read.
            QPainter painter(&image);
            layout.paint(painter, QPointF(0, 0));
        }
        int inked = 0;
        bool rustSeen = false;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel != Qt::white) {
                    ++inked;
                }
                // Edge pixels are blended with the white ground, so at least one pixel must come
                // within 12 of the text colour in all three channels.
                rustSeen = rustSeen || (std::abs(pixel.red() - 0x9A) < 12 && std::abs(pixel.green() - 0x34) < 12 &&
                                        std::abs(pixel.blue() - 0x13) < 12);
            }
        }
        // Ink grows with the area, so the bound is 50 at ratio 1 and 200 at ratio 2.
        EXPECT_GT(inked, 50 * ratio * ratio) << ratio;
        EXPECT_TRUE(rustSeen) << ratio;
    }
}

// Paints the layout on a white canvas and returns the image, so that two layouts can be compared
// pixel by pixel. The offset of 2 keeps ink that reaches past the left or top edge on the canvas.
QImage paintedAt(const TextLayout& layout, const QSize& size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    layout.paint(painter, QPointF(2, 2));
    return image;
}

// One layout asked for width after width (as a widget is) keeps its glyphs and breaks its lines
// again: every answer, the cut with its ellipsis and the paint match a layout made for that width.
TEST(TextLayoutTest, ALayoutLaidOutAgainMatchesAFreshOne) {
    // The underline is set on the whole list and inherited by both spans, while the colour and the
    // weight belong to the second one alone.
    const TextSpan styled = TextSpan::of({TextSpan::plain(QStringLiteral("Pick a tutor: ")),
                                          TextSpan::plain(sentence, TextStyle().withColor(QColor(0xFF9A3413)).withWeight(600))},
                                         sans(14, 1.4).withUnderline());
    const struct {
        TextSpan span;
        TextLayoutOptions options;
    } cases[] = {
        {TextSpan::plain(sentence, sans(14, 1.4)), {}},
        {TextSpan::plain(sentence, sans(14, 1.4)), {.overflow = TextOverflow::ellipsis, .maxLines = 2}},
        {TextSpan::plain(sentence, sans(14, 1.4)), {.align = TextAlign::justify, .overflow = TextOverflow::ellipsis, .maxLines = 3}},
        {styled, {.align = TextAlign::center, .overflow = TextOverflow::ellipsis, .maxLines = 2}},
    };
    // The order matters: the widths go down, up and back to unbounded, and 240, 160 and unbounded
    // come twice, so anything left over from a wider or a narrower pass would show.
    const qreal widths[] = {TextLayout::unbounded, 90, 240, 160, 240, TextLayout::unbounded, 160};
    for (const auto& [span, options] : cases) {
        // This layout is kept through all the widths, while its partner is built anew for each
        // one.
        TextLayout reused(span, options);
        for (const qreal width : widths) {
            reused.layout(width);
            TextLayout fresh(span, options);
            fresh.layout(width);
            const std::string where = std::to_string(static_cast<int>(options.align)) + " " + reused.displayedText().toStdString() + " | " +
                                      fresh.displayedText().toStdString() + " at " + std::to_string(width);
            EXPECT_EQ(reused.displayedText(), fresh.displayedText()) << where;
            EXPECT_EQ(reused.size(), fresh.size()) << where;
            EXPECT_EQ(reused.didExceedMaxLines(), fresh.didExceedMaxLines()) << where;
            // Stops here if the counts differ, since the loop below indexes both sets of lines
            // with one count.
            ASSERT_EQ(reused.lineCount(), fresh.lineCount()) << where;
            for (int i = 0; i < reused.lineCount(); ++i) {
                EXPECT_EQ(reused.lineMetrics()[i].textStart, fresh.lineMetrics()[i].textStart) << where;
                EXPECT_DOUBLE_EQ(reused.lineMetrics()[i].width, fresh.lineMetrics()[i].width) << where;
            }
            // An unbounded width need not be finite and could not be turned into an int, so 900
            // stands in for it. The 4 added matches the paint offset of 2 on both sides. Paint
            // beyond the canvas is not compared.
            const QSize canvas(static_cast<int>(std::isfinite(width) ? width : 900) + 4, 100);
            EXPECT_EQ(paintedAt(reused, canvas), paintedAt(fresh, canvas)) << where;
        }
    }
}

TEST(TextTest, HeightForWidthFollowsTheLayout) {
    Text text(sentence, sans(14, 1.4));
    EXPECT_TRUE(text.hasHeightForWidth());
    // Four lines make 78.4, which is rounded up to 79 so that the last line is not clipped; one
    // line of 19.6 becomes 20.
    EXPECT_EQ(text.heightForWidth(200), static_cast<int>(std::ceil(4 * 19.6)));
    EXPECT_EQ(text.heightForWidth(2000), static_cast<int>(std::ceil(19.6)));
    EXPECT_EQ(text.accessibleName(), sentence);
    text.setSemanticsLabel(QStringLiteral("read this instead"));
    // A semantics label takes the place of the text in the accessible name.
    EXPECT_EQ(text.accessibleName(), QStringLiteral("read this instead"));
}

// The natural size is kept while the layout is asked for other widths, and is measured again when
// the text, its style or its options change.
TEST(TextTest, SizeHintStaysNaturalAcrossWidthsAndFollowsChanges) {
    Text text(QStringLiteral("Hello"), sans(14, 1.4), TextLayoutOptions{.overflow = TextOverflow::ellipsis, .maxLines = 1});
    const QSize hello = text.sizeHint();
    // The width of 20 lays the text out again between two reads of the size hint. The limit of one
    // line keeps the height at one line, however narrow it gets.
    EXPECT_EQ(text.heightForWidth(20), static_cast<int>(std::ceil(19.6)));
    EXPECT_EQ(text.sizeHint(), hello);
    EXPECT_EQ(hello.height(), static_cast<int>(std::ceil(19.6)));

    text.setData(sentence);
    const QSize longer = text.sizeHint();
    EXPECT_GT(longer.width(), 3 * hello.width());
    TextLayout natural = TextLayout::plain(sentence, sans(14, 1.4));
    natural.layout();
    // The hint is the natural width rounded up to whole pixels, the same as an unbounded layout
    // gives.
    EXPECT_EQ(longer.width(), static_cast<int>(std::ceil(natural.size().width())));
    text.setStyle(sans(20, 1.4));
    EXPECT_GT(text.sizeHint().width(), longer.width());
    // 20 x 1.4 is exactly 28, so nothing is rounded here.
    EXPECT_EQ(text.sizeHint().height(), 28);
    text.setOptions(TextLayoutOptions{.maxLines = 1});
    text.resize(200, text.heightForWidth(200));
    // The new options replace the old ones whole, so the ellipsis is gone: at 200 the text still
    // reads in full, though it is limited to one line.
    EXPECT_EQ(text.currentLayout().displayedText(), sentence);
    // The hint stays natural although the widget itself is now 200 wide.
    EXPECT_GT(text.sizeHint().width(), 200);
}

// A text in a script the first family lacks is set wholly in the fallback that has it: the comma
// and the Latin name of a Russian title stay in the face of its Cyrillic letters.
TEST(TextLayoutTest, AScriptTheFirstFamilyLacksSetsTheWholeRunInTheFallback) {
    const TextStyle serif = TextStyle()
                                .withFamily(QStringLiteral("Instrument Serif"), {QStringLiteral("Onest"), QStringLiteral(".AppleSystemUIFont")})
                                .withSize(32);
    const QString title = QStringLiteral("Учите язык, Anna");
    TextLayout russian = TextLayout::plain(title, serif);
    russian.layout();
    const QFont letters = russian.fontAt(0);
    // Makes sure that the font reported for the first letter really has that letter; without this
    // the comparisons below could agree on a font that lacks it.
    ASSERT_TRUE(QRawFont::fromFont(letters).supportsCharacter(U'У'));
    // The comma and the A exist in Latin fonts too, so choosing a font for each character could
    // have put them in another family.
    EXPECT_EQ(russian.fontAt(title.indexOf(QLatin1Char(','))).families(), letters.families());
    EXPECT_EQ(russian.fontAt(title.indexOf(QLatin1Char('A'))).families(), letters.families());
    // Latin alone keeps the first family.
    TextLayout latin = TextLayout::plain(QStringLiteral("Learn a language, Anna"), serif);
    latin.layout();
    // Shows that the two families do differ, without which the Russian checks would prove nothing.
    EXPECT_NE(latin.fontAt(0).families().front(), letters.families().front());
    EXPECT_EQ(latin.fontAt(0).families(), serif.font().families());
}

// In a small boxed label, Devanagari (marks above its headline) is moved down to sit where Latin
// capitals centre; Latin, and labels without the option, are not moved.
TEST(TextLayoutTest, TallMarksAreCentredInBoxedLabels) {
    const TextStyle badge = sans(11, 1.5, 700);
    const auto offset = [&badge](const QString& text, bool centre) {
        TextLayout layout = TextLayout::plain(text, badge, TextLayoutOptions{.softWrap = false, .centreTallMarks = centre});
        layout.layout();
        return layout.tallMarkOffset();
    };
    EXPECT_GT(offset(QStringLiteral("प्रीमियम"), true), 0.5);
    // The shift is also bounded: a quarter of the 16.5 line box is 4.125, so the text is nudged
    // and not pushed out of its label.
    EXPECT_LE(offset(QStringLiteral("प्रीमियम"), true), 11 * 1.5 / 4);
    EXPECT_EQ(offset(QStringLiteral("प्रीमियम"), false), 0);
    EXPECT_EQ(offset(QStringLiteral("Premium"), true), 0);
}

}  // namespace
}  // namespace quorbel
