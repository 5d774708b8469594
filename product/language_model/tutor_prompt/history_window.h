#pragma once

#include "product/models/conversation_turn.h"

#include <QtGlobal>

#include <optional>
#include <span>

namespace quorbel {

// The history window: the turns, from a start index to the newest, that a tutor-reply request
// sends as history. The start is stored with the conversation and only moves forward, in jumps:
// it stays while the window is small, so consecutive requests begin with the same history and
// the provider's prompt cache keeps serving it; once the window has grown to
// kHistoryWindowJumpTurns turns or kHistoryWindowJumpTokens estimated tokens, it jumps to keep
// only the newest turns (at most kKeptHistoryTurns, within kKeptHistoryTokens).
inline constexpr qint64 kHistoryWindowJumpTurns = 40;
inline constexpr qint64 kHistoryWindowJumpTokens = 29500;
inline constexpr qint64 kKeptHistoryTurns = 10;
inline constexpr qint64 kKeptHistoryTokens = 7500;

// Where a window that keeps only the newest turns starts, given every history turn's token
// estimate (oldest first): the newest turns, at most kKeptHistoryTurns, whose estimates sum to
// at most kKeptHistoryTokens; the newest turn is always kept, whatever its size.
qint64 keptHistoryWindowStart(std::span<const int> estimates);

// The start of the next request's window for `end` history turns, from the stored start (clamped
// to 0..end). It stays while the window holds fewer than kHistoryWindowJumpTurns turns and its
// estimates sum to less than kHistoryWindowJumpTokens; otherwise it jumps to
// keptHistoryWindowStart, or to end - kKeptHistoryTurns without estimates, never back. The
// estimates, when given, are those of all `end` turns (ArgumentError otherwise).
qint64 resolveHistoryWindowStart(qint64 end, qint64 storedStart, std::optional<std::span<const int>> estimates);

// The window of the next request, worked out from the history turns themselves.
struct HistoryWindow {
    // resolveHistoryWindowStart of the turns' token estimates.
    qint64 start;
    // The larger of `start` and keptHistoryWindowStart of the estimates: the earliest start worth
    // trying when the request at `start` does not fit its budget.
    qint64 keptStart;
};

// The same starts as resolveHistoryWindowStart and keptHistoryWindowStart of
// historyTurnTokenEstimates(turns, personaKeys, charactersPerToken) with the stored start, but
// estimated only for the turns from the stored start on: the turns before it cannot move the
// window (it never moves back), and a long conversation is not measured whole on every send.
// Fails as historyTurnTokenEstimates does for the turns it estimates.
HistoryWindow resolveHistoryWindow(std::span<const ConversationTurn> turns, qint64 storedStart, bool personaKeys,
                                   double charactersPerToken);

}  // namespace quorbel
