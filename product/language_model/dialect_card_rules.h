#pragma once

#include "foundation/json/json.h"
#include "product/models/dialect_difference.h"
#include "product/models/immutable_collections.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quorbel {

// Why a detected US/UK pair does not become a dialect card.
enum class DialectCardRule {
    shape,     // not a JSON object, or its message index or forms are unusable
    anch,      // neither form occurs in the learner message the pair points to
    same,      // the two forms have the same words
    art,       // the two forms differ only in articles
    near,      // both forms are single words within an edit distance of 2
    a,         // the learner's word already got a card earlier
    dup,       // the same learner word occurs earlier in the same answer
    samePair,  // the same American/British pair occurs earlier in the same answer
};

// The member name ("shape", "anch", ..., "samePair").
QString dialectCardRuleName(DialectCardRule rule);

// The judgement of one detected pair.
class DialectPairVerdict {
public:
    DialectPairVerdict(Json item, std::optional<int> messageIndex, std::optional<QString> key,
                       std::vector<DialectCardRule> rules);

    // The pair as the model sent it.
    const Json& item() const { return item_; }
    // The learner message it points to (from 1); absent for a pair of the wrong shape.
    const std::optional<int>& messageIndex() const { return messageIndex_; }
    // The learner's word, normalised (may be empty); absent for a pair of the wrong shape.
    const std::optional<QString>& key() const { return key_; }
    // The rules the pair breaks, in the order they were found; empty for a good pair.
    const std::vector<DialectCardRule>& rules() const { return rules_; }

    // The card of a good pair that carries a meaning sentence: both forms and the meaning
    // trimmed, the kind read from "kind" (`word` unless it names another kind exactly).
    std::optional<DialectDifference> card() const;

private:
    Json item_;
    std::optional<int> messageIndex_;
    std::optional<QString> key_;
    std::vector<DialectCardRule> rules_;
};

// Judges every pair of one detection answer, in order. `learnerTexts` are the messages sent for
// detection (message n is element n - 1); `storedKeys` are the learner words that already got a
// card, most recent first.
std::vector<DialectPairVerdict> applyDialectPacket(const ImmutableList<QString>& storedKeys,
                                                   const QStringList& learnerTexts,
                                                   const std::vector<Json>& pairs);

// The word memory after a detection: each verdict that is good or only repeats a pair of the same
// answer, and has a non-empty key, moves its key to the front (without duplicates).
ImmutableList<QString> nextDialectWordKeys(const ImmutableList<QString>& storedKeys,
                                           const std::vector<DialectPairVerdict>& verdicts);

// A learner word as the memory keeps it: lower-cased, white space runs made single spaces, ends
// trimmed, one leading article removed ("The Sidewalks" -> "sidewalks").
QString normDialectKey(const QString& text);

}  // namespace quorbel
