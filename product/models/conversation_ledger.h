#pragma once

#include "product/models/conversation_turn.h"
#include "product/models/model_usage.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace quorbel {

using Json = nlohmann::ordered_json;

class ConversationLedger;
// Ledgers are shared between successive states; the store tells an untouched ledger from a
// replaced one by the pointer.
using ConversationLedgerPtr = std::shared_ptr<const ConversationLedger>;

// Replacements for `ConversationLedger::copyWith`; omitted members keep their value.
struct ConversationLedgerChanges {
    std::optional<std::int64_t> historyWindowStart{};
    std::optional<std::int64_t> lastSentHistoryTurns{};
    std::optional<ModelUsage> usageTotal{};
    std::optional<ModelUsage> usageLastTurn{};
    std::optional<ModelUsage> usageOpenExchange{};
    std::optional<std::int64_t> lastRequestInputTokens{};
    std::optional<std::int64_t> lastRequestInputChars{};
};

// What a tutor-reply request sent and measured, handed to the ledger when its exchange commits.
struct CommittedExchangeRequest {
    // Position, among the conversation's exchanges, of the first one sent as history.
    std::int64_t historyWindowStart = 0;
    // How many history exchanges the request sent.
    std::int64_t sentHistoryTurns = 0;
    // Input tokens (cache hits and misses) and message characters of the measured request.
    std::int64_t inputTokens = 0;
    std::int64_t inputChars = 0;
};

// The history window and usage totals of one main conversation with a tutor. Exchanges are the
// conversation's turns that are not dialect-change markers.
class ConversationLedger {
public:
    ConversationLedger(std::int64_t historyWindowStart, std::int64_t lastSentHistoryTurns,
                       ModelUsage usageTotal, ModelUsage usageLastTurn,
                       ModelUsage usageOpenExchange, std::int64_t usageFromTurn,
                       std::int64_t lastRequestInputTokens, std::int64_t lastRequestInputChars);

    // Every number 0 except `usageFromTurn` 1; every usage zero.
    static ConversationLedger emptyLedger();

    // Position (from 0, among exchanges) of the first turn the last request sent as history.
    std::int64_t historyWindowStart() const { return historyWindowStart_; }
    // How many history turns that request sent.
    std::int64_t lastSentHistoryTurns() const { return lastSentHistoryTurns_; }
    // All usage attributed to the conversation since the ledger was created.
    const ModelUsage& usageTotal() const { return usageTotal_; }
    // Usage of the latest committed exchange.
    const ModelUsage& usageLastTurn() const { return usageLastTurn_; }
    // Usage of the exchange in progress, before its turn exists.
    const ModelUsage& usageOpenExchange() const { return usageOpenExchange_; }
    // Number (from 1) of the first exchange the ledger counts; fixed at creation.
    std::int64_t usageFromTurn() const { return usageFromTurn_; }
    // Input tokens and message characters of the last measured tutor-reply request.
    std::int64_t lastRequestInputTokens() const { return lastRequestInputTokens_; }
    std::int64_t lastRequestInputChars() const { return lastRequestInputChars_; }

    // Every member but `usageFromTurn` can be replaced.
    ConversationLedger copyWith(const ConversationLedgerChanges& changes) const;

    bool operator==(const ConversationLedger&) const = default;

    // {"historyWindowStart", "lastSentHistoryTurns", "usageTotal", "usageLastTurn",
    // "usageOpenExchange", "usageFromTurn", "lastRequestInputTokens", "lastRequestInputChars"}.
    Json toJson() const;
    // Lenient, never fails: anything but an object gives the empty ledger; a count is taken when
    // it is an integer of 0 or more (`usageFromTurn`: 1 or more) and defaults otherwise.
    static ConversationLedger fromJson(const Json& value);

    // The update rules, pure functions of a ledger (null when the conversation has none yet) and
    // the tutor's main conversation; each returns the ledger to keep for the conversation.

    // A new ledger for a conversation that has none: counting from its next exchange.
    static ConversationLedger forConversation(const ConversationTurns& conversation);

    // Usage recorded against the conversation: always in the total; in the last turn when
    // `turnId` is the last exchange's id; in the open exchange when no turn id is given and the
    // usage is not conversation-only. Creates the ledger when there is none.
    static ConversationLedgerPtr withUsage(const ConversationLedgerPtr& ledger,
                                           const ConversationTurns& conversation,
                                           const ModelUsage& usage,
                                           const std::optional<QString>& turnId,
                                           bool conversationOnly);

    // A new exchange committed: the open exchange plus the reply's usage becomes the last turn's,
    // the history window is the request's, and the request sizes are replaced when the request
    // measured at least one token. `conversationBefore` is the conversation without the new turn
    // (used only when the ledger is created here).
    static ConversationLedgerPtr withCommittedExchange(const ConversationLedgerPtr& ledger,
                                                       const ConversationTurns& conversationBefore,
                                                       const CommittedExchangeRequest& request,
                                                       const ModelUsage& replyUsage);

    // Usage of translating the reply of turn `turnId`: nothing changes (and no ledger is made)
    // when the usage is empty; otherwise the total grows, and the last turn's usage when the
    // turn is the last exchange.
    static ConversationLedgerPtr withTranslationUsage(const ConversationLedgerPtr& ledger,
                                                      const ConversationTurns& conversation,
                                                      const ModelUsage& usage,
                                                      const QString& turnId);

private:
    std::int64_t historyWindowStart_;
    std::int64_t lastSentHistoryTurns_;
    ModelUsage usageTotal_;
    ModelUsage usageLastTurn_;
    ModelUsage usageOpenExchange_;
    std::int64_t usageFromTurn_;
    std::int64_t lastRequestInputTokens_;
    std::int64_t lastRequestInputChars_;
};

}  // namespace quorbel
