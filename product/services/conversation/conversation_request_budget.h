#pragma once

#include "product/models/conversation_ledger.h"
#include "product/models/conversation_turn.h"

#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace quorbel {

// The most a tutor-reply request may carry, both inclusive: the worker refuses larger ones.
inline constexpr qint64 kTutorReplyRequestCharacterBudget = 320000;
inline constexpr qint64 kTutorReplyRequestMessageBudget = 100;

// The characters per token used when the ledger gives no usable measurement.
inline constexpr double kDefaultCharactersPerToken = 4.4;

// Characters per token of the tutor's last measured request: its characters divided by its
// tokens. 4.4 without a ledger, when either number is below 1, or when the quotient is below 2 or
// above 8 (2 and 8 themselves stand).
double charactersPerTokenOf(const ConversationLedger* ledger);

// The smallest start in [low, high] for which `fits` holds, by halving: low when it fits;
// otherwise the search narrows between a start that does not fit and one taken to fit. `high`
// itself is never tested: it stands for the smallest window. Assumes a later start never needs
// more room than an earlier one.
qint64 smallestFittingStart(qint64 low, qint64 high, const std::function<bool(qint64)>& fits);

// The turns of a conversation that are exchanges (dialect-change markers left out), oldest first.
// Shares the list when it holds no marker.
ConversationTurns exchangesOf(const ConversationTurns& turns);

// The turns from `start` on (clamped); shares the list when that is all of it.
ConversationTurns turnsFrom(const ConversationTurns& turns, qint64 start);

// The attempt instruction of a retried tutor reply: the repair instructions the earlier attempts'
// failures carried, each once in the order first met, under a fixed request to apply them all;
// none when there are none.
std::optional<QString> repairPreamble(const std::vector<std::exception_ptr>& previousErrors);

}  // namespace quorbel
