/*
 * Checks the comparison of word sequences and of single words, then the filter that takes back
 * certain edits a model made to a raw transcript. The filter cases are tables of raw text, model
 * text, expected text and expected reversions, and one helper runs them all. Together they fix
 * which edits are undone, which are kept, and that the model's punctuation survives around a
 * restored word. The last tests cover letter case under another default locale and the JSON form
 * of a reversion.
 */
#include "product/language_model/transcript_repair_filter.h"

#include "foundation/json/json.h"
#include "product/language_model/sequence_matcher.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QStringList>

namespace quorbel {
namespace {

// Empty parts are skipped, so an empty text gives an empty list and not a list with one empty
// word. The opcode cases with "" depend on this.
std::vector<QString> words(const char* text) {
    std::vector<QString> list;
    for (const QString& word : QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        list.push_back(word);
    }
    return list;
}

// Two texts of space-separated words and the steps that turn `a` into `b`. The steps cover both
// lists from start to end without gaps.
struct OpcodeCase {
    const char* a;
    const char* b;
    std::vector<SequenceOpcode> expected;
};

// The ranges leave out their end: op("replace", 4, 5, 4, 5) means that word 4 of `a` gives way to
// word 4 of `b`. An insert has an empty range in `a`, a delete an empty range in `b`.
SequenceOpcode op(const char* tag, int i1, int i2, int j1, int j2) {
    return SequenceOpcode{QString::fromLatin1(tag), i1, i2, j1, j2};
}

// Expected values as the classic Ratcliff/Obershelp matcher gives them without junk heuristics.
TEST(SequenceMatcherTest, OpcodesFollowTheLongestFirstMatchWithItsTieRule) {
    // In the first case "a" and "b" both match with length one. The "a" comes first in `a`, so it
    // is the match, which leaves "b" to be inserted before it and deleted after it.
    const OpcodeCase cases[] = {
        {"a b", "b a", {op("insert", 0, 0, 0, 1), op("equal", 0, 1, 1, 2), op("delete", 1, 2, 2, 2)}},
        {"the cat sat on the mat",
         "the cat sat on a mat",
         {op("equal", 0, 4, 0, 4), op("replace", 4, 5, 4, 5), op("equal", 5, 6, 5, 6)}},
        {"x a b c y a b c z",
         "a b c q a b c",
         {op("delete", 0, 1, 0, 0), op("equal", 1, 4, 0, 3), op("replace", 4, 5, 3, 4), op("equal", 5, 8, 4, 7),
          op("delete", 8, 9, 7, 7)}},
        // Two runs of two: the one found first in `a` wins.
        {"a a a b", "a b a a", {op("insert", 0, 0, 0, 2), op("equal", 0, 2, 2, 4), op("delete", 2, 4, 4, 4)}},
        {"", "a b", {op("insert", 0, 0, 0, 2)}},
        {"a b", "", {op("delete", 0, 2, 0, 0)}},
        {"", "", {}},
    };
    for (const OpcodeCase& testCase : cases) {
        EXPECT_EQ(sequenceOpcodes(words(testCase.a), words(testCase.b)), testCase.expected)
            << testCase.a << " -> " << testCase.b;
    }
}

// The ratio is twice the matching characters over the length of both words: "has" and "have" share
// "ha", so 2 * 2 / 7. Two empty strings count as equal and give 1, where the formula would divide
// by zero.
TEST(SequenceMatcherTest, CharacterRatioCountsMatchingCodeUnits) {
    EXPECT_DOUBLE_EQ(characterRatio(QStringLiteral("has"), QStringLiteral("have")), 4.0 / 7.0);
    EXPECT_DOUBLE_EQ(characterRatio(QStringLiteral("at"), QStringLiteral("in the")), 0.25);
    EXPECT_DOUBLE_EQ(characterRatio(QStringLiteral("a"), QStringLiteral("the")), 0.0);
    EXPECT_DOUBLE_EQ(characterRatio(QString(), QString()), 1.0);
    EXPECT_DOUBLE_EQ(characterRatio(QStringLiteral("was"), QStringLiteral("was")), 1.0);
}

// One run of the filter: the raw transcript, the model's answer to it, and the text that must come
// out.
struct FilterCase {
    const char* name;
    const char* raw;
    const char* model;
    const char* expected;
    // The reversions as "rule|original|model", in order.
    QStringList reversions;
};

// Flattens each reversion into one string, which makes a failed comparison easy to read. An empty
// field shows the kind of edit: "R2||the" is an added word, "R2|is the|" are dropped ones.
QStringList reversionTexts(const std::vector<TranscriptRepairReversion>& reversions) {
    QStringList texts;
    for (const TranscriptRepairReversion& reversion : reversions) {
        texts << reversion.rule() + QLatin1Char('|') + reversion.original() + QLatin1Char('|') + reversion.model();
    }
    return texts;
}

// The array is taken by reference so that its length is deduced. Text and reversions are both
// compared, because the same text could come out under a different rule.
template <std::size_t N>
void expectFiltered(const FilterCase (&cases)[N]) {
    for (const FilterCase& testCase : cases) {
        const auto result =
            TranscriptRepairFilter::apply(QString::fromUtf8(testCase.raw), QString::fromUtf8(testCase.model));
        EXPECT_EQ(result.text, QString::fromUtf8(testCase.expected)) << testCase.name;
        EXPECT_EQ(reversionTexts(result.reversions), testCase.reversions) << testCase.name;
    }
}

// Several cases come in pairs that mark where a rule ends: "walked" for "walk" is reverted, but
// "runs" for the three-letter "run" stays. "have" for "has" is reverted, but "would" for "could"
// stays; their character ratios are 4/7 and 8/10.
TEST(TranscriptRepairFilterTest, EachRuleRevertsItsKindOfEdit) {
    // Only words are put back or removed; the rest of the model's text stands. "Where you go to?"
    // loses " to" but keeps its question mark, and a restored "walk" still has the model's full
    // stop after it.
    const FilterCase cases[] = {
        {"R2 removes an added article and the space after it", "I go to school", "I go to the school",
         "I go to school", {"R2||the"}},
        {"R2 puts dropped words back before the next model word", "He is the best", "He best", "He is the best",
         {"R2|is the|"}},
        {"R2 puts a dropped last word back after the model's last word", "Tell me what you are",
         "Tell me what you", "Tell me what you are", {"R2|are|"}},
        {"R2 removes an added last word with the space before it", "Where you go", "Where you go to?",
         "Where you go?", {"R2||to"}},
        {"R2 puts dropped words back into a model text without words", "is the", "…", "is the…", {"R2|is the|"}},
        {"R1 restores a word the model inflected", "I walk home", "I walked home", "I walk home",
         {"R1|walk|walked"}},
        {"R1 keeps the raw word's own capitals", "Walk there", "Walked there.", "Walk there.", {"R1|walk|walked"}},
        {"R1 spells z and s alike and drops a final e", "We organize it", "We organisation it", "We organize it",
         {"R1|organize|organisation"}},
        {"R1 changes a final y", "I study", "I studies", "I study", {"R1|study|studies"}},
        {"R1 ignores words of three letters or fewer", "They run fast", "They runs fast", "They runs fast", {}},
        {"R1 does not count a mere z/s spelling", "I realize it", "I realise it", "I realise it", {}},
        {"R3 restores a different-sounding function word", "She has a cat", "She have a cat", "She has a cat",
         {"R3|has|have"}},
        {"R3 leaves similar function words alone", "I could go", "I would go", "I would go", {}},
        {"A real word replacement stays", "The cat sat", "The cut sat", "The cut sat", {}},
        {"R3b restores a run of function words of another length", "I am at home", "I am in the home",
         "I am at home", {"R3b|at|in the"}},
        {"Several rules in one text, in the order of the alignment", "She walk to the park every day",
         "She walks to park every day.", "She walk to the park every day.", {"R1|walk|walks", "R2|the|"}},
        {"A sound-alike replacement survives beside a reverted article", "we walked to the pear",
         "We walked to a pier.", "We walked to the pier.", {"R3|the|a"}},
    };
    expectFiltered(cases);
}

// What counts as a word decides what can be reverted. Quotes the model adds around "dogs" are no
// edit of a word and stay, while "the" before "2020" is an added article and goes. The letter 𝒜
// takes two UTF-16 units, so a scan by single units would not see it as a letter.
TEST(TranscriptRepairFilterTest, WordsAreLettersDigitsAndApostrophesInAnyScript) {
    const FilterCase cases[] = {
        {"a curly and a straight apostrophe make the same word", "I don’t know", "I don't know.", "I don't know.",
         {}},
        {"apostrophes at the ends of a word are not part of it", "the dogs' bowls", "the 'dogs' bowls",
         "the 'dogs' bowls", {}},
        {"digits are words: a number replaced stays", "I have 3 cats", "I have three cats", "I have three cats", {}},
        {"digits are words: an added article before a year goes", "in 2020 we met", "in the 2020 we met",
         "in 2020 we met", {"R2||the"}},
        {"Latin letters with diacritics", "I live in Łódź", "I live Łódź.", "I live in Łódź.", {"R2|in|"}},
        {"Cyrillic words are words", "I love Москва", "I love the Москва", "I love Москва", {"R2||the"}},
        {"CJK words and letters outside the BMP", "I like 東京 𝒜", "I like the 東京 𝒜", "I like 東京 𝒜",
         {"R2||the"}},
        {"punctuation alone is no word", "yes … no", "yes, no!", "yes, no!", {}},
    };
    expectFiltered(cases);
}

TEST(TranscriptRepairFilterTest, CaseIsComparedInTheRootLocaleWhateverTheLearnersLocale) {
    // A default-constructed QLocale is the current default, so this keeps the value to restore.
    // The default holds for the whole process, and later tests must not run under Turkish rules.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    // Turkish rules would lower-case "I" to a dotless ı, so "IS" would not match "is".
    const auto result =
        TranscriptRepairFilter::apply(QStringLiteral("IS IT IN THE BOX"), QStringLiteral("is it in box"));
    QLocale::setDefault(previous);
    // The matched words keep the model's lower case; only the dropped word returns, in the raw
    // text's capitals.
    EXPECT_EQ(result.text, QStringLiteral("is it in THE box"));
    EXPECT_EQ(reversionTexts(result.reversions), QStringList{QStringLiteral("R2|THE|")});
}

TEST(TranscriptRepairFilterTest, ReversionsWriteRuleOriginalAndModelInThatOrder) {
    const TranscriptRepairReversion reversion(QStringLiteral("R3b"), QStringLiteral("at"), QStringLiteral("in the"));
    // Comparing the written text, not the parsed object, is what makes the order of the keys part
    // of the check.
    EXPECT_EQ(writeJson(reversion.toJson()), R"({"rule":"R3b","original":"at","model":"in the"})");
}

}  // namespace
}  // namespace quorbel
