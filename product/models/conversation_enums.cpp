/*
 * Gives the conversation enums their texts and reads them back from JSON values of any type. The
 * readers do not throw on a wrong type or an unknown text: the learner goal becomes none, the
 * others fall back to a fixed member. How strictly text is matched differs between them, so the
 * readers are not interchangeable.
 */
#include "product/models/conversation_enums.h"

#include "product/models/json_reading.h"

#include <nlohmann/json.hpp>

namespace quorbel {

QString correctionKindName(CorrectionKind kind) {
    return kind == CorrectionKind::natural ? QStringLiteral("natural") : QStringLiteral("grammar");
}

QString dialectDifferenceKindName(DialectDifferenceKind kind) {
    switch (kind) {
    case DialectDifferenceKind::word: return QStringLiteral("word");
    case DialectDifferenceKind::phrase: return QStringLiteral("phrase");
    case DialectDifferenceKind::spelling: return QStringLiteral("spelling");
    }
    return {};
}

QString learnerInputChannelName(LearnerInputChannel channel) {
    return channel == LearnerInputChannel::speech ? QStringLiteral("speech") : QStringLiteral("typed");
}

QString learnerGoalWireName(LearnerGoal goal) {
    switch (goal) {
    case LearnerGoal::vent: return QStringLiteral("vent");
    case LearnerGoal::learn: return QStringLiteral("learn");
    // The one goal whose wire text differs from its member name.
    case LearnerGoal::sortThoughts: return QStringLiteral("sort_thoughts");
    case LearnerGoal::decide: return QStringLiteral("decide");
    case LearnerGoal::chat: return QStringLiteral("chat");
    }
    return {};
}

CorrectionKind correctionKindFromWire(const Json& value) {
    // A null counts as no string, so an absent kind passed as null is grammar, as is any unknown
    // text.
    if (!value.is_string()) {
        return CorrectionKind::grammar;
    }
    return jsonreading::trimmedLowerText(value) == QLatin1String("natural") ? CorrectionKind::natural
                                                                            : CorrectionKind::grammar;
}

std::optional<LearnerGoal> learnerGoalFromWire(const Json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    const QString text = jsonreading::trimmedLowerText(value);
    for (const LearnerGoal goal : allLearnerGoals) {
        // The incoming text has been through trimmedLowerText, so the wire names have to stay
        // lower case to match.
        if (learnerGoalWireName(goal) == text) {
            return goal;
        }
    }
    return std::nullopt;
}

DialectDifferenceKind dialectDifferenceKindFromWire(const Json& value) {
    if (value.is_string()) {
        // get_ref needs a string value, hence the type test around it. The match is exact:
        // "Phrase" is not recognised and ends as word.
        const std::string& text = value.get_ref<const std::string&>();
        for (const DialectDifferenceKind kind : allDialectDifferenceKinds) {
            if (dialectDifferenceKindName(kind).toStdString() == text) {
                return kind;
            }
        }
    }
    return DialectDifferenceKind::word;
}

LearnerInputChannel learnerInputChannelFromWire(const Json& value) {
    // Only the exact text "speech" counts; "Speech", null or a number gives typed.
    return value.is_string() && value.get_ref<const std::string&>() == "speech"
               ? LearnerInputChannel::speech
               : LearnerInputChannel::typed;
}

}  // namespace quorbel
