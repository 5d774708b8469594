/*
 * Checks the 9000-unit limit on a learner message: how the length is counted and where a longer
 * text is cut. The texts are built so that sentence ends, spaces and surrogate pairs fall at known
 * indexes around the limit, and the expected cuts follow from those positions.
 */
#include "product/language_model/learner_message_limit.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

// Four-letter words separated by single spaces, `length` code units long: spaces stand at the
// indexes 4, 9, 14, ... and nothing ends a sentence.
QString words(qsizetype length) {
    QString text;
    text.reserve(length);
    while (text.size() < length) {
        text += (text.size() % 5 == 4) ? QLatin1Char(' ') : QLatin1Char('w');
    }
    return text;
}

TEST(LearnerMessageLimitTest, CountsTheTrimmedTextInUtf16Units) {
    // 8999 units end in a letter, and the next unit from words() would be a space, which trimming
    // would remove. The added letter makes the body exactly 9000.
    const QString body = words(8999) + QLatin1Char('w');
    const QString exact = QString(20, QLatin1Char(' ')) + body + QString(20, QLatin1Char('\n'));
    EXPECT_EQ(learnerMessageLength(exact), 9000);
    EXPECT_FALSE(learnerMessageTooLong(exact));
    EXPECT_TRUE(truncateLearnerMessage(exact) == body);
    // The emoji is one character but two UTF-16 units, so the length is 9001.
    EXPECT_TRUE(learnerMessageTooLong(words(8999) + QStringLiteral("😀")));
    EXPECT_EQ(LearnerMessageTooLongException(9001).text(), QStringLiteral("LearnerMessageTooLongException: 9001 > 9000"));
    EXPECT_EQ(LearnerMessageTooLongException(9001).length(), 9001);
}

TEST(LearnerMessageLimitTest, CutsAtTheLastSentenceEndThenAtAWordThenHard) {
    struct Case {
        const char* name;
        QString text;
        QString expected;
    };
    const QString sentence = words(8399) + QStringLiteral(". ") + words(1099);
    const QString quoted = words(8000) + QStringLiteral("?\u201D ") + words(1498);
    const QString closers = words(8000) + QStringLiteral("!)]' ") + words(1496);
    const QString ellipsis = words(8500) + QStringLiteral("\u2026\u00A0") + words(998);
    const QString noBreak = QString(8500, QLatin1Char('a')) + QChar(0x00A0) + QString(1000, QLatin1Char('b'));
    const QString ideographic = QString(8500, QLatin1Char('a')) + QChar(0x3000) + QString(1000, QLatin1Char('b'));
    // The emoji takes the indexes 8999 and 9000, so a cut at 9000 would split its pair and the
    // text ends at 8999 instead.
    const QString emoji = QString(8999, QLatin1Char('a')) + QStringLiteral("😀") + QString(499, QLatin1Char('a'));
    const QString spaces = QStringLiteral("x") + QString(9400, QLatin1Char(' ')) + QStringLiteral("y");
    // The expected lengths include the sentence mark and any closers: "?" and the closing quote at
    // 8000 and 8001 give 8002. In the last case the full stop sits at index 9000, just outside, so
    // the cut falls back to the space at 8994.
    const std::vector<Case> cases = {
        // A sentence end far back wins over word boundaries close to the limit.
        {"sentence end", sentence, sentence.left(8400)},
        {"closing quote", quoted, quoted.left(8002)},
        {"closing brackets", closers, closers.left(8004)},
        {"ellipsis and no-break space", ellipsis, ellipsis.left(8501)},
        {"last space", words(9500), words(8999)},
        {"no-break space", noBreak, noBreak.left(8500)},
        {"ideographic space is no cut", ideographic, ideographic.left(9000)},
        {"hard", QString(9500, QLatin1Char('a')), QString(9000, QLatin1Char('a'))},
        {"surrogate pair kept whole", emoji, emoji.left(8999)},
        {"trailing spaces dropped", spaces, QStringLiteral("x")},
        {"sentence end beyond the limit", words(8999) + QStringLiteral("w. ") + words(600), words(8994)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString cut = truncateLearnerMessage(c.text);
        // The sizes are compared first because a failed EXPECT_TRUE does not show how far the cut
        // was off.
        EXPECT_EQ(cut.size(), c.expected.size());
        EXPECT_TRUE(cut == c.expected);
        EXPECT_FALSE(learnerMessageTooLong(cut));
    }
}

}  // namespace
}  // namespace quorbel
