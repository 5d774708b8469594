/*
 * Checks how a conversation's usage ledger is read, written and updated. Each update takes the
 * current ledger, possibly null, together with the conversation, and returns a ledger pointer.
 * Usage is added to a running total and, depending on the turn it belongs to, also to the last
 * turn or to the exchange still open. Committing an exchange moves the open amount into the last
 * turn. The tests share one conversation and one usage value, so expected ledgers can be written
 * as sums.
 */
#include "product/models/conversation_ledger.h"
#include "tests/support/utf8_text.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using test::q;

ConversationTurn exchange(const char* id) {
    return ConversationTurn::exchange(q(id), q("m"), TutorReply({.reply = q("r")}), LearnerInputChannel::typed);
}

// Two exchanges with a dialect-change marker between them, and the marker last.
const ConversationTurns kConversation = {exchange("turn-1"), ConversationTurn::marker(q("variant-2"), q("m")),
                                         exchange("turn-4"), ConversationTurn::marker(q("variant-4"), q("m"))};

const ModelUsage kUsage(1, 2, 3, 0.5, 0);

TEST(ConversationLedgerTest, ReadsLeniently) {
    // A first counted turn of 0 is out of range and falls back to the empty ledger's value. A
    // document that is not an object reads as an empty ledger.
    EXPECT_EQ(ConversationLedger::fromJson(Json::parse(R"({"usageFromTurn": 0})")), ConversationLedger::emptyLedger());
    EXPECT_EQ(ConversationLedger::fromJson(Json::parse("[1]")), ConversationLedger::emptyLedger());
    // Each field falls back by itself, so one bad value does not discard the rest. The float 2.0,
    // the negative count and the string "9" become 0, and the array becomes zero usage, while 7, 9
    // and the lone cost are kept.
    EXPECT_EQ(ConversationLedger::fromJson(Json::parse(
                  R"({"historyWindowStart": 2.0, "lastSentHistoryTurns": -1, "usageTotal": {"costUsd": 0.5},)"
                  R"("usageLastTurn": [], "usageFromTurn": 7, "lastRequestInputTokens": 9, "lastRequestInputChars": "9"})")),
              ConversationLedger(0, 0, ModelUsage(0, 0, 0, 0.5, 0), ModelUsage::zero(), ModelUsage::zero(), 7, 9, 0));
}

TEST(ConversationLedgerTest, WritesKeysInOrderAndReadsThemBack) {
    const ConversationLedger ledger(3, 4, kUsage, ModelUsage(0, 0, 1, 0.0, 1), ModelUsage::zero(), 2, 100, 400);
    // Comparing the dumped text fixes the key order as well as the values. A Json type that sorted
    // its keys would fail, because usageTotal comes before lastRequestInputTokens.
    EXPECT_EQ(ledger.toJson().dump(),
              R"({"historyWindowStart":3,"lastSentHistoryTurns":4,)"
              R"("usageTotal":{"cacheHitTokens":1,"cacheMissTokens":2,"completionTokens":3,"costUsd":0.5,"unpricedCalls":0},)"
              R"("usageLastTurn":{"cacheHitTokens":0,"cacheMissTokens":0,"completionTokens":1,"costUsd":0.0,"unpricedCalls":1},)"
              R"("usageOpenExchange":{"cacheHitTokens":0,"cacheMissTokens":0,"completionTokens":0,"costUsd":0.0,"unpricedCalls":0},)"
              R"("usageFromTurn":2,"lastRequestInputTokens":100,"lastRequestInputChars":400})");
    EXPECT_EQ(ConversationLedger::fromJson(ledger.toJson()), ledger);
}

TEST(ConversationLedgerTest, CopyKeepsTheFirstCountedTurn) {
    const ConversationLedger ledger(0, 0, kUsage, kUsage, kUsage, 5, 1, 2);
    const ConversationLedger copy = ledger.copyWith({.historyWindowStart = 3, .lastRequestInputChars = 9});
    EXPECT_EQ(copy, ConversationLedger(3, 0, kUsage, kUsage, kUsage, 5, 1, 9));
}

TEST(ConversationLedgerTest, NewLedgerCountsFromTheNextExchange) {
    // Only exchanges are counted, not markers: four entries hold two exchanges, so counting starts
    // at 3. Numbers inside the ids play no part.
    EXPECT_EQ(ConversationLedger::forConversation(kConversation).usageFromTurn(), 3);
    EXPECT_EQ(ConversationLedger::forConversation({}).usageFromTurn(), 1);
}

// The total grows in each case. The last turn grows only if the id names the last exchange, which
// is found by skipping trailing markers. Usage without an id goes to the open exchange unless it
// is flagged conversation-only, and that flag does not stop a matching id from counting.
TEST(ConversationLedgerTest, RecordsUsageWhereItBelongs) {
    const auto ledger = std::make_shared<const ConversationLedger>(
        ConversationLedger(1, 1, kUsage, kUsage, kUsage, 1, 10, 40));
    struct Case {
        const char* name;
        std::optional<QString> turnId;
        bool conversationOnly;
        ModelUsage lastTurn;
        ModelUsage openExchange;
    };
    const Case cases[] = {
        {"last exchange, even with a marker after it", q("turn-4"), false, kUsage + kUsage, kUsage},
        {"an older exchange counts in the total only", q("turn-1"), false, kUsage, kUsage},
        {"a marker is no exchange", q("variant-4"), false, kUsage, kUsage},
        {"no turn: the open exchange", std::nullopt, false, kUsage, kUsage + kUsage},
        {"conversation-only usage: total only", std::nullopt, true, kUsage, kUsage},
        {"conversation-only with the last exchange", q("turn-4"), true, kUsage + kUsage, kUsage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConversationLedgerPtr next =
            ConversationLedger::withUsage(ledger, kConversation, kUsage, c.turnId, c.conversationOnly);
        EXPECT_EQ(*next, ConversationLedger(1, 1, kUsage + kUsage, c.lastTurn, c.openExchange, 1, 10, 40));
    }
    // With no ledger yet, one is started at exchange 3 and the usage is booked into it as open.
    const ConversationLedgerPtr created =
        ConversationLedger::withUsage(nullptr, kConversation, kUsage, std::nullopt, false);
    EXPECT_EQ(*created, ConversationLedger(0, 0, kUsage, ModelUsage::zero(), kUsage, 3, 0, 0));
}

TEST(ConversationLedgerTest, CommitMakesTheOpenExchangeTheLastTurn) {
    const ModelUsage open(10, 10, 10, 1.0, 0);
    const auto ledger = std::make_shared<const ConversationLedger>(
        ConversationLedger(0, 0, open, kUsage, open, 1, 100, 400));
    // The new last turn is the open amount plus the final usage, (11, 12, 13, 1.5, 0), replacing
    // the old last turn instead of adding to it. The open amount then resets to zero. The total
    // grows by the final usage alone, since it already contained the open part.
    const ConversationLedgerPtr measured =
        ConversationLedger::withCommittedExchange(ledger, kConversation, {2, 5, 800, 3000}, kUsage);
    EXPECT_EQ(*measured, ConversationLedger(2, 5, open + kUsage, open + kUsage, ModelUsage::zero(), 1, 800, 3000));

    // Zero input tokens means no measurement, so the previous pair of 100 tokens and 400
    // characters stays. Taking the 500 characters alone would pair them with tokens from another
    // request.
    const ConversationLedgerPtr unmeasured =
        ConversationLedger::withCommittedExchange(ledger, kConversation, {0, 0, 0, 500}, kUsage);
    EXPECT_EQ(unmeasured->lastRequestInputTokens(), 100);
    EXPECT_EQ(unmeasured->lastRequestInputChars(), 400);

    const ConversationLedgerPtr created =
        ConversationLedger::withCommittedExchange(nullptr, kConversation, {0, 2, 50, 200}, kUsage);
    EXPECT_EQ(*created, ConversationLedger(0, 2, kUsage, kUsage, ModelUsage::zero(), 3, 50, 200));
}

TEST(ConversationLedgerTest, TranslationUsage) {
    const auto ledger = std::make_shared<const ConversationLedger>(
        ConversationLedger(0, 0, kUsage, kUsage, kUsage, 1, 0, 0));
    // Zero usage returns the very same pointer, and null stays null, so no ledger is created for
    // nothing.
    EXPECT_EQ(ConversationLedger::withTranslationUsage(ledger, kConversation, ModelUsage::zero(), q("turn-4")), ledger);
    EXPECT_EQ(ConversationLedger::withTranslationUsage(nullptr, kConversation, ModelUsage::zero(), q("turn-4")), nullptr);
    EXPECT_EQ(*ConversationLedger::withTranslationUsage(ledger, kConversation, kUsage, q("turn-4")),
              ConversationLedger(0, 0, kUsage + kUsage, kUsage + kUsage, kUsage, 1, 0, 0));
    EXPECT_EQ(*ConversationLedger::withTranslationUsage(ledger, kConversation, kUsage, q("turn-1")),
              ConversationLedger(0, 0, kUsage + kUsage, kUsage, kUsage, 1, 0, 0));
    // The usage still lands in the last turn, although the new ledger counts from exchange 3.
    EXPECT_EQ(*ConversationLedger::withTranslationUsage(nullptr, kConversation, kUsage, q("turn-4")),
              ConversationLedger(0, 0, kUsage, kUsage, ModelUsage::zero(), 3, 0, 0));
}

}  // namespace
}  // namespace quorbel
