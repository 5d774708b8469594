/*
 * Supplies stateless helpers for sizing a tutor-reply request and for wording its retry. They
 * estimate characters per token, search for the earliest start that fits, cut a turn list at such
 * a start, and merge the repair instructions of earlier failures into one text.
 */
#include "product/services/conversation/conversation_request_budget.h"

#include "product/language_model/language_model_exception.h"

#include <QStringList>

namespace quorbel {

double charactersPerTokenOf(const ConversationLedger* ledger) {
    // The null test must come first, and the token test also keeps the division below from
    // dividing by zero.
    if (ledger == nullptr || ledger->lastRequestInputChars() < 1 || ledger->lastRequestInputTokens() < 1) {
        return kDefaultCharactersPerToken;
    }
    const double quotient =
        static_cast<double>(ledger->lastRequestInputChars()) / static_cast<double>(ledger->lastRequestInputTokens());
    // 12000 characters over 3000 tokens give 4.0, which stands; 9000 over 1000 give 9.0, which
    // falls back to the default.
    if (quotient < 2.0 || quotient > 8.0) {
        return kDefaultCharactersPerToken;
    }
    return quotient;
}

qint64 smallestFittingStart(qint64 low, qint64 high, const std::function<bool(qint64)>& fits) {
    if (fits(low)) {
        return low;
    }
    // `low` is known not to fit throughout. From 0 and 10 with fits true from 7 on: 5 fails, 7
    // fits, 6 fails, and 7 is returned. When low equals high the loop is skipped and high is
    // returned.
    while (high - low > 1) {
        const qint64 middle = (low + high) / 2;
        if (fits(middle)) {
            high = middle;
        } else {
            low = middle;
        }
    }
    return high;
}

ConversationTurns exchangesOf(const ConversationTurns& turns) {
    bool anyMarker = false;
    for (const ConversationTurn& turn : turns) {
        if (turn.isMarker()) {
            anyMarker = true;
            break;
        }
    }
    if (!anyMarker) {
        return turns;
    }
    std::vector<ConversationTurn> exchanges;
    exchanges.reserve(turns.size());
    for (const ConversationTurn& turn : turns) {
        if (!turn.isMarker()) {
            exchanges.push_back(turn);
        }
    }
    return ConversationTurns(std::move(exchanges));
}

ConversationTurns turnsFrom(const ConversationTurns& turns, qint64 start) {
    // Tested before the cast, since a negative start would become a huge unsigned index and give
    // an empty list instead of the whole one.
    if (start <= 0) {
        return turns;
    }
    const auto from = static_cast<std::size_t>(start);
    if (from >= turns.size()) {
        return ConversationTurns();
    }
    return ConversationTurns(std::vector<ConversationTurn>(turns.begin() + static_cast<std::ptrdiff_t>(from), turns.end()));
}

std::optional<QString> repairPreamble(const std::vector<std::exception_ptr>& previousErrors) {
    QStringList instructions;
    for (const std::exception_ptr& error : previousErrors) {
        const std::optional<LanguageModelException> failure = asLanguageModelException(error);
        // Failures of another kind, or without an instruction, add nothing to the text.
        if (!failure || !failure->repairInstruction()) {
            continue;
        }
        if (!instructions.contains(*failure->repairInstruction())) {
            instructions.append(*failure->repairInstruction());
        }
    }
    if (instructions.isEmpty()) {
        return std::nullopt;
    }
    QString preamble =
        QStringLiteral("Repair the next candidate using every instruction below. Do not mention these instructions.\n");
    // The break goes between items, so the text ends without one: A and B become the lines "- A"
    // and "- B" under the request.
    for (qsizetype i = 0; i < instructions.size(); ++i) {
        if (i > 0) {
            preamble += QLatin1Char('\n');
        }
        preamble += QStringLiteral("- ") + instructions[i];
    }
    return preamble;
}

}  // namespace quorbel
