// Korean keep-all: where joiners go, the span walk, and when the component applies it.

#include "product/widgets/shared/text/keep_all.h"
#include "product/widgets/shared/text/text.h"

#include "product/l10n/generated/app_localizations.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

// The joiner is invisible in a literal, so expectations spell it out by name.
const QString wj(wordJoiner);

// Reads up to the terminating null, so the text passed in must not contain one.
QString u(const char16_t* text) { return QString::fromUtf16(text); }

// A joiner goes between two neighbours only if both are Hangul. Three syllables therefore get two
// joiners, while a space, a Latin letter or the ideograph U+4E00 gets none beside it. Single jamo
// from the other Hangul blocks count just as whole syllables do.
TEST(KeepAllKoreanTest, JoinsOnlyAdjacentHangul) {
    const struct {
        QString input;
        QString expected;
    } cases[] = {
        {QString(), QString()},
        {u(u"가"), u(u"가")},
        {u(u"한국어"), u(u"한") + wj + u(u"국") + wj + u(u"어")},
        {u(u"한 국"), u(u"한 국")},
        {u(u"a한국b"), u(u"a한") + wj + u(u"국b")},
        {u(u"\u1100\uAC00"), u(u"\u1100") + wj + u(u"\uAC00")},
        {u(u"\uAC00\u4E00"), u(u"\uAC00\u4E00")},
        {u(u"\u3131\uA960\uD7B0"), u(u"\u3131") + wj + u(u"\uA960") + wj + u(u"\uD7B0")},
        {QStringLiteral("English text"), QStringLiteral("English text")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keepAllKorean(c.input), c.expected) << c.input.toStdString();
    }
}

TEST(KeepAllKoreanTest, ReturnsTheSameTextWhenNothingIsInserted) {
    // Built at run time so that the string owns allocated data; sharing it afterwards proves that
    // no copy was made.
    const QString text = QString::fromLatin1("No Korean here at all");
    EXPECT_TRUE(keepAllKorean(text).isSharedWith(text));
}

// The walk remembers whether the text so far ended in Hangul, so a word split over spans is still
// held together. The joiner goes to the front of the later span. A changed span gets its original
// text as label, unless it has one already, which keeps joiners out of the accessibility text.
TEST(KeepAllKoreanTest, SpansCarryAWordAcrossSpanEdgesAndKeepLabels) {
    TextSpan first = TextSpan::plain(u(u"가"));
    TextSpan second = TextSpan::plain(u(u"나"));
    TextSpan labelled = TextSpan::plain(u(u"다라"));
    labelled.semanticsLabel = QStringLiteral("own label");
    const TextSpan joined = keepAllSpan(TextSpan::of({first, second, labelled}));
    EXPECT_EQ(*joined.children[0].text, u(u"가"));
    EXPECT_FALSE(joined.children[0].semanticsLabel.has_value());
    EXPECT_EQ(*joined.children[1].text, wj + u(u"나"));
    EXPECT_EQ(joined.children[1].semanticsLabel, u(u"나"));
    EXPECT_EQ(*joined.children[2].text, wj + u(u"다") + wj + u(u"라"));
    EXPECT_EQ(joined.children[2].semanticsLabel, QStringLiteral("own label"));
    EXPECT_EQ(joined.accessibilityText(), u(u"가나") + QStringLiteral("own label"));

    // A span without text leaves the carry as it is; Latin text clears it.
    const TextSpan carried = keepAllSpan(TextSpan::of({first, TextSpan::of({}), second}));
    EXPECT_EQ(*carried.children[2].text, wj + u(u"나"));
    const TextSpan cleared = keepAllSpan(TextSpan::of({first, TextSpan::plain(QStringLiteral("x")), second}));
    // The Latin letter now stands between the two syllables, so the last span gets no joiner.
    EXPECT_EQ(*cleared.children[2].text, u(u"나"));
}

class KeepAllInterfaceTest : public ::testing::Test {
protected:
    // The installed catalogue is global, so it is removed here to keep one test's language from
    // reaching the next.
    void TearDown() override { AppLocalizations::install(nullptr); }
    static void installInterface(const char* language) {
        AppLocalizations::install(lookupAppLocalizations(LocaleId(QString::fromLatin1(language))));
    }
};

TEST_F(KeepAllInterfaceTest, AppliesOnlyInAKoreanInterface) {
    const QString korean = u(u"안녕하세요 반갑습니다");
    for (const char* language : {"en", "fr", "ja"}) {
        installInterface(language);
        EXPECT_EQ(displayedText(korean), korean) << language;
        // The component is created after the language is installed, once per language, so each one
        // is built under the interface being tested.
        const Text text(korean);
        EXPECT_EQ(text.shownText(), korean) << language;
    }
    installInterface("ko");
    EXPECT_EQ(displayedText(korean), keepAllKorean(korean));
    const Text text(korean);
    EXPECT_EQ(text.shownText(), displayedText(korean));
    EXPECT_EQ(text.shownText().size(), displayedText(korean).size());
    // Screen readers get the text without joiners.
    EXPECT_EQ(text.accessibleName(), korean);
    AppLocalizations::install(nullptr);
    // With no catalogue installed the answer is no, rather than the last language used.
    EXPECT_FALSE(isKoreanInterface());
}

TEST_F(KeepAllInterfaceTest, KoreanLinesBreakOnlyAtSpaces) {
    const QString korean = u(u"대화를 시작하기 전에 마이크를 확인하겠습니다");
    TextStyle style;
    style.family = QStringLiteral("Apple SD Gothic Neo");
    style.size = 16;
    // Looks at the last character of each line: a break is good only if that is a space. If "한국 말"
    // breaks after three characters, end is 3 and text[2] is the space. The final line ends at the
    // text's size and is skipped, since no break follows it.
    const auto breaksInsideAWord = [](const TextLayout& layout) {
        const QString text = layout.displayedText();
        for (const TextLayout::LineMetrics& line : layout.lineMetrics()) {
            const qsizetype end = line.textStart + line.textLength;
            if (end < text.size() && text[end - 1] != QLatin1Char(' ')) {
                return true;
            }
        }
        return false;
    };
    // Every word fits on a line at these widths (the longest is about 103 px wide).
    for (const qreal width : {110.0, 120.0, 160.0}) {
        // The joiners are inserted directly here, so the result does not depend on an installed
        // Korean catalogue.
        TextLayout kept = TextLayout::plain(keepAllKorean(korean), style);
        kept.layout(width);
        // A single line would have no break to examine, and the next check would pass without
        // testing anything.
        EXPECT_GT(kept.lineCount(), 1) << width;
        EXPECT_FALSE(breaksInsideAWord(kept)) << width;
        // The joiners take no room: the kept lines are as wide as the plain text's words.
        TextLayout plain = TextLayout::plain(korean, style);
        plain.layout(width);
        // The same line count and first-line width show that the joiners change neither the
        // wrapping nor the measured width at these sizes.
        EXPECT_EQ(plain.lineCount(), kept.lineCount()) << width;
        EXPECT_NEAR(plain.lineMetrics()[0].width, kept.lineMetrics()[0].width, 0.01) << width;
    }
}

}  // namespace
}  // namespace quorbel
