/*
 * Tests the two text passes of ParagraphSplit, the parsing of the model's answer and the word
 * count. The sentence pass inserts full stops and capitals where a listed start is found, and the
 * paragraph pass then turns matching sentence boundaries into blank lines. Format runs them in
 * that order, because the second pass can only break at boundaries that the first may have to
 * create. Listed starts come as raw Json values, so entries of the wrong type have to be passed
 * over by the passes themselves.
 */
#include "product/language_model/paragraph_split.h"

#include "foundation/json/json.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

std::vector<Json> starts(std::initializer_list<Json> entries) {
    return std::vector<Json>(entries);
}

Json text(const char* utf8) {
    return Json(std::string(utf8));
}

// The list holds Json and not strings, so that a case can include numbers and nulls. The field
// inserted counts added full stops; a sentence that merely gets its capital adds 0.
struct SentenceCase {
    const char* name;
    const char* input;
    std::vector<Json> sentenceStarts;
    const char* expected;
    int inserted;
};

// The search moves forward through the text. With "we woke early" listed before "we slept well",
// the first match lies behind the second phrase, which is then no longer found. A comma, semicolon
// or dash before the match blocks both the full stop and the capital, while an existing end mark
// blocks just the full stop. Where a word cannot take a simple capital, as with iPhone, ß or a
// digit, the full stop is still inserted.
TEST(ParagraphSplitTest, SentenceStartsInsertFullStopsAndCapitals) {
    const SentenceCase cases[] = {
        {"a missing full stop is inserted", "yesterday I went out the weather was great",
         starts({text("the weather was")}), "yesterday I went out. The weather was great", 1},
        {"after a comma nothing changes", "I went out, the weather was great", starts({text("the weather was")}),
         "I went out, the weather was great", 0},
        {"after a semicolon nothing changes", "I went out; the weather was great", starts({text("the weather was")}),
         "I went out; the weather was great", 0},
        {"after a dash word nothing changes", "it was late — we left at once", starts({text("we left at")}),
         "it was late — we left at once", 0},
        {"after a full stop only the capital is added", "It was late. we went home", starts({text("we went home")}),
         "It was late. We went home", 0},
        {"an ellipsis ends a sentence", "I thought… we went home", starts({text("we went home")}),
         "I thought… We went home", 0},
        {"an end mark inside closing quotes ends a sentence", "he said \"stop.\" we stopped there",
         starts({text("we stopped there")}), "he said \"stop.\" We stopped there", 0},
        {"a one-word start is ignored", "that is correct correct it is", starts({text("correct")}),
         "that is correct correct it is", 0},
        {"a start at the first word is never marked", "we went home", starts({text("we went home")}), "we went home",
         0},
        {"starts out of order: the later one in the list is passed over",
         "we ate bread we slept well we woke early", starts({text("we woke early"), text("we slept well")}),
         "we ate bread we slept well. We woke early", 1},
        {"a start that is not in the text is passed over", "we ate bread we slept well",
         starts({text("they went out"), text("we slept well")}), "we ate bread. We slept well", 1},
        {"entries that are no texts are passed over", "we ate bread we slept well",
         starts({Json(42), Json(), text("we slept well")}), "we ate bread. We slept well", 1},
        {"words compare without edge punctuation or case", "I think well, I think so", starts({text("Well I think")}),
         "I think. Well, I think so", 1},
        {"a curly apostrophe matches a straight one", "it rained we didn’t go", starts({text("we didn't go")}),
         "it rained. We didn’t go", 1},
        {"an opening quote stays before the capital", "I asked her \"where are you going\" she laughed",
         starts({text("\"where are you"), text("she laughed")}),
         "I asked her. \"Where are you going\". She laughed", 2},
        {"a digit at a sentence start stays", "we met in May 2020 was a hard year", starts({text("2020 was a")}),
         "we met in May. 2020 was a hard year", 1},
        {"ß keeps its case: its capital is two letters", "we wrote the letter ß is special",
         starts({text("ß is special")}), "we wrote the letter. ß is special", 1},
        {"a word with inner capitals keeps its case", "I bought a phone iPhone is expensive",
         starts({text("iPhone is expensive")}), "I bought a phone. iPhone is expensive", 1},
        {"a letter outside the BMP is capitalised", "I wrote it down 𐐨𐐨 is a word", starts({text("𐐨𐐨 is a")}),
         "I wrote it down. 𐐀𐐨 is a word", 1},
        {"a capital stays a capital", "we left Anna stayed at home", starts({text("Anna stayed at")}),
         "we left. Anna stayed at home", 1},
    };
    for (const SentenceCase& testCase : cases) {
        // The inputs are decoded from UTF-8 to UTF-16, where a letter outside the BMP takes two
        // code units. Capitalising must therefore work on whole code points.
        const SentenceStartsApplied result =
            ParagraphSplit::applySentenceStarts(QString::fromUtf8(testCase.input), testCase.sentenceStarts);
        EXPECT_EQ(result.text, QString::fromUtf8(testCase.expected)) << testCase.name;
        EXPECT_EQ(result.sentenceEndsInserted, testCase.inserted) << testCase.name;
    }
}

// Has no count, since apply returns nothing but the text.
struct ParagraphCase {
    const char* name;
    const char* input;
    std::vector<Json> paragraphStarts;
    const char* expected;
};

TEST(ParagraphSplitTest, ParagraphStartsReplaceSentenceBoundariesByBlankLines) {
    const ParagraphCase cases[] = {
        {"a matching sentence starts a paragraph", "I woke up. I ate. Then I left home.", starts({text("Then I left")}),
         "I woke up. I ate.\n\nThen I left home."},
        {"the third word of a key keeps its punctuation", "I woke up. Then I left.", starts({text("Then I left")}),
         "I woke up. Then I left."},
        {"keys compare the raw first three words: a comma differs", "I woke up. Well, I think so.",
         starts({text("Well I think")}), "I woke up. Well, I think so."},
        {"keys ignore case", "I woke up. Then I left home.", starts({text("then i LEFT")}),
         "I woke up.\n\nThen I left home."},
        {"a lower-case sentence is no boundary", "I woke up. then I left home.", starts({text("then I left")}),
         "I woke up. then I left home."},
        {"quotes are stripped from the ends of both keys", "He said hi. \"Then we left,\" she said.",
         starts({text("“Then we left,”")}), "He said hi.\n\n\"Then we left,\" she said."},
        {"a sentence may start with a digit", "It was hard. 2020 was a bad year.", starts({text("2020 was a")}),
         "It was hard.\n\n2020 was a bad year."},
        {"closing brackets stay before the blank line", "(I was tired.) Then I slept well.",
         starts({text("Then I slept")}), "(I was tired.)\n\nThen I slept well."},
        {"an ellipsis is a boundary", "I waited… Then he came back.", starts({text("Then he came")}),
         "I waited…\n\nThen he came back."},
        {"other white space is kept as it was", "One.  Two.\nThree is a number.", starts({text("Three is a")}),
         "One.  Two.\n\nThree is a number."},
        {"a boundary without a match keeps its white space", "One.\tTwo. Three.", starts({text("Four")}),
         "One.\tTwo. Three."},
        {"blank entries and non-texts give no key", "One. Two.", starts({text("   "), Json(5), Json()}),
         "One. Two."},
        {"an end mark without white space is no boundary", "One.Two. Three.", starts({text("Two. Three.")}),
         "One.Two. Three."},
    };
    for (const ParagraphCase& testCase : cases) {
        EXPECT_EQ(ParagraphSplit::apply(QString::fromUtf8(testCase.input), testCase.paragraphStarts),
                  QString::fromUtf8(testCase.expected))
            << testCase.name;
    }
}

// "we stayed in" is in both lists. In the input it follows "great" without an end mark, so no
// paragraph could start there. The sentence pass makes it "great. We stayed in", and the paragraph
// pass then finds the boundary.
TEST(ParagraphSplitTest, FormatCapitalisesFirstSoAParagraphCanStartThere) {
    const ParagraphFormatted formatted = ParagraphSplit::format(
        QStringLiteral("yesterday I went out the weather was great we stayed in the park"),
        starts({text("the weather was"), text("we stayed in")}), starts({text("we stayed in")}));
    EXPECT_EQ(formatted.text, QStringLiteral("yesterday I went out. The weather was great.\n\nWe stayed in the park"));
    EXPECT_EQ(formatted.sentenceEndsInserted, 2);
    EXPECT_EQ(formatted.paragraphBreaks, 1);

    // Blank lines already in the text count too, each pair of line feeds once.
    const ParagraphFormatted existing =
        ParagraphSplit::format(QStringLiteral("One.\n\n\nTwo. Three is odd here."), {}, starts({text("Three is odd")}));
    EXPECT_EQ(existing.text, QStringLiteral("One.\n\n\nTwo.\n\nThree is odd here."));
    // The three line feeds after "One." hold one pair with one left over, which counts as 1. The
    // break inserted before "Three" is the second.
    EXPECT_EQ(existing.paragraphBreaks, 2);
}

// An answer needs an object with a paragraphStarts array. A missing or null sentenceStarts is read
// as an empty list, but one of another type makes the whole answer unusable, as does text after
// the JSON. Unknown keys are ignored.
TEST(ParagraphSplitTest, AnswersAreReadOnlyInTheirOneShape) {
    struct AnswerCase {
        const char* content;
        bool usable;
        // Expected list sizes before any filtering: numbers and nulls inside the arrays are kept
        // and counted, so ["a b", 3] gives 2. In unusable cases the sizes are not compared.
        std::size_t sentenceStarts;
        std::size_t paragraphStarts;
    };
    const AnswerCase cases[] = {
        {R"({"sentenceStarts": [], "paragraphStarts": []})", true, 0, 0},
        {R"({"paragraphStarts": ["we went home"]})", true, 0, 1},
        {R"({"sentenceStarts": null, "paragraphStarts": []})", true, 0, 0},
        {R"({"sentenceStarts": ["a b", 3], "paragraphStarts": [1, "a b", null], "extra": true})", true, 2, 3},
        {R"({"sentenceStarts": "we went", "paragraphStarts": []})", false, 0, 0},
        {R"({"sentenceStarts": []})", false, 0, 0},
        {R"({"paragraphStarts": {}})", false, 0, 0},
        {R"({"paragraphStarts": null})", false, 0, 0},
        {R"([{"paragraphStarts": []}])", false, 0, 0},
        {R"({"paragraphStarts": []} and more)", false, 0, 0},
        {"not JSON at all", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const AnswerCase& testCase : cases) {
        const auto answer = ParagraphSplit::parseAnswer(QString::fromUtf8(testCase.content));
        // Compares presence first, so the sizes below are read from an answer that exists.
        ASSERT_EQ(answer.has_value(), testCase.usable) << testCase.content;
        if (answer) {
            EXPECT_EQ(answer->sentenceStarts.size(), testCase.sentenceStarts) << testCase.content;
            EXPECT_EQ(answer->paragraphStarts.size(), testCase.paragraphStarts) << testCase.content;
        }
    }
}

// Punctuation stays part of its word, so "well," and "think…" count as one word each, and leading,
// trailing or repeated white space adds none.
TEST(ParagraphSplitTest, WordsAreRunsOfNonWhiteSpace) {
    EXPECT_EQ(ParagraphSplit::wordCount(QString()), 0);
    EXPECT_EQ(ParagraphSplit::wordCount(QStringLiteral("   \n\t")), 0);
    EXPECT_EQ(ParagraphSplit::wordCount(QStringLiteral("  well,  I\nthink… so ")), 4);
    // No-break space and em space separate words too. The escape takes exactly four hex digits, so
    // the b and c that follow are letters of the text.
    EXPECT_EQ(ParagraphSplit::wordCount(QStringLiteral("a\u00A0b\u2003c")), 3);
    EXPECT_EQ(ParagraphSplit::wordCount(QStringLiteral("word ").repeated(40)), 40);
}

}  // namespace
}  // namespace quorbel
