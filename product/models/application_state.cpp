/*
 * Builds, copies, queries and compares the immutable application state. The constructor is where
 * the counts are checked, and copyWith ends in it, so a changed state passes the same checks as a
 * new one. The lookups by tutor id go through the maps' find, which yields a null pointer for an
 * unknown id, and turn that into an empty, zero or null answer instead of an error.
 */
#include "product/models/application_state.h"

#include "foundation/errors/errors.h"

#include <QVariant>

namespace quorbel {

ApplicationState::ApplicationState(ApplicationStateFields fields) : f_(std::move(fields)) {
    // Reads f_ and not the parameter, which has already been moved from. Zero is allowed, -1
    // throws.
    if (f_.completedTurnCount < 0) {
        throw ArgumentError(QStringLiteral("completedTurnCount"), QStringLiteral("must not be negative"),
                            QVariant::fromValue(static_cast<qint64>(f_.completedTurnCount)));
    }
    for (const auto& [tutorId, index] : f_.greetingIndexes) {
        if (index < 0) {
            throw ArgumentError(QStringLiteral("greetingIndexes"),
                                QStringLiteral("must not be negative (tutor %1)").arg(tutorId),
                                QVariant::fromValue(static_cast<qint64>(index)));
        }
    }
}

// Created on the first call and then shared, so the returned reference stays valid for later
// callers.
const ApplicationState& ApplicationState::empty() {
    static const ApplicationState state;
    return state;
}

ApplicationState ApplicationState::copyWith(ApplicationStateChanges changes) const {
    // Starts from a full copy, so a member without a replacement keeps its value and this state
    // stays untouched.
    ApplicationStateFields next = f_;
    // The target is itself optional, so it is assigned whole. None means "keep", which leaves no
    // way to remove a configuration through copyWith.
    if (changes.userConfiguration) {
        next.userConfiguration = std::move(changes.userConfiguration);
    }
    // A given map replaces the old one entirely and nothing is merged; the caller passes the
    // complete new map. The same holds for the collections below.
    if (changes.conversations) {
        next.conversations = std::move(*changes.conversations);
    }
    if (changes.trainingConversations) {
        next.trainingConversations = std::move(*changes.trainingConversations);
    }
    if (changes.greetingIndexes) {
        next.greetingIndexes = std::move(*changes.greetingIndexes);
    }
    if (changes.preConversationActivities) {
        next.preConversationActivities = std::move(*changes.preConversationActivities);
    }
    if (changes.conversationLedgers) {
        next.conversationLedgers = std::move(*changes.conversationLedgers);
    }
    if (changes.dialectCardWordKeys) {
        next.dialectCardWordKeys = std::move(*changes.dialectCardWordKeys);
    }
    if (changes.completedTurnCount) {
        next.completedTurnCount = *changes.completedTurnCount;
    }
    // The flag is needed because a none in the changes already means "keep". With both the flag
    // and a value given, the value is ignored.
    if (changes.clearPermissionInterruption) {
        next.permissionInterruption.reset();
    } else if (changes.permissionInterruption) {
        next.permissionInterruption = changes.permissionInterruption;
    }
    if (changes.clearReturnScreenId) {
        next.returnScreenId.reset();
    } else if (changes.returnScreenId) {
        next.returnScreenId = std::move(changes.returnScreenId);
    }
    if (changes.debug) {
        next.debug = std::move(*changes.debug);
    }
    return ApplicationState(std::move(next));
}

const ConversationTurns& ApplicationState::conversationFor(const QString& tutorId) const {
    // Static so that a reference can be returned for a tutor without turns. Otherwise the
    // reference points into this state's own map and should not be kept longer than the state.
    static const ConversationTurns none;
    const ConversationTurns* turns = f_.conversations.find(tutorId);
    return turns ? *turns : none;
}

std::optional<TrainingConversation> ApplicationState::trainingForSource(
    const QString& tutorId, const QString& sourceTurnId) const {
    // Two lookups, first the tutor and then the source turn; a miss at either level gives none.
    // The result is a copy.
    const TrainingsOfTutor* trainings = f_.trainingConversations.find(tutorId);
    if (!trainings) {
        return std::nullopt;
    }
    const TrainingConversation* training = trainings->find(sourceTurnId);
    return training ? std::optional<TrainingConversation>(*training) : std::nullopt;
}

ConversationLedgerPtr ApplicationState::conversationLedgerFor(const QString& tutorId) const {
    const ConversationLedgerPtr* ledger = f_.conversationLedgers.find(tutorId);
    return ledger ? *ledger : nullptr;
}

std::int64_t ApplicationState::greetingIndexFor(const QString& tutorId) const {
    const std::int64_t* index = f_.greetingIndexes.find(tutorId);
    // An absent entry and a stored 0 cannot be told apart here.
    return index ? *index : 0;
}

std::optional<QString> ApplicationState::preConversationActivityFor(const QString& tutorId) const {
    const QString* activity = f_.preConversationActivities.find(tutorId);
    return activity ? std::optional<QString>(*activity) : std::nullopt;
}

bool ApplicationState::operator==(const ApplicationState& other) const {
    // Evaluation stops at the first difference, so the conversation maps are compared only when
    // the members before them are equal. The members are listed by hand: one added to
    // ApplicationStateFields has to be added here and in copyWith, or its changes go unnoticed.
    // The debug data counts too.
    return f_.userConfiguration == other.f_.userConfiguration &&
           f_.completedTurnCount == other.f_.completedTurnCount &&
           f_.permissionInterruption == other.f_.permissionInterruption &&
           f_.returnScreenId == other.f_.returnScreenId &&
           f_.greetingIndexes == other.f_.greetingIndexes &&
           f_.preConversationActivities == other.f_.preConversationActivities &&
           f_.dialectCardWordKeys == other.f_.dialectCardWordKeys &&
           f_.conversationLedgers == other.f_.conversationLedgers &&
           f_.conversations == other.f_.conversations &&
           f_.trainingConversations == other.f_.trainingConversations && f_.debug == other.f_.debug;
}

}  // namespace quorbel
