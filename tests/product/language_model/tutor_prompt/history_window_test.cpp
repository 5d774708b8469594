/*
 * Checks where the history sent to the model begins. One rule finds the newest turns worth
 * keeping: at most ten, within 7,500 tokens, but always the newest one. The other keeps a stored
 * start until the window reaches 40 turns or 29,500 tokens and then jumps to the start given by
 * the first rule. The last test runs both on real turns and compares them with the function that
 * takes the turns directly.
 */
#include "product/language_model/tutor_prompt/history_window.h"

#include "foundation/errors/errors.h"
#include "product/language_model/tutor_prompt/history_messages.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorbel {
namespace {

std::vector<int> repeated(std::size_t count, int estimate) {
    return std::vector<int>(count, estimate);
}

// Adds to the end because estimates run from oldest to newest, so the last element is the newest
// turn.
std::vector<int> withNewest(std::vector<int> estimates, std::vector<int> newest) {
    estimates.insert(estimates.end(), newest.begin(), newest.end());
    return estimates;
}

// The walk goes back from the newest turn and stops at the first one that does not fit. In the
// last case 200 + 400 fit, but 7,000 more makes 7,600, so the window starts at 13 and the small
// turns before the large one are not picked up.
TEST(HistoryWindowTest, KeepsTheNewestTurnsWithinTheirBudget) {
    struct Case {
        const char* name;
        std::vector<int> estimates;
        qint64 start;
    };
    const std::vector<Case> cases = {
        {"no turns", {}, 0},
        {"fewer than ten small turns", repeated(7, 100), 0},
        {"exactly ten small turns", repeated(10, 100), 0},
        {"eleven small turns", repeated(11, 100), 1},
        {"ten turns of exactly 7,500 tokens", repeated(30, 750), 20},
        {"ten turns one token over 7,500", withNewest(repeated(30, 750), {751}), 22},
        {"one newest turn of 9,000 stays alone", withNewest(repeated(5, 10), {9000}), 5},
        {"two newest turns of 4,000: only the newest", repeated(6, 4000), 5},
        {"a large older turn ends the walk", withNewest(repeated(12, 10), {7000, 400, 200}), 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keptHistoryWindowStart(c.estimates), c.start);
    }
}

// Both limits are reached at the exact value, not one past it. With 11 turns of 2,500 and one of
// 2,000 the sum is 29,500, so it jumps; the newest three make 7,000 and a fourth would make 9,500,
// so the start is 9. Without estimates only the turns are counted, and a jump keeps ten.
TEST(HistoryWindowTest, StaysUntilTheWindowIsFullThenJumps) {
    struct Case {
        const char* name;
        qint64 end;
        qint64 storedStart;
        std::optional<std::vector<int>> estimates;
        qint64 start;
    };
    const std::vector<Case> cases = {
        {"39 small turns keep the start", 39, 0, repeated(39, 50), 0},
        {"40 small turns jump to the newest ten", 40, 0, repeated(40, 50), 30},
        {"39 turns in the window after a stored start", 44, 5, repeated(44, 50), 5},
        {"40 turns in the window after a stored start", 45, 5, repeated(45, 50), 35},
        {"12 turns of 29,499 tokens stay", 12, 0, withNewest(repeated(11, 2500), {1999}), 0},
        {"12 turns of 29,500 tokens jump", 12, 0, withNewest(repeated(11, 2500), {2000}), 9},
        {"tokens before the stored start do not count", 14, 2, withNewest(repeated(13, 2500), {1999}), 2},
        {"the jump keeps the newest turn of 9,000 alone", 20, 0, withNewest(repeated(19, 1200), {9000}), 19},
        {"a lone turn over 29,500 keeps its place", 20, 19, repeated(20, 30000), 19},
        {"stored start past the end is clamped", 12, 30, repeated(12, 10), 12},
        {"negative stored start is clamped", 12, -4, repeated(12, 10), 0},
        {"no estimates below 40 turns", 39, 0, std::nullopt, 0},
        {"no estimates at 40 turns", 40, 0, std::nullopt, 30},
        {"no estimates at 50 turns", 50, 0, std::nullopt, 40},
        {"no estimates, from a stored start", 60, 15, std::nullopt, 50},
        {"no turns", 0, 0, std::vector<int>{}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The span only points into the case's vector, which outlives the call. Both branches name
        // the optional type because the conditional needs one common type.
        const auto estimates =
            c.estimates ? std::optional<std::span<const int>>(*c.estimates) : std::optional<std::span<const int>>();
        EXPECT_EQ(resolveHistoryWindowStart(c.end, c.storedStart, estimates), c.start);
    }
}

// Sending grows the conversation one turn at a time; the start holds still between jumps, so
// consecutive requests share their history.
TEST(HistoryWindowTest, MovesInJumpsAsAConversationGrows) {
    std::vector<int> estimates;
    qint64 start = 0;
    std::vector<qint64> jumps;
    for (int turn = 0; turn < 130; ++turn) {
        estimates.push_back(60);
        const qint64 next = resolveHistoryWindowStart(static_cast<qint64>(estimates.size()), start, estimates);
        // The start may never move back, or turns already dropped would return. Later rounds build
        // on this one, so a failure ends the test.
        ASSERT_GE(next, start);
        if (next != start) {
            jumps.push_back(next);
        }
        start = next;
    }
    // At 60 tokens a turn only the count matters. The window fills at 40 turns and jumps to 30,
    // which leaves ten, so it takes 30 more turns to fill again: at 70, 100 and 130.
    EXPECT_EQ(jumps, (std::vector<qint64>{30, 60, 90, 120}));
}

TEST(HistoryWindowTest, RefusesEstimatesThatDoNotMatchTheTurns) {
    const std::vector<int> three = repeated(3, 10);
    // There must be one estimate for each turn up to the end, even those before the stored start.
    EXPECT_THROW(resolveHistoryWindowStart(4, 0, three), ArgumentError);
    // A negative end is an error, whereas a stored start out of range is merely clamped.
    EXPECT_THROW(resolveHistoryWindowStart(-1, 0, std::nullopt), ArgumentError);
}

// Estimating only from the stored start on gives the starts of the rule applied to every turn.
TEST(HistoryWindowTest, ResolvesFromTheTurnsLikeTheRuleOverAllEstimates) {
    std::vector<ConversationTurn> turns;
    quint32 seed = 7;
    for (int i = 0; i < 120; ++i) {
        // Unsigned arithmetic wraps without undefined behaviour, so the fixed seed gives the same
        // turns on every run and platform.
        seed = seed * 1103515245u + 12345u;
        // Mostly ordinary replies, now and then one of several thousand tokens.
        const int length = (seed >> 16) % 23 == 0 ? 30000 + static_cast<int>(seed % 20000) : 40 + static_cast<int>(seed % 900);
        turns.push_back(ConversationTurn::exchange(QStringLiteral("turn-%1").arg(i + 1), QStringLiteral("Hello there."),
                                                   TutorReply(TutorReplyFields{.reply = QString(length, QLatin1Char('a'))}),
                                                   LearnerInputChannel::typed));
    }
    // The ends lie around the limits of 10 and 40 turns, and include an empty history and the
    // whole list.
    for (const std::size_t end : {0u, 1u, 9u, 10u, 11u, 39u, 40u, 41u, 77u, 120u}) {
        const std::span<const ConversationTurn> history(turns.data(), end);
        for (const bool personaKeys : {true, false}) {
            for (const double charactersPerToken : {2.0, 4.4}) {
                const std::vector<int> estimates = historyTurnTokenEstimates(history, personaKeys, charactersPerToken);
                // The end is made signed before the subtraction; as an unsigned value, 0 - 12
                // would wrap to a huge number. These starts cover negative ones, ones inside the
                // history and one past its end.
                for (const qint64 stored : {qint64{-3}, qint64{0}, qint64{5}, static_cast<qint64>(end) - 12,
                                            static_cast<qint64>(end) - 1, static_cast<qint64>(end) + 2}) {
                    SCOPED_TRACE(testing::Message() << "end " << end << " stored " << stored << " persona " << personaKeys
                                                    << " ratio " << charactersPerToken);
                    const qint64 start = resolveHistoryWindowStart(static_cast<qint64>(end), stored, estimates);
                    const HistoryWindow window = resolveHistoryWindow(history, stored, personaKeys, charactersPerToken);
                    EXPECT_EQ(window.start, start);
                    // The kept start is the later of the two: normally the newest turns within
                    // budget, but never earlier than where the window itself begins.
                    EXPECT_EQ(window.keptStart, std::max(start, keptHistoryWindowStart(estimates)));
                }
            }
        }
    }
}

}  // namespace
}  // namespace quorbel
