/*
 * Pins down the text helpers and the regular-expression wrapper with inputs where a byte, a UTF-16
 * unit and a character differ. The text cases cover trimming, blankness, lengths and case mapping.
 * The pattern cases go from searching and full matching to replacement and the error raised for a
 * malformed source. The cases share no state, but one swaps Qt's process-wide default locale and
 * has to put it back before it ends.
 */
#include "foundation/errors/errors.h"
#include "foundation/text/pattern.h"
#include "foundation/text/text.h"

#include <gtest/gtest.h>

#include <QLocale>

namespace quorbel {
namespace {

std::string utf8(const QString& text) {
    return text.toStdString();
}

TEST(TextTest, TrimRemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    const char16_t whiteSpace[] = {0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0,
                                   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006,
                                   0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F,
                                   0x3000};
    for (const char16_t space : whiteSpace) {
        SCOPED_TRACE(static_cast<int>(space));
        const QString s(QChar{space});
        // The inner s must survive while the doubled one at the end goes, so trimming has to strip
        // a whole run yet stop at the first other character.
        EXPECT_EQ(utf8(trim(s + QStringLiteral("a") + s + QStringLiteral("b") + s + s)),
                  utf8(QStringLiteral("a") + s + QStringLiteral("b")));
        EXPECT_TRUE(isBlank(s + s));
    }
    // Zero-width and format characters are not white space.
    const char16_t kept[] = {0x200B, 0xFEFF, 0x180E, 0x2060, 0x00AD};
    for (const char16_t other : kept) {
        SCOPED_TRACE(static_cast<int>(other));
        const QString s(QChar{other});
        // The plain spaces stay too: they are shielded by the outer character, at which trimming
        // stops at once.
        EXPECT_EQ(trim(s + QStringLiteral(" a ") + s), s + QStringLiteral(" a ") + s);
        EXPECT_FALSE(isBlank(s));
    }
    EXPECT_EQ(utf8(trim(QStringLiteral("\u3000\t\n \U0001F600 \u00A0"))), utf8(QStringLiteral("\U0001F600")));
    EXPECT_TRUE(isBlank(QString()));
    EXPECT_FALSE(isBlank(QStringLiteral(" . ")));
}

TEST(TextTest, CountsUtf16UnitsAndCodePoints) {
    const QString text = QStringLiteral("a\u00E9\u4F60\U0001F600");
    // One unit each for the first three characters and a surrogate pair for the emoji: 3 + 2 = 5
    // units, but 4 code points.
    EXPECT_EQ(utf16Length(text), 5);
    EXPECT_EQ(codePointLength(text), 4);
    // The narrow overload reads UTF-8: these 1 + 2 + 3 + 4 = 10 bytes still count as 5 UTF-16
    // units.
    EXPECT_EQ(utf16Length(std::string_view("a\xC3\xA9\xE4\xBD\xA0\xF0\x9F\x98\x80")), 5);
    QString lone = QStringLiteral("x");
    // Low surrogate before high, so the two form no pair and each counts alone: 1 + 1 + 1 = 3.
    lone.append(QChar(0xDC00));
    lone.append(QChar(0xD800));
    EXPECT_EQ(codePointLength(lone), 3);
    EXPECT_EQ(codePointLength(QString()), 0);
}

TEST(TextTest, CaseMappingIgnoresTheLearnersLocale) {
    // A default-constructed QLocale copies the current default, which is restored below so that
    // later tests don't run under Turkish rules.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    EXPECT_EQ(utf8(toLowerCase(QStringLiteral("TITLE I"))), "title i");
    EXPECT_EQ(utf8(toUpperCase(QStringLiteral("title i"))), "TITLE I");
    QLocale::setDefault(previous);
    // Full case mapping can lengthen the text: 6 characters become 7 here.
    EXPECT_EQ(utf8(toUpperCase(QStringLiteral("stra\u00DFe"))), "STRASSE");
    EXPECT_EQ(utf8(toLowerCase(QStringLiteral("\u0130"))), utf8(QStringLiteral("i\u0307")));
    EXPECT_EQ(utf8(toLowerCase(QStringLiteral("\u00C9COLE \U00010400"))), utf8(QStringLiteral("\u00E9cole \U00010428")));
}

TEST(PatternTest, UsesUnicodePropertiesAndLookAround) {
    EXPECT_TRUE(Pattern(QStringLiteral("^\\w+$")).matches(QStringLiteral("caf\u00E9")));
    EXPECT_TRUE(Pattern(QStringLiteral("^\\d$")).matches(QStringLiteral("\u0663")));
    EXPECT_FALSE(Pattern(QStringLiteral("^[0-9]$")).matches(QStringLiteral("\u0663")));
    EXPECT_TRUE(Pattern(QStringLiteral("\\s")).matches(QStringLiteral("a\u3000b")));
    EXPECT_TRUE(Pattern(QStringLiteral("(?<=\\p{L})'(?=\\p{L})")).matches(QStringLiteral("don't")));
    EXPECT_FALSE(Pattern(QStringLiteral("(?<=\\p{L})'(?=\\p{L})")).matches(QStringLiteral("'quoted'")));

    const Pattern words(QStringLiteral("[\\p{L}\\p{N}]+(?:'[\\p{L}\\p{N}]+)?"));
    EXPECT_EQ(words.allMatches(QStringLiteral("Don't stop, caf\u00E9 42! \u4F60\u597D")),
              (QStringList{QStringLiteral("Don't"), QStringLiteral("stop"), QStringLiteral("caf\u00E9"),
                           QStringLiteral("42"), QStringLiteral("\u4F60\u597D")}));
    // A character outside the BMP is one character, never half a pair.
    EXPECT_EQ(Pattern(QStringLiteral(".")).allMatches(QStringLiteral("\U0001F600a")),
              (QStringList{QStringLiteral("\U0001F600"), QStringLiteral("a")}));
}

TEST(PatternTest, FullMatchCoversTheWholeText) {
    // A plain search would settle for the first alternative, "a"; a full match must go on to "ab".
    EXPECT_TRUE(Pattern(QStringLiteral("a|ab")).fullMatch(QStringLiteral("ab")));
    EXPECT_TRUE(Pattern(QStringLiteral("b")).matches(QStringLiteral("abc")));
    EXPECT_FALSE(Pattern(QStringLiteral("b")).fullMatch(QStringLiteral("abc")));
    // A bare $ would also match before a final newline, so the end has to be anchored more
    // strictly.
    EXPECT_FALSE(Pattern(QStringLiteral("abc")).fullMatch(QStringLiteral("abc\n")));
    const Pattern anyCase(QStringLiteral("(enhanced|premium)"), QRegularExpression::CaseInsensitiveOption);
    EXPECT_TRUE(anyCase.fullMatch(QStringLiteral("Premium")));
    // The search starts at the bracket, index 2, but captured positions still count from the start
    // of the text, hence 3.
    const auto match = anyCase.firstMatch(QStringLiteral("x (ENHANCED)"), 2);
    ASSERT_TRUE(match.hasMatch());
    EXPECT_EQ(match.capturedStart(1), 3);
}

TEST(PatternTest, ReplacesEveryMatch) {
    // The replacement is literal: neither $1 nor \1 is expanded to the captured group.
    EXPECT_EQ(utf8(Pattern(QStringLiteral("o(o)?")).replaceAll(QStringLiteral("foo bo"), QStringLiteral("$1\\1"))),
              "f$1\\1 b$1\\1");
    // Empty matches count as well: one before each letter and one at the end, four in all.
    EXPECT_EQ(utf8(Pattern(QStringLiteral("x*")).replaceAll(QStringLiteral("abc"), QStringLiteral("-"))), "-a-b-c-");
    EXPECT_EQ(utf8(Pattern(QStringLiteral("\\s+")).replaceAll(QStringLiteral("a \u00A0\tb  c"), QStringLiteral(" "))),
              "a b c");
    EXPECT_EQ(utf8(Pattern(QStringLiteral("z")).replaceAll(QStringLiteral("abc"), QStringLiteral("-"))), "abc");
    EXPECT_EQ(utf8(Pattern(QStringLiteral("\\p{Ll}+")).replaceAllMapped(
                  QStringLiteral("say h\u00E9llo 2x"),
                  [](const QRegularExpressionMatch& match) { return match.captured(0).toUpper(); })),
              utf8(QStringLiteral("SAY H\u00C9LLO 2X")));

    // A long composed text is kept for the whole run: it holds no spare room beyond its length.
    const QString frame = QStringLiteral("[[a]] and [[b]]. ").repeated(400);
    const QString composed = Pattern(QStringLiteral("\\[\\[(\\w)\\]\\]")).replaceAllMapped(
        frame, [](const QRegularExpressionMatch& match) { return match.captured(1).repeated(50); });
    // Per repeat: two 50-character expansions, " and " (5) and ". " (2), so 107 x 400 = 42800.
    EXPECT_EQ(composed.size(), 400 * (50 + 5 + 50 + 2));
    EXPECT_EQ(composed.capacity(), composed.size());
}

TEST(PatternTest, RejectsAnInvalidPatternAsAnArgumentError) {
    for (const QString& source : {QStringLiteral("(unclosed"), QStringLiteral("[a-"), QStringLiteral("a{2,1}"),
                                 QStringLiteral("\\p{NoSuchProperty}")}) {
        SCOPED_TRACE(utf8(source));
        try {
            Pattern::check(source);
            FAIL() << "expected an ArgumentError";
        } catch (const ArgumentError& error) {
            EXPECT_EQ(utf8(error.name()), "pattern");
            EXPECT_EQ(error.invalidValue().toString(), source);
            EXPECT_TRUE(error.message().contains(QStringLiteral("at offset")));
        }
        // Braces matter: Pattern(source) as a statement would declare a variable named source
        // instead of constructing from it.
        EXPECT_THROW(Pattern{source}, ArgumentError);
    }
    EXPECT_NO_THROW(Pattern::check(QStringLiteral("(?<=a)b")));
}

}  // namespace
}  // namespace quorbel
