// Select cases, CLDR plural categories and locale number formats behind the catalogue's messages.

#include "product/l10n/message_format.h"

#include "foundation/errors/errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorbel::l10n {
namespace {

// The result is the index of the matching case, or -1 when there is none. "EnglishDialect.us"
// matches nothing as a whole, so the part after its last full stop, "us", is tried and gives 0;
// "a.b.learn" gives 1 the same way. "us." has nothing after the stop and yields -1. The word
// "other" gets no special treatment.
TEST(MessageFormatTest, SelectCaseMatchesExactlyThenAfterTheLastFullStop) {
    EXPECT_EQ(selectCase(u"us", {u"us"}), 0);
    EXPECT_EQ(selectCase(u"uk", {u"us"}), -1);
    EXPECT_EQ(selectCase(u"EnglishDialect.us", {u"us"}), 0);
    EXPECT_EQ(selectCase(u"a.b.learn", {u"vent", u"learn"}), 1);
    EXPECT_EQ(selectCase(u"us.", {u"us"}), -1);
    EXPECT_EQ(selectCase(u"US", {u"us"}), -1);
    EXPECT_EQ(selectCase(u"", {u"us"}), -1);
    EXPECT_EQ(selectCase(u"other", {u"us"}), -1);
}

TEST(MessageFormatTest, PluralCategoriesFollowEachLocalesRules) {
    struct Case {
        const char16_t* locale;
        qint64 count;
        PluralCategory category;
    };
    // Each row is a spot where languages part ways. Zero is "one" in pt but "other" in pt_PT.
    // Polish 22 is "few" because of its last digit, while 9000 is "many". Croatian 21 counts as
    // "one", French reaches "many" at a million, and Japanese stays on "other" even for 1.
    const std::vector<Case> cases{
        {u"en", 1, PluralCategory::one},      {u"en", 0, PluralCategory::other},    {u"en", 9000, PluralCategory::other},
        {u"pt", 0, PluralCategory::one},      {u"pt_PT", 0, PluralCategory::other}, {u"pt_PT", 1, PluralCategory::one},
        {u"fr", 0, PluralCategory::one},      {u"fr", 1000000, PluralCategory::many},
        {u"pl", 9000, PluralCategory::many},  {u"pl", 2, PluralCategory::few},      {u"pl", 22, PluralCategory::few},
        {u"ru", 10, PluralCategory::many},    {u"uk", 20, PluralCategory::many},    {u"ro", 10, PluralCategory::few},
        {u"ro", 20, PluralCategory::other},   {u"cs", 3, PluralCategory::few},      {u"hr", 21, PluralCategory::one},
        {u"ja", 1, PluralCategory::other},    {u"zh_Hant", 1, PluralCategory::other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pluralCategory(c.locale, c.count), c.category)
            << QString::fromUtf16(c.locale).toStdString() << " " << c.count;
    }
}

TEST(MessageFormatTest, PluralCaseTakesExactMatchesFirstAndFallsBackToOther) {
    // A mask names the categories for which a message has its own text. "Other" needs no bit,
    // since it is the answer whenever the category found is not in the mask.
    const unsigned zeroOne = pluralBit(PluralCategory::zero) | pluralBit(PluralCategory::one);
    const unsigned one = pluralBit(PluralCategory::one);
    const unsigned polish = pluralBit(PluralCategory::one) | pluralBit(PluralCategory::few) | pluralBit(PluralCategory::many);
    EXPECT_EQ(pluralCase(u"ru", 0, zeroOne), PluralCategory::zero);   // 0 is many in ru, the zero text wins
    EXPECT_EQ(pluralCase(u"ja", 1, one), PluralCategory::one);        // ja has no one category, exact 1 still picks it
    EXPECT_EQ(pluralCase(u"pt", 0, one), PluralCategory::one);        // pt puts 0 into one
    EXPECT_EQ(pluralCase(u"pt_PT", 0, one), PluralCategory::other);   // pt_PT does not
    EXPECT_EQ(pluralCase(u"pl", 9000, polish), PluralCategory::many);
    EXPECT_EQ(pluralCase(u"pl", 9000, one), PluralCategory::other);   // no many text: other
    EXPECT_EQ(pluralCase(u"hr", 21, one), PluralCategory::one);       // category one beyond the exact 1
    // With an empty mask nothing can match, so the result is "other" without regard to the count.
    EXPECT_EQ(pluralCase(u"en", 2, 0), PluralCategory::other);
}

TEST(MessageFormatTest, NumbersUseTheLocaleDecimalPatternOnlyWhenFormatted) {
    // Plain integers take no locale and get no separators; grouping comes only from formatDecimal.
    EXPECT_EQ(formatInteger(12345).toStdString(), "12345");
    EXPECT_EQ(formatInteger(-7).toStdString(), "-7");
    EXPECT_EQ(formatDecimal(u"en", 12345).toStdString(), "12,345");
    EXPECT_EQ(formatDecimal(u"en", 9000).toStdString(), "9,000");
    EXPECT_EQ(formatDecimal(u"de", 12345).toStdString(), "12.345");
    EXPECT_EQ(formatDecimal(u"de", 9000).toStdString(), "9.000");
    // Hindi groups the last three digits and then pairs, so 1234567 becomes 12,34,567 rather than
    // 1,234,567.
    EXPECT_EQ(formatDecimal(u"hi", 1234567).toStdString(), "12,34,567");
    // The French separator is the narrow no-break space U+202F, which an ordinary space in the
    // expected text would not match.
    EXPECT_EQ(formatDecimal(u"fr", 12345).toStdString(), "12\u202F345");
    EXPECT_EQ(formatDecimal(u"zh_Hant", 12345), formatDecimal(u"zh", 12345));
    EXPECT_EQ(formatDecimal(u"en", -1234).toStdString(), "-1,234");
    EXPECT_EQ(formatDecimal(u"en", 0).toStdString(), "0");
}

// The character counter's numbers are "grouped by thousands" in every locale, also where ICU's
// default waits for five digits.
TEST(MessageFormatTest, FourDigitNumbersAreGroupedInEveryLocale) {
    // The value 9000 is the telling one for es, pl and pt_PT, where four digits would otherwise
    // stay ungrouped; 12345 shows that the usual grouping is still right. The separators differ
    // even within one language: a full stop for pt, a no-break space for pt_PT.
    const struct {
        const char16_t* locale;
        const char* nine_thousand;
        const char* twelve_thousand;
    } cases[] = {
        {u"es", "9.000", "12.345"},
        {u"pl", "9\u00A0000", "12\u00A0345"},
        {u"pt_PT", "9\u00A0000", "12\u00A0345"},
        {u"pt", "9.000", "12.345"},
        {u"en", "9,000", "12,345"},
        {u"hi", "9,000", "12,345"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(QString::fromUtf16(entry.locale).toStdString());
        EXPECT_EQ(formatDecimal(entry.locale, 9000).toStdString(), entry.nine_thousand);
        EXPECT_EQ(formatDecimal(entry.locale, 12345).toStdString(), entry.twelve_thousand);
    }
    // Three digits stay as they are.
    EXPECT_EQ(formatDecimal(u"es", 999).toStdString(), "999");
}

TEST(MessageFormatTest, ALocaleIcuCannotServeIsAnErrorNotPlainDigits) {
    // Both entry points report the bad locale themselves, so an earlier failed prepareLocale does
    // not turn later formatting into plain digits.
    EXPECT_THROW(prepareLocale(u"en@numbers=nodigits"), StateError);
    EXPECT_THROW(formatDecimal(u"en@numbers=nodigits", 9000), StateError);
    // The underscore form used for catalogue names is accepted as it stands.
    EXPECT_NO_THROW(prepareLocale(u"pt_PT"));
}

}  // namespace
}  // namespace quorbel::l10n
