// The focus row's values, and the pure parts of sizing a request: characters per token and the
// smallest fitting window start.
#include "product/assets/asset_locator.h"
#include "product/l10n/shared_english_texts.h"
#include "product/services/conversation/conversation_focus.h"
#include "product/services/conversation/conversation_request_budget.h"
#include "tests/support/utf8_text.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using test::q;

// Builds an exchange whose goal and topic can each be left out; the message and reply are fixed
// because the focus does not depend on them. Number 1 gives the id "turn-1".
ConversationTurn exchange(int number, std::optional<LearnerGoal> goal, std::optional<QString> topic) {
    TutorReplyFields fields{.reply = q("Reply.")};
    fields.learnerGoal = goal;
    // Without a topic the reply has no topic notes at all, which is the "goal without notes" case
    // below.
    if (topic) {
        fields.topicNotes = TopicNotes(*topic, std::nullopt, {}, {});
    }
    return ConversationTurn::exchange(QStringLiteral("turn-%1").arg(number), q("Message."), TutorReply(fields),
                                      LearnerInputChannel::typed);
}

class ConversationFocusTest : public ::testing::Test {
protected:
    // The tests of this suite only read the texts, so they are installed once for the suite and
    // removed after its last test.
    static void SetUpTestSuite() {
        installSharedEnglishTextsForTesting(std::make_shared<const SharedEnglishTexts>(
            SharedEnglishTexts::parse(AssetLocator::standard().read(sharedEnglishTextsAssetKey))));
    }
    static void TearDownTestSuite() { installSharedEnglishTextsForTesting(nullptr); }
};

TEST_F(ConversationFocusTest, FiveModeRowsInMenuOrderEachWithItsMessage) {
    const auto& rows = ConversationModeChoice::all();
    QStringList ids;
    for (const ConversationModeChoice* row : rows) {
        ids.append(row->id());
        // forGoal returns the very row that all() lists, not a copy. That is why modes can be
        // compared as pointers here and in the focus test.
        EXPECT_EQ(ConversationModeChoice::forGoal(row->goal()), row);
        EXPECT_FALSE(row->message().trimmed().isEmpty());
    }
    EXPECT_EQ(ids, (QStringList{q("vent"), q("learn"), q("sort"), q("decide"), q("chat")}));
    EXPECT_EQ(ConversationModeChoice::forGoal(std::nullopt), nullptr);
    EXPECT_EQ(ConversationModeChoice::forGoal(LearnerGoal::sortThoughts)->message(),
              sharedText(SharedText::conversationModeMessageSortThoughts));
    EXPECT_EQ(conversationTopicChangeMessage(), sharedText(SharedText::conversationTopicChangeMessage));
}

TEST_F(ConversationFocusTest, TheFocusComesFromTheNewestExchangeOnly) {
    const auto marker = ConversationTurn::marker(q("variant-1"), q("Now British English."));
    // Markers are skipped when the newest exchange is looked for, but an exchange without a focus
    // is not. With learn and "travel" in turn 1 and nothing in turn 2, the result has neither mode
    // nor topic.
    const struct {
        const char* name;
        ConversationTurns turns;
        const ConversationModeChoice* mode;
        std::optional<QString> topic;
    } cases[] = {
        {"empty", {}, nullptr, std::nullopt},
        {"markers only", {marker}, nullptr, std::nullopt},
        {"goal without notes", {exchange(1, LearnerGoal::decide, std::nullopt)},
         ConversationModeChoice::forGoal(LearnerGoal::decide), std::nullopt},
        {"marker after the newest exchange",
         {exchange(1, LearnerGoal::vent, q("work")), marker}, ConversationModeChoice::forGoal(LearnerGoal::vent),
         q("work")},
        {"older focus not carried forward",
         {exchange(1, LearnerGoal::learn, q("travel")), exchange(2, std::nullopt, std::nullopt)}, nullptr,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ConversationFocusSummary summary = ConversationFocusSummary::fromHistory(c.turns);
        EXPECT_EQ(summary.mode(), c.mode);
        EXPECT_EQ(summary.topic(), c.topic);
    }
}

// The measured ratio counts when it lies from 2 to 8, both ends included; otherwise 4.4 is used.
// So 3500 characters over 1000 tokens give 3.5, while 1900 over 1000 would be 1.9 and falls back
// to 4.4, as do zero tokens.
TEST(ConversationRequestBudgetTest, CharactersPerTokenComeFromAPlausibleLedgerOnly) {
    // Only the measured tokens and characters vary; the other ledger values are fixed.
    const auto ledger = [](std::int64_t tokens, std::int64_t chars) {
        return ConversationLedger(0, 0, ModelUsage::zero(), ModelUsage::zero(), ModelUsage::zero(), 1,
                                  tokens, chars);
    };
    const struct {
        std::int64_t tokens;
        std::int64_t chars;
        double expected;
    } cases[] = {
        {0, 4000, 4.4}, {1000, 0, 4.4}, {1000, 1900, 4.4}, {1000, 8100, 4.4},
        {1000, 2000, 2.0}, {1000, 8000, 8.0}, {1000, 3500, 3.5},
    };
    for (const auto& c : cases) {
        const ConversationLedger value = ledger(c.tokens, c.chars);
        EXPECT_DOUBLE_EQ(charactersPerTokenOf(&value), c.expected) << c.tokens << " " << c.chars;
    }
    // A conversation without a ledger gets the same fallback as an implausible one.
    EXPECT_DOUBLE_EQ(charactersPerTokenOf(nullptr), 4.4);
}

// The predicate must be monotone: once a start fits, every later one fits too. Halving 40
// candidates needs about six probes, so the limit of seven rules out a linear scan.
TEST(ConversationRequestBudgetTest, TheSmallestFittingStartIsFoundByHalvingWithoutTestingTheUpperBound) {
    for (qint64 smallestFitting = 0; smallestFitting <= 40; ++smallestFitting) {
        std::vector<qint64> tested;
        const qint64 found = smallestFittingStart(0, 40, [&](qint64 start) {
            // Records each probe, so the test can check how many there were and that 40 was not
            // among them. When the smallest fitting start is 40 itself, it is returned because
            // everything below has failed.
            tested.push_back(start);
            return start >= smallestFitting;
        });
        EXPECT_EQ(found, smallestFitting);
        EXPECT_LE(tested.size(), 7u);
        EXPECT_EQ(std::count(tested.begin(), tested.end(), 40), 0);
    }
    // Nothing fits: the upper bound stands for the empty window.
    EXPECT_EQ(smallestFittingStart(3, 9, [](qint64) { return false; }), 9);
    // An empty range answers with its bound, here 5, even though the predicate would refuse it.
    EXPECT_EQ(smallestFittingStart(5, 5, [](qint64) { return false; }), 5);
}

}  // namespace
}  // namespace quorbel
