/*
 * Checks how conversation data is read from loose JSON and turned into typed values, notes, turns
 * and spoken texts. The enum readers and the notes decoder take parsed JSON of the wrong type
 * without throwing: they answer with a default value, an empty optional or an empty list. Turn
 * tests build markers and exchanges by hand and check that the lookups tell them apart. The text
 * tests depend on a shared set of English texts, which their fixture installs before each test and
 * takes away afterwards.
 */
#include "product/models/conversation_enums.h"
#include "product/models/conversation_texts.h"
#include "product/models/conversation_turn.h"
#include "product/models/topic_notes.h"
#include "tests/support/utf8_text.h"

#include "product/l10n/shared_english_texts.h"
#include "tests/product/models/qstring_printer.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using test::q;

// Takes JSON source, not a plain value, so a JSON string needs its own quotes inside the raw
// literal: R"("phrase")" parses to the string phrase. Malformed source throws from Json::parse and
// fails the test.
Json j(const char* text) {
    return Json::parse(text);
}

// The whole word must match once trimmed and lower-cased, so "naturally" is no match. Unknown
// words, numbers and null all fall back to grammar.
TEST(ConversationEnumsTest, CorrectionKindReadsTrimmedLowerCasedNatural) {
    EXPECT_EQ(correctionKindFromWire(j(R"("  Natural ")")), CorrectionKind::natural);
    EXPECT_EQ(correctionKindFromWire(j(R"("NATURAL")")), CorrectionKind::natural);
    EXPECT_EQ(correctionKindFromWire(j(R"("naturally")")), CorrectionKind::grammar);
    EXPECT_EQ(correctionKindFromWire(j("1")), CorrectionKind::grammar);
    EXPECT_EQ(correctionKindFromWire(Json()), CorrectionKind::grammar);
    EXPECT_EQ(correctionKindName(CorrectionKind::natural), q("natural"));
}

// A goal has no default, so unknown, empty or non-string input gives nullopt. Case folding leaves
// the underscore alone: "Sort_Thoughts" becomes sort_thoughts and matches, while "sortThoughts"
// lacks the underscore and does not.
TEST(ConversationEnumsTest, LearnerGoalReadsWireNames) {
    EXPECT_EQ(learnerGoalFromWire(j(R"(" DECIDE")")), LearnerGoal::decide);
    EXPECT_EQ(learnerGoalFromWire(j(R"("Sort_Thoughts")")), LearnerGoal::sortThoughts);
    EXPECT_EQ(learnerGoalFromWire(j(R"("sortThoughts")")), std::nullopt);
    EXPECT_EQ(learnerGoalFromWire(j(R"("")")), std::nullopt);
    EXPECT_EQ(learnerGoalFromWire(j("[]")), std::nullopt);
    // Each goal must survive being written and read back, so a goal added to the list with a wire
    // name the reader doesn't know fails here.
    for (const LearnerGoal goal : allLearnerGoals) {
        EXPECT_EQ(learnerGoalFromWire(Json(learnerGoalWireName(goal).toStdString())), goal);
    }
}

// Unlike the two readers above, these neither trim nor fold case. "Spelling" and " spelling"
// therefore both end up as word, the fallback for cards, and "Speech" ends up as typed, the
// fallback for channels.
TEST(ConversationEnumsTest, CardKindAndChannelMatchExactly) {
    EXPECT_EQ(dialectDifferenceKindFromWire(j(R"("Spelling")")), DialectDifferenceKind::word);
    EXPECT_EQ(dialectDifferenceKindFromWire(j(R"("phrase")")), DialectDifferenceKind::phrase);
    EXPECT_EQ(dialectDifferenceKindFromWire(j(R"(" spelling")")), DialectDifferenceKind::word);
    EXPECT_EQ(dialectDifferenceKindFromWire(Json()), DialectDifferenceKind::word);
    EXPECT_EQ(learnerInputChannelFromWire(j(R"("Speech")")), LearnerInputChannel::typed);
    EXPECT_EQ(learnerInputChannelFromWire(j(R"("speech")")), LearnerInputChannel::speech);
    EXPECT_EQ(learnerInputChannelFromWire(j("true")), LearnerInputChannel::typed);
}

TEST(TopicNotesTest, DecodesLooseValues) {
    // The main matter decides whether there are notes at all: when it is blank, null or not a
    // string, the result is nullopt, even if the other three values are good.
    EXPECT_EQ(TopicNotes::tryDecode(j(R"("   ")"), j(R"("e")"), j(R"(["a"])"), j(R"(["b"])")), std::nullopt);
    EXPECT_EQ(TopicNotes::tryDecode(Json(), Json(), Json(), Json()), std::nullopt);
    EXPECT_EQ(TopicNotes::tryDecode(j("3"), Json(), Json(), Json()), std::nullopt);
    // Damage in the other values is dropped piece by piece. The blank second value becomes
    // nullopt, the bare string where a list belongs becomes an empty list, and the last list loses
    // 1 and " " but keeps word, trimmed, and x.
    EXPECT_EQ(TopicNotes::tryDecode(j(R"(" matter ")"), j(R"(" ")"), j(R"("a text")"), j(R"([1, " ", "  word  ", "x"])")),
              TopicNotes(q("matter"), std::nullopt, {}, {q("word"), q("x")}));
    EXPECT_EQ(TopicNotes::tryDecode(j(R"("m")"), j(R"(" covered ")"), j("[]"), Json()),
              TopicNotes(q("m"), q("covered"), {}, {}));
}

// Comparing the dumped string pins the key order as well as the values. An absent explored is
// written as null and empty lists as [], so all four keys are present in both cases.
TEST(TopicNotesTest, WritesKeysInOrder) {
    EXPECT_EQ(TopicNotes(q("m"), std::nullopt, {q("a")}, {}).toJson().dump(),
              R"({"mainMatter":"m","explored":null,"earlierTopics":["a"],"usedStories":[]})");
    EXPECT_EQ(TopicNotes(q("m"), q("e"), {}, {q("s")}).toJson().dump(),
              R"({"mainMatter":"m","explored":"e","earlierTopics":[],"usedStories":["s"]})");
}

TEST(ConversationTurnTest, MarkersCarryTheSharedEmptyReply) {
    const ConversationTurn marker = ConversationTurn::marker(q("variant-3"), q("US → UK"));
    EXPECT_TRUE(marker.isMarker());
    EXPECT_EQ(marker.userMessage(), q(""));
    EXPECT_EQ(marker.inputChannel(), LearnerInputChannel::typed);
    EXPECT_EQ(marker.tutorReply(), TutorReply::empty());
    EXPECT_TRUE(TutorReply::empty().dialectDifferences().empty());
    EXPECT_FALSE(TutorReply::empty().hasCompleteCorrection());

    // The marker stands last on purpose: lastExchange has to step back over it to reach turn-1,
    // and exchangeCount has to leave it out, giving 1 for two turns.
    const ConversationTurns turns = {ConversationTurn::exchange(q("turn-1"), q("a"), TutorReply::empty(),
                                                                LearnerInputChannel::speech),
                                     marker};
    EXPECT_EQ(lastExchange(turns)->id(), q("turn-1"));
    EXPECT_EQ(exchangeCount(turns), 1u);
    // With markers alone there is no exchange to point to, so callers must be ready for a null
    // pointer.
    EXPECT_EQ(lastExchange({marker}), nullptr);
}

TEST(ConversationTurnTest, CompleteCorrectionNeedsFormAndExplanation) {
    EXPECT_TRUE(TutorReply({.correctionEnglishForm = q("F"), .correctionExplanation = q("E")}).hasCompleteCorrection());
    EXPECT_FALSE(TutorReply({.correctionEnglishForm = q("F")}).hasCompleteCorrection());
    EXPECT_FALSE(TutorReply({.correctionExplanation = q("E")}).hasCompleteCorrection());
}

// Titles and card speech are looked up in texts shared by the whole process, so each test here
// needs them installed first.
class ConversationTextsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Holds just the four texts these tests look up. Each "@" entry describes the text of the
        // same name and declares the placeholders it may use, here american and british.
        installSharedEnglishTextsForTesting(std::make_shared<const SharedEnglishTexts>(SharedEnglishTexts::parse(q(R"({
            "correctionTitleGrammar": "Grammar", "@correctionTitleGrammar": {"description": "d"},
            "correctionTitleNatural": "More natural", "@correctionTitleNatural": {"description": "d"},
            "dialectDifferenceSpeechSay": "Americans say {american}; the British say {british}.",
            "@dialectDifferenceSpeechSay": {"description": "d", "placeholders": {"american": {}, "british": {}}},
            "dialectDifferenceSpeechWrite": "Americans write {american}; the British write {british}.",
            "@dialectDifferenceSpeechWrite": {"description": "d", "placeholders": {"american": {}, "british": {}}}
        })"))));
    }
    // Clears the shared texts so that later tests in the same process don't come to depend on this
    // small set.
    void TearDown() override { installSharedEnglishTextsForTesting(nullptr); }
};

TEST_F(ConversationTextsTest, CorrectionTitles) {
    EXPECT_EQ(correctionKindTitle(CorrectionKind::grammar), q("Grammar"));
    EXPECT_EQ(correctionKindTitle(CorrectionKind::natural), q("More natural"));
}

TEST_F(ConversationTextsTest, CardSpeechPrefersANonBlankExplanation) {
    // An explanation of spaces counts as none, so the sentence is built from a template. The kind
    // picks it: spelling takes the "write" text, and word, in the next check, takes the "say"
    // text.
    EXPECT_EQ(dialectDifferenceSpeech(DialectDifference(q("color"), q("colour"), DialectDifferenceKind::spelling,
                                                        q("s"), q("   "))),
              q("Americans write color; the British write colour."));
    EXPECT_EQ(dialectDifferenceSpeech(DialectDifference(q("fall"), q("autumn"), DialectDifferenceKind::word, q("s"))),
              q("Americans say fall; the British say autumn."));
    // Trimming serves only to judge whether the explanation is blank; the text itself comes back
    // with its outer spaces intact.
    EXPECT_EQ(dialectDifferenceSpeech(DialectDifference(q("a"), q("b"), DialectDifferenceKind::phrase, q("s"),
                                                        q(" Said as it is. "))),
              q(" Said as it is. "));
}

}  // namespace
}  // namespace quorbel
