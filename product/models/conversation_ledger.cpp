/*
 * Computes the successive ledgers of a conversation as immutable values: each update copies the
 * current ledger, or builds one when the pointer is null, collects the new numbers and returns a
 * fresh shared object. Usage that arrives before its turn exists gathers in the open exchange, and
 * committing the exchange moves it into the last turn. Later usage naming that turn is added there
 * for as long as it stays the last exchange. Ledgers also convert to JSON and back, with defaults
 * for unusable stored values.
 */
#include "product/models/conversation_ledger.h"

#include "product/models/json_reading.h"

#include <nlohmann/json.hpp>

namespace quorbel {
namespace {

// Markers are skipped, so an exchange still counts as the last one when a dialect change follows
// it. A conversation with no exchange gives false for every id.
bool isLastExchange(const ConversationTurns& conversation, const QString& turnId) {
    const ConversationTurn* last = lastExchange(conversation);
    return last != nullptr && last->id() == turnId;
}

ConversationLedger existingOrNew(const ConversationLedgerPtr& ledger,
                                 const ConversationTurns& conversation) {
    return ledger ? *ledger : ConversationLedger::forConversation(conversation);
}

}  // namespace

ConversationLedger::ConversationLedger(std::int64_t historyWindowStart,
                                       std::int64_t lastSentHistoryTurns, ModelUsage usageTotal,
                                       ModelUsage usageLastTurn, ModelUsage usageOpenExchange,
                                       std::int64_t usageFromTurn,
                                       std::int64_t lastRequestInputTokens,
                                       std::int64_t lastRequestInputChars)
    : historyWindowStart_(historyWindowStart),
      lastSentHistoryTurns_(lastSentHistoryTurns),
      usageTotal_(usageTotal),
      usageLastTurn_(usageLastTurn),
      usageOpenExchange_(usageOpenExchange),
      usageFromTurn_(usageFromTurn),
      lastRequestInputTokens_(lastRequestInputTokens),
      lastRequestInputChars_(lastRequestInputChars) {}

ConversationLedger ConversationLedger::emptyLedger() {
    return ConversationLedger(0, 0, ModelUsage::zero(), ModelUsage::zero(), ModelUsage::zero(), 1, 0,
                              0);
}

// An optional that holds 0 or a zero usage is a real replacement; only an unset one keeps the old
// value. That is how a commit can clear the open exchange.
ConversationLedger ConversationLedger::copyWith(const ConversationLedgerChanges& changes) const {
    return ConversationLedger(changes.historyWindowStart.value_or(historyWindowStart_),
                              changes.lastSentHistoryTurns.value_or(lastSentHistoryTurns_),
                              changes.usageTotal.value_or(usageTotal_),
                              changes.usageLastTurn.value_or(usageLastTurn_),
                              changes.usageOpenExchange.value_or(usageOpenExchange_), usageFromTurn_,
                              changes.lastRequestInputTokens.value_or(lastRequestInputTokens_),
                              changes.lastRequestInputChars.value_or(lastRequestInputChars_));
}

Json ConversationLedger::toJson() const {
    Json result = Json::object();
    result["historyWindowStart"] = historyWindowStart_;
    result["lastSentHistoryTurns"] = lastSentHistoryTurns_;
    result["usageTotal"] = usageTotal_.toJson();
    result["usageLastTurn"] = usageLastTurn_.toJson();
    result["usageOpenExchange"] = usageOpenExchange_.toJson();
    result["usageFromTurn"] = usageFromTurn_;
    result["lastRequestInputTokens"] = lastRequestInputTokens_;
    result["lastRequestInputChars"] = lastRequestInputChars_;
    return result;
}

ConversationLedger ConversationLedger::fromJson(const Json& value) {
    if (!value.is_object()) {
        return emptyLedger();
    }
    // The minimum doubles as the default, so a missing, non-integer or too small number gives the
    // smallest valid one: a stored usageFromTurn of 0 becomes 1, a historyWindowStart of -5
    // becomes 0.
    const auto count = [&value](const char* key, std::int64_t minimum) -> std::int64_t {
        const std::optional<std::int64_t> number =
            jsonreading::integerValue(jsonreading::member(value, key));
        return number && *number >= minimum ? *number : minimum;
    };
    return ConversationLedger(count("historyWindowStart", 0), count("lastSentHistoryTurns", 0),
                              ModelUsage::fromJson(jsonreading::member(value, "usageTotal")),
                              ModelUsage::fromJson(jsonreading::member(value, "usageLastTurn")),
                              ModelUsage::fromJson(jsonreading::member(value, "usageOpenExchange")),
                              count("usageFromTurn", 1), count("lastRequestInputTokens", 0),
                              count("lastRequestInputChars", 0));
}

// Markers are not counted: three exchanges and one marker give a usageFromTurn of 4, the number
// the next exchange will have.
ConversationLedger ConversationLedger::forConversation(const ConversationTurns& conversation) {
    return ConversationLedger(0, 0, ModelUsage::zero(), ModelUsage::zero(), ModelUsage::zero(),
                              static_cast<std::int64_t>(exchangeCount(conversation)) + 1, 0, 0);
}

ConversationLedgerPtr ConversationLedger::withUsage(const ConversationLedgerPtr& ledger,
                                                    const ConversationTurns& conversation,
                                                    const ModelUsage& usage,
                                                    const std::optional<QString>& turnId,
                                                    bool conversationOnly) {
    const ConversationLedger current = existingOrNew(ledger, conversation);
    ConversationLedgerChanges changes;
    changes.usageTotal = current.usageTotal() + usage;
    // Usage for an older turn reaches the total only, because the ledger keeps no separate figure
    // for earlier turns.
    if (turnId && isLastExchange(conversation, *turnId)) {
        changes.usageLastTurn = current.usageLastTurn() + usage;
    }
    // Without a turn id the amount waits here until withCommittedExchange takes it over.
    if (!turnId && !conversationOnly) {
        changes.usageOpenExchange = current.usageOpenExchange() + usage;
    }
    return std::make_shared<const ConversationLedger>(current.copyWith(changes));
}

ConversationLedgerPtr ConversationLedger::withCommittedExchange(
    const ConversationLedgerPtr& ledger, const ConversationTurns& conversationBefore,
    const CommittedExchangeRequest& request, const ModelUsage& replyUsage) {
    // The conversation must not hold the new turn yet: with three exchanges before it, a ledger
    // made here starts at 4, which is the turn being committed.
    const ConversationLedger current = existingOrNew(ledger, conversationBefore);
    ConversationLedgerChanges changes;
    // Only the reply's usage is added, since withUsage already put the open exchange's share in
    // the total. With total 100, open 20 and reply 50, the total becomes 150, the last turn 70 and
    // the open exchange 0.
    changes.usageTotal = current.usageTotal() + replyUsage;
    changes.usageLastTurn = current.usageOpenExchange() + replyUsage;
    changes.usageOpenExchange = ModelUsage::zero();
    changes.historyWindowStart = request.historyWindowStart;
    changes.lastSentHistoryTurns = request.sentHistoryTurns;
    // Tokens and characters are replaced together so that both describe the same request; without
    // a token count the earlier pair stays.
    if (request.inputTokens >= 1) {
        changes.lastRequestInputTokens = request.inputTokens;
        changes.lastRequestInputChars = request.inputChars;
    }
    return std::make_shared<const ConversationLedger>(current.copyWith(changes));
}

ConversationLedgerPtr ConversationLedger::withTranslationUsage(const ConversationLedgerPtr& ledger,
                                                               const ConversationTurns& conversation,
                                                               const ModelUsage& usage,
                                                               const QString& turnId) {
    // Handing back the same pointer lets the store see that the ledger is untouched; a null one
    // stays null.
    if (usage.isEmpty()) {
        return ledger;
    }
    const ConversationLedger current = existingOrNew(ledger, conversation);
    ConversationLedgerChanges changes;
    changes.usageTotal = current.usageTotal() + usage;
    if (isLastExchange(conversation, turnId)) {
        changes.usageLastTurn = current.usageLastTurn() + usage;
    }
    return std::make_shared<const ConversationLedger>(current.copyWith(changes));
}

}  // namespace quorbel
