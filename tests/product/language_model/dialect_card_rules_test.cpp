/*
 * Feeds hand-built dialect pairs through applyDialectPacket and compares the verdicts with
 * expected rule names, cards and keys. The pair builder makes one well-formed Json item for a case
 * to bend, and rulesOf folds a verdict's refusals into one string, so an empty string means that
 * no rule refused the pair. The tests go from pairs judged alone, to what one call remembers
 * between its pairs, to word keys stored beforehand, and end with the fields of a finished card.
 */
#include "product/language_model/dialect_card_rules.h"
#include "tests/support/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quorbel {
namespace {

using test::q;

// Names keep the order in which the verdict holds them, so an expected "near,dup" pins the order
// as well as the set.
std::string rulesOf(const DialectPairVerdict& verdict) {
    std::string text;
    for (DialectCardRule rule : verdict.rules()) {
        text += (text.empty() ? "" : ",") + dialectCardRuleName(rule).toStdString();
    }
    return text;
}

// The index is a Json value so that a case can pass digits, a sign or a real number. "used"
// repeats the American form and the variety stays "US", even where the text holds only the British
// form.
Json pair(Json messageIndex, const char* american, const char* british, const char* usedBase,
          const char* meaning = "It is the path beside a road.") {
    Json item = Json::object();
    item["messageIndex"] = std::move(messageIndex);
    item["used"] = american;
    item["usedBase"] = usedBase;
    item["usedVariety"] = "US";
    item["americanEnglishForm"] = american;
    item["britishEnglishForm"] = british;
    item["kind"] = "word";
    item["meaningSentence"] = meaning;
    return item;
}

// Pairs count these texts from 1: index 5 is the text with neither form, and 6 is already past the
// end.
const QStringList kTexts = {q("We walked on the sidewalk."), q("I live in a flat with two cupcakes."),
                            q("My tyre is flat."), q("What colour is it?"), q("Nothing here.")};

TEST(DialectCardRulesTest, JudgesEachPairOnItsOwn) {
    struct Case {
        const char* name;
        Json item;
        std::string rules;
    };
    Json missingForm = pair(1, "sidewalk", "pavement", "sidewalk");
    missingForm.erase("britishEnglishForm");
    // An anchor must start at a word start but may end inside a word: in text 2, "cupcake" is
    // found in "cupcakes" while "cake" is not. Either form is enough, so apartment/flat passes on
    // "flat" alone.
    const std::vector<Case> cases = {
        {"good", pair(1, "sidewalk", "pavement", "sidewalk"), ""},
        {"index as digits", pair("1", "Sidewalk", "pavement", "sidewalk"), ""},
        {"index with a letter", pair("2a", "flat", "apartment", "flat"), "shape"},
        {"index with a line end", pair("1\n", "sidewalk", "pavement", "sidewalk"), "shape"},
        {"index with a sign", pair("+1", "sidewalk", "pavement", "sidewalk"), "shape"},
        {"index 0", pair(0, "flat", "apartment", "flat"), "shape"},
        {"index past the texts", pair(6, "flat", "apartment", "flat"), "shape"},
        {"index as a real", pair(1.0, "sidewalk", "pavement", "sidewalk"), "shape"},
        {"blank form", pair(1, "sidewalk", "  ", "sidewalk"), "shape"},
        {"missing form", missingForm, "shape"},
        {"not an object", Json::array({1, 2}), "shape"},
        {"not in the message", pair(5, "sidewalk", "pavement", "sidewalk"), "anch"},
        {"other form found", pair(2, "apartment", "flat", "apartment"), ""},
        {"form starts a longer word", pair(2, "cupcake", "fairy cake", "cupcake"), ""},
        {"form inside a word", pair(2, "cake", "bun", "cake"), "anch"},
        {"only articles differ", pair(2, "the flat", "a flat", "flat"), "art"},
        {"spelling", pair(3, "tire", "tyre", "tire"), "near"},
        {"same words", pair(4, "Colour", "colour", "colour"), "same,near"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new call without stored keys for each case, so no case can be refused as a repeat of
        // an earlier one.
        const auto verdicts = applyDialectPacket({}, kTexts, {c.item});
        ASSERT_EQ(verdicts.size(), 1u);
        EXPECT_EQ(rulesOf(verdicts[0]), c.rules);
        EXPECT_EQ(verdicts[0].card().has_value(), c.rules.empty());
        // Only a "shape" refusal loses the message index; a pair refused by another rule still
        // tells which text it pointed at.
        EXPECT_EQ(verdicts[0].messageIndex().has_value(), c.rules != "shape");
    }
}

TEST(DialectCardRulesTest, RemembersWordsAndPairsAcrossOneAnswer) {
    const std::vector<Json> pairs = {
        pair(1, "sidewalk", "pavement", "The  Sidewalks"),
        pair(1, "sidewalk", "pavement", "sidewalks"),        // the same learner word again
        pair(2, "apartment", "flat", "apartment"),
        pair(2, "apartment", "flat", "flat in town"),         // the same pair, another word
        pair(3, "tire", "tyre", "tire", "   "),               // no rule, but nothing to show
        pair(3, "tire", "tyre", "tyre"),                      // near words still count as seen keys
        pair(3, "tire", "tyre", "tire"),                      // a word seen in this answer
    };
    const auto verdicts = applyDialectPacket({}, kTexts, pairs);
    std::vector<std::string> rules;
    for (const auto& verdict : verdicts) {
        rules.push_back(rulesOf(verdict));
    }
    // "The  Sidewalks" and "sidewalks" give one key, hence "dup". "flat in town" is a new word,
    // but apartment/flat was already accepted, hence "samePair". The last pair is "dup" because
    // "tire" was recorded even though its first pair was refused as "near".
    EXPECT_EQ(rules, (std::vector<std::string>{"", "dup", "", "samePair", "near", "near", "near,dup"}));
    EXPECT_EQ(verdicts[0].key(), q("sidewalks"));
    EXPECT_FALSE(verdicts[3].card());
    // The newest key comes first and the stored ones follow. "flat in town" was stored already, so
    // it moves to the front instead of appearing twice, and the keys of the "near" pairs are left
    // out.
    EXPECT_EQ(nextDialectWordKeys({q("pacifier"), q("flat in town")}, verdicts),
              (ImmutableList<QString>{q("flat in town"), q("apartment"), q("sidewalks"), q("pacifier")}));

    // A good pair without a meaning is not a seen pair: the next one with a meaning is a card.
    const auto meaningless = applyDialectPacket(
        {}, kTexts, {pair(1, "sidewalk", "pavement", "a", " "), pair(1, "sidewalk", "pavement", "b")});
    // The base words "a" and "b" differ, so the word rule stays out of the way and only the memory
    // of pairs is tested.
    EXPECT_EQ(rulesOf(meaningless[1]), "");
    EXPECT_FALSE(meaningless[0].card());
    EXPECT_TRUE(meaningless[1].card());
}

TEST(DialectCardRulesTest, AWordThatAlreadyHasACardIsRefusedOnlyByItsBaseForm) {
    const ImmutableList<QString> stored = {q("sidewalk"), q("pacifier")};
    // The blank last argument is usedBase, which makes the key come from "used".
    Json fromUsed = pair(1, "sidewalk", "pavement", " ");
    const auto verdicts = applyDialectPacket(stored, kTexts, {pair(1, "sidewalk", "pavement", "Sidewalk"), fromUsed});
    EXPECT_EQ(rulesOf(verdicts[0]), "a");
    // A key taken from "used" is never refused for that.
    EXPECT_EQ(verdicts[1].key(), q("sidewalk"));
    EXPECT_EQ(rulesOf(verdicts[1]), "");
    EXPECT_EQ(nextDialectWordKeys({q("pacifier"), q("sidewalk")}, verdicts),
              (ImmutableList<QString>{q("sidewalk"), q("pacifier")}));
    // Case and runs of white space are levelled, then one leading article is dropped. A lone "the"
    // stays, since nothing would be left, and "An  an Apple" loses only its first article.
    EXPECT_EQ(normDialectKey(q("  The \t Sidewalks ")), q("sidewalks"));
    EXPECT_EQ(normDialectKey(q("the")), q("the"));
    EXPECT_EQ(normDialectKey(q("An  an Apple")), q("an apple"));
}

TEST(DialectCardRulesTest, ACardTakesTrimmedFormsTheKindAndTheOlderMeaningKey) {
    Json item = pair(1, " sidewalk ", "pavement\n", "sidewalk");
    item["kind"] = "phrase";
    item.erase("meaningSentence");
    item["polishMeaning"] = " Chodnik to sidewalk. ";
    auto card = applyDialectPacket({}, kTexts, {item})[0].card();
    ASSERT_TRUE(card);
    EXPECT_EQ(*card, DialectDifference(q("sidewalk"), q("pavement"), DialectDifferenceKind::phrase, q("Chodnik to sidewalk.")));

    item["kind"] = "Spelling";
    // "polishMeaning" is still in the item here, so this also shows that "meaningSentence" wins
    // when both are present.
    item["meaningSentence"] = "It is a path.";
    card = applyDialectPacket({}, kTexts, {item})[0].card();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->kind(), DialectDifferenceKind::word);
    EXPECT_EQ(card->meaningSentence(), q("It is a path."));
    EXPECT_FALSE(card->englishExplanation());
}

}  // namespace
}  // namespace quorbel
