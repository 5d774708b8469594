/*
 * Works out at which history turn a request's history begins, using indexes in which a larger one
 * is a newer turn. resolveHistoryWindow clamps the stored start, estimates only the turns from
 * there on, lets the two index functions work on that shifted range and adds the offset back.
 * Nothing is kept between calls, so the caller must store the returned start for the window to
 * hold still.
 */
#include "product/language_model/tutor_prompt/history_window.h"

#include "foundation/errors/errors.h"
#include "product/language_model/tutor_prompt/history_messages.h"

#include <algorithm>

namespace quorbel {

qint64 keptHistoryWindowStart(std::span<const int> estimates) {
    const auto count = static_cast<qint64>(estimates.size());
    qint64 kept = 0;
    qint64 sum = 0;
    while (kept < kKeptHistoryTurns && kept < count) {
        const int estimate = estimates[static_cast<std::size_t>(count - 1 - kept)];
        // The newest turn skips the token test, so one of 9000 tokens is still kept. With 4000,
        // 3000 and 600 from newest to oldest, the third would make 7600 and ends the loop, leaving
        // two turns.
        if (kept >= 1 && sum + estimate > kKeptHistoryTokens) {
            break;
        }
        sum += estimate;
        ++kept;
    }
    return count - kept;
}

qint64 resolveHistoryWindowStart(qint64 end, qint64 storedStart, std::optional<std::span<const int>> estimates) {
    if (end < 0) {
        throw ArgumentError(QStringLiteral("end"), QStringLiteral("must not be negative"), end);
    }
    if (estimates && static_cast<qint64>(estimates->size()) != end) {
        throw ArgumentError(QStringLiteral("estimates"),
                            QStringLiteral("must hold one estimate for each of the %1 history turns").arg(end),
                            static_cast<qint64>(estimates->size()));
    }
    const qint64 start = std::clamp<qint64>(storedStart, 0, end);
    qint64 sum = 0;
    if (estimates) {
        for (qint64 i = start; i < end; ++i) {
            sum += (*estimates)[static_cast<std::size_t>(i)];
        }
    }
    if (end - start < kHistoryWindowJumpTurns && sum < kHistoryWindowJumpTokens) {
        return start;
    }
    // Without estimates sum stays 0, so this is reached only with 40 turns or more in the window:
    // start 5 and end 45 give 35.
    const qint64 candidate = estimates ? keptHistoryWindowStart(*estimates) : end - kKeptHistoryTurns;
    return std::max(start, candidate);
}

HistoryWindow resolveHistoryWindow(std::span<const ConversationTurn> turns, qint64 storedStart, bool personaKeys,
                                   double charactersPerToken) {
    const auto end = static_cast<qint64>(turns.size());
    const qint64 from = std::clamp<qint64>(storedStart, 0, end);
    // Within the turns from `from` on, both rules give the same starts, shifted by `from`: the sum
    // they compare reads only these turns, and a kept window that would reach before `from` loses
    // to `from` itself.
    const std::vector<int> estimates =
        historyTurnTokenEstimates(turns.subspan(static_cast<std::size_t>(from)), personaKeys, charactersPerToken);
    const qint64 start = from + resolveHistoryWindowStart(end - from, 0, estimates);
    return HistoryWindow{start, std::max(start, from + keptHistoryWindowStart(estimates))};
}

}  // namespace quorbel
