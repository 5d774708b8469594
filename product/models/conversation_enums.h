#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <array>
#include <optional>

namespace quorbel {

using Json = nlohmann::ordered_json;

// The kind of a correction; `natural` ranks above `grammar`.
enum class CorrectionKind { grammar, natural };
inline constexpr std::array<CorrectionKind, 2> allCorrectionKinds{CorrectionKind::grammar,
                                                                 CorrectionKind::natural};

// What a US/UK dialect card contrasts.
enum class DialectDifferenceKind { word, phrase, spelling };
inline constexpr std::array<DialectDifferenceKind, 3> allDialectDifferenceKinds{
    DialectDifferenceKind::word, DialectDifferenceKind::phrase, DialectDifferenceKind::spelling};

// The conversation goal recognised in a learner's message, in the order they are searched.
enum class LearnerGoal { vent, learn, sortThoughts, decide, chat };
inline constexpr std::array<LearnerGoal, 5> allLearnerGoals{
    LearnerGoal::vent, LearnerGoal::learn, LearnerGoal::sortThoughts, LearnerGoal::decide,
    LearnerGoal::chat};

// How the learner gave a message.
enum class LearnerInputChannel { typed, speech };

// Member names: "grammar", "natural"; "word", "phrase", "spelling"; "typed", "speech".
QString correctionKindName(CorrectionKind kind);
QString dialectDifferenceKindName(DialectDifferenceKind kind);
QString learnerInputChannelName(LearnerInputChannel channel);
// The wire name of a goal: "vent", "learn", "sort_thoughts", "decide", "chat".
QString learnerGoalWireName(LearnerGoal goal);

// Readers of loose values (model replies, stored files). Each takes any JSON value, a null value
// standing for a missing one, and never fails.

// `natural` when the value is a text that, trimmed and lower-cased, is "natural"; else `grammar`.
CorrectionKind correctionKindFromWire(const Json& value);
// The first goal whose wire name equals the trimmed, lower-cased text; none for anything else.
std::optional<LearnerGoal> learnerGoalFromWire(const Json& value);
// The kind whose name equals the value exactly; `word` for anything else.
DialectDifferenceKind dialectDifferenceKindFromWire(const Json& value);
// `speech` when the value is exactly "speech"; `typed` for anything else.
LearnerInputChannel learnerInputChannelFromWire(const Json& value);

}  // namespace quorbel
