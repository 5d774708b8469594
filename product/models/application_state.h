#pragma once

#include "product/models/application_enums.h"
#include "product/models/conversation_ledger.h"
#include "product/models/conversation_turn.h"
#include "product/models/immutable_collections.h"
#include "product/models/training_conversation.h"
#include "product/models/user_configuration.h"

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <optional>

namespace quorbel {

// tutor id -> the main conversation with that tutor, oldest turn first.
using ConversationMap = ImmutableMap<ConversationTurns>;
// source turn id -> the training conversation on that turn's correction.
using TrainingsOfTutor = ImmutableMap<TrainingConversation>;
// tutor id -> that tutor's training conversations.
using TrainingConversationMap = ImmutableMap<TrainingsOfTutor>;
// tutor id -> ledger of the main conversation; ledgers are shared between states.
using ConversationLedgerMap = ImmutableMap<ConversationLedgerPtr>;

// The members of an application state; omitted members take their defaults.
struct ApplicationStateFields {
    std::optional<UserConfiguration> userConfiguration{};
    ConversationMap conversations{};
    TrainingConversationMap trainingConversations{};
    ImmutableMap<std::int64_t> greetingIndexes{};
    ImmutableMap<QString> preConversationActivities{};
    ConversationLedgerMap conversationLedgers{};
    ImmutableList<QString> dialectCardWordKeys{};
    std::int64_t completedTurnCount = 0;
    std::optional<PermissionInterruption> permissionInterruption{};
    std::optional<QString> returnScreenId{};
    QVariantMap debug{};
};

// Replacements for `ApplicationState::copyWith`; omitted members keep their value. The clear
// flags set their member to none and win over a value given for it.
struct ApplicationStateChanges {
    std::optional<UserConfiguration> userConfiguration{};
    std::optional<ConversationMap> conversations{};
    std::optional<TrainingConversationMap> trainingConversations{};
    std::optional<ImmutableMap<std::int64_t>> greetingIndexes{};
    std::optional<ImmutableMap<QString>> preConversationActivities{};
    std::optional<ConversationLedgerMap> conversationLedgers{};
    std::optional<ImmutableList<QString>> dialectCardWordKeys{};
    std::optional<std::int64_t> completedTurnCount{};
    std::optional<PermissionInterruption> permissionInterruption{};
    std::optional<QString> returnScreenId{};
    std::optional<QVariantMap> debug{};
    bool clearPermissionInterruption = false;
    bool clearReturnScreenId = false;
};

// Everything the application keeps about the learner between runs. An immutable value: the
// state store makes new ones by copying; untouched collections and the values inside them
// (turns, ledgers, the configuration) are shared between the old and the new state.
class ApplicationState {
public:
    // Fails with an ArgumentError when `completedTurnCount` or a greeting index is negative:
    // such a state could be written but never read back.
    explicit ApplicationState(ApplicationStateFields fields = {});

    // No configuration, no conversations, count 0.
    static const ApplicationState& empty();

    // Absent until the learner first picks an English dialect.
    const std::optional<UserConfiguration>& userConfiguration() const { return f_.userConfiguration; }
    // Each tutor's main conversation, dialect-change markers included; tutors without turns are
    // absent.
    const ConversationMap& conversations() const { return f_.conversations; }
    const TrainingConversationMap& trainingConversations() const { return f_.trainingConversations; }
    // Which of a tutor's greetings opens the next fresh conversation.
    const ImmutableMap<std::int64_t>& greetingIndexes() const { return f_.greetingIndexes; }
    // The activity line drawn for a tutor's next fresh conversation.
    const ImmutableMap<QString>& preConversationActivities() const {
        return f_.preConversationActivities;
    }
    const ConversationLedgerMap& conversationLedgers() const { return f_.conversationLedgers; }
    // Word keys already shown as dialect cards.
    const ImmutableList<QString>& dialectCardWordKeys() const { return f_.dialectCardWordKeys; }
    // Tutor replies committed so far, main and training together; never decreases.
    std::int64_t completedTurnCount() const { return f_.completedTurnCount; }
    // A missing privacy permission that the screen host recovers before anything else.
    const std::optional<PermissionInterruption>& permissionInterruption() const {
        return f_.permissionInterruption;
    }
    // The screen to reopen after a restart forced by a permission change.
    const std::optional<QString>& returnScreenId() const { return f_.returnScreenId; }
    // Launch-time debug data; never written to the state file.
    const QVariantMap& debug() const { return f_.debug; }

    // All members, to build a changed state from.
    const ApplicationStateFields& fields() const { return f_; }

    ApplicationState copyWith(ApplicationStateChanges changes) const;

    // The tutor's turns; empty when the tutor has none.
    const ConversationTurns& conversationFor(const QString& tutorId) const;
    // The training conversation on a source turn, or none.
    std::optional<TrainingConversation> trainingForSource(const QString& tutorId,
                                                          const QString& sourceTurnId) const;
    // The tutor's ledger, or null.
    ConversationLedgerPtr conversationLedgerFor(const QString& tutorId) const;
    // The stored greeting index, or 0.
    std::int64_t greetingIndexFor(const QString& tutorId) const;
    // The stored activity line, or none.
    std::optional<QString> preConversationActivityFor(const QString& tutorId) const;

    // Equal members; ledgers compare by value here (the store asks for identity itself).
    bool operator==(const ApplicationState& other) const;

private:
    ApplicationStateFields f_;
};

}  // namespace quorbel
