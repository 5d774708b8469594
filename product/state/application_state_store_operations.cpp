// The operations through which the rest of the application changes the state. Each runs as one
// write of the store's queue and reads the state when its write runs, not when it was requested.
//
// An operation that waits for usage checks again when its wait ends: usage arriving just as a drain
// ends starts another before the operation resumes, and reading the ledgers then would lose it.
#include "product/state/application_state_store.h"

#include "foundation/json/json.h"
#include "foundation/text/text.h"
#include "product/language_model/dialect_card_rules.h"

#include <algorithm>

namespace quorbel {
namespace {

// Callers must raise completedTurnCount in the same commit that stores the turn, or the next
// exchange would get the same id. With a count of 4 this gives "turn-5".
QString exchangeId(const ApplicationState& state) {
    return QStringLiteral("turn-") + QString::number(state.completedTurnCount() + 1);
}

// The turn with another reply; every other member kept.
ConversationTurn withReply(const ConversationTurn& turn, TutorReplyFields reply) {
    // Turns are rebuilt rather than edited, because the state that holds them may still be in use
    // by readers of an earlier snapshot.
    return ConversationTurn(turn.variantChange(), turn.id(), turn.userMessage(), TutorReply(std::move(reply)),
                            turn.inputChannel());
}

// The position of the turn `turnId`, or -1.
qsizetype indexOfTurn(const ConversationTurns& turns, const QString& turnId) {
    // Markers are matched as well as exchanges, so a caller that needs a reply must check
    // isMarker() itself.
    const auto found = std::find_if(turns.begin(), turns.end(),
                                    [&](const ConversationTurn& turn) { return turn.id() == turnId; });
    return found == turns.end() ? -1 : static_cast<qsizetype>(found - turns.begin());
}

// The turns with the reply of the turn at `index` given `translation`, unless the turn is a
// marker or its reply already has one.
ConversationTurns withTranslation(const ConversationTurns& turns, qsizetype index, const QString& translation) {
    // The index must be a real position. A -1 from indexOfTurn would become a huge number in the
    // cast, so callers test for it first.
    const ConversationTurn& turn = turns[static_cast<std::size_t>(index)];
    // The marker test comes first so that the reply of a marker is not asked for.
    if (turn.isMarker() || turn.tutorReply().learnerTranslation()) {
        return turns;
    }
    // The change is made on a copy of the reply's fields, so the turn in the current state stays
    // as it is until the commit succeeds.
    TutorReplyFields reply = turn.tutorReply().fields();
    reply.learnerTranslation = translation;
    return turns.replaced(static_cast<std::size_t>(index), withReply(turn, std::move(reply)));
}

// Returns the trimmed text and throws for text that trims to nothing. The error carries the value
// as it was passed in, before trimming.
QString trimmedArgument(const QString& value, const QString& name) {
    QString trimmed = trim(value);
    if (trimmed.isEmpty()) {
        throw ArgumentError(name, QStringLiteral("must not be blank"), value);
    }
    return trimmed;
}

// Sets one of the four voice ids and leaves the other three unset in the changes, so they keep
// their values. American with female sets usFemaleVoiceId. A dialect other than us goes to the uk
// pair, and a gender other than female goes to the male id.
UserConfiguration withVoice(const UserConfiguration& configuration, EnglishDialect dialect, TutorVoiceGender gender,
                            const QString& voiceId) {
    UserConfigurationChanges changes;
    if (dialect == EnglishDialect::us) {
        (gender == TutorVoiceGender::female ? changes.usFemaleVoiceId : changes.usMaleVoiceId) = voiceId;
    } else {
        (gender == TutorVoiceGender::female ? changes.ukFemaleVoiceId : changes.ukMaleVoiceId) = voiceId;
    }
    return configuration.copyWith(changes);
}

}  // namespace

// --- Conversations -----------------------------------------------------------------------------

Future<ConversationTurn> ApplicationStateStore::commitTutorReply(QString tutorId, QString learnerMessage,
                                                                 TutorReply reply, LearnerInputChannel inputChannel,
                                                                 ModelUsage replyUsage,
                                                                 CommittedExchangeRequest request) {
    // The action owns a reference to the store, so a write still waiting in the queue keeps the
    // store alive. It moves its captured arguments out when it runs, so it can run once and no
    // more.
    auto self = shared_from_this();
    return write<ConversationTurn>([self, tutorId = std::move(tutorId), learnerMessage = std::move(learnerMessage),
                                    reply = std::move(reply), inputChannel, replyUsage, request]() mutable {
        return self->commitTutorReplyNow(std::move(tutorId), std::move(learnerMessage), std::move(reply),
                                         inputChannel, replyUsage, request);
    });
}

Future<ConversationTurn> ApplicationStateStore::commitTutorReplyNow(QString tutorId, QString learnerMessage,
                                                                    TutorReply reply,
                                                                    LearnerInputChannel inputChannel,
                                                                    ModelUsage replyUsage,
                                                                    CommittedExchangeRequest request) {
    // A member coroutine keeps just a raw `this` in its frame. This local reference keeps the
    // store alive across the waits below.
    auto self = shared_from_this();
    // The ledger below is computed from the state read next, so a running drain has to finish
    // first. Nothing suspends between the last check and the commit, which keeps that reading
    // current. Do not add a co_await in between.
    while (usageDrain_) {
        co_await awaitUsageIdle();
    }
    // Holding the snapshot here keeps the references into it valid, even when the commit makes
    // another state current.
    const auto data = requiredData();
    const ConversationTurns& before = data->conversationFor(tutorId);
    ConversationTurn turn =
        ConversationTurn::exchange(exchangeId(*data), std::move(learnerMessage), std::move(reply), inputChannel);
    ApplicationStateChanges changes;
    // The ledger is given the turns as they were before this exchange, so `before` must not be
    // replaced by the extended list. Ledger, turn and counter travel in one commit, so a failed
    // save leaves none of them changed.
    changes.conversationLedgers = data->conversationLedgers().with(
        tutorId, ConversationLedger::withCommittedExchange(data->conversationLedgerFor(tutorId), before, request,
                                                           replyUsage));
    changes.conversations = data->conversations().with(tutorId, before.appended(turn));
    changes.completedTurnCount = data->completedTurnCount() + 1;
    // A failed commit throws here, so the caller receives the turn only once it is part of the
    // saved state.
    co_await commit(data->copyWith(std::move(changes)));
    co_return turn;
}

Future<ConversationTurn> ApplicationStateStore::commitTrainingTutorReply(QString sourceTurnId, QString tutorId,
                                                                         TutorReply reply, QString learnerMessage) {
    auto self = shared_from_this();
    return write<ConversationTurn>([self, sourceTurnId = std::move(sourceTurnId), tutorId = std::move(tutorId),
                                    reply = std::move(reply), learnerMessage = std::move(learnerMessage)]() mutable {
        return self->commitTrainingTutorReplyNow(std::move(sourceTurnId), std::move(tutorId), std::move(reply),
                                                 std::move(learnerMessage));
    });
}

// Works like the main-conversation commit, but puts the turn into the training kept under
// `sourceTurnId` and leaves the ledgers out of its changes.
Future<ConversationTurn> ApplicationStateStore::commitTrainingTutorReplyNow(QString sourceTurnId, QString tutorId,
                                                                            TutorReply reply,
                                                                            QString learnerMessage) {
    auto self = shared_from_this();
    while (usageDrain_) {
        co_await awaitUsageIdle();
    }
    const auto data = requiredData();
    const std::optional<TrainingConversation> training = data->trainingForSource(tutorId, sourceTurnId);
    // The training must have been created by startOrResumeTraining before this write runs. If a
    // clearConversation queued earlier has removed it, the reply is refused and nothing is stored.
    if (!training) {
        throw StateError(QStringLiteral("Training conversation does not exist."));
    }
    // Training turns are always stored as typed.
    ConversationTurn turn = ConversationTurn::exchange(exchangeId(*data), std::move(learnerMessage), std::move(reply),
                                                       LearnerInputChannel::typed);
    // The check above is what allows this dereference without a null test: a training was found
    // for this tutor, so the tutor has an entry.
    const TrainingsOfTutor& ofTutor = *data->trainingConversations().find(tutorId);
    ApplicationStateChanges changes;
    // The change is rebuilt from the inside out: the turns, the training, the tutor's trainings,
    // then the map of all tutors. Starting from `ofTutor` keeps the tutor's other trainings.
    changes.trainingConversations = data->trainingConversations().with(
        tutorId, ofTutor.with(sourceTurnId, training->copyWith(training->turns().appended(turn))));
    // Training and main conversations draw on one counter. With a count of 7 this turn is
    // "turn-8", and the next exchange in either kind of conversation is "turn-9".
    changes.completedTurnCount = data->completedTurnCount() + 1;
    co_await commit(data->copyWith(std::move(changes)));
    co_return turn;
}

Future<void> ApplicationStateStore::saveTutorReplyTranslation(QString translation, QString turnId, QString tutorId,
                                                              ModelUsage usage) {
    auto self = shared_from_this();
    return write<void>([self, translation = std::move(translation), turnId = std::move(turnId),
                        tutorId = std::move(tutorId), usage]() mutable {
        return self->saveTutorReplyTranslationNow(std::move(translation), std::move(turnId), std::move(tutorId),
                                                  usage);
    });
}

Future<void> ApplicationStateStore::saveTutorReplyTranslationNow(QString translation, QString turnId,
                                                                 QString tutorId, ModelUsage usage) {
    auto self = shared_from_this();
    // The wait comes before the ledger is read, since the translation's usage is added to the
    // ledger found in that snapshot.
    while (usageDrain_) {
        co_await awaitUsageIdle();
    }
    // Blank text is refused before the state is looked at, so it gives an ArgumentError even when
    // the turn is gone too.
    const QString trimmed = trimmedArgument(translation, QStringLiteral("translation"));
    const auto data = requiredData();
    const ConversationTurns& turns = data->conversationFor(tutorId);
    const qsizetype index = indexOfTurn(turns, turnId);
    // The turn can vanish when a clearConversation runs ahead of this write. The error then leaves
    // the usage uncharged, because nothing has been committed yet.
    if (index < 0) {
        throw StateError(QStringLiteral("Conversation turn does not exist."));
    }
    // If the reply already has a translation, the turns come back unchanged, but the usage below
    // is still charged because the request was made.
    ConversationTurns translated = withTranslation(turns, index, trimmed);
    ApplicationStateChanges changes;
    // With empty usage the ledgers stay unset in the changes, so the current ones are kept.
    if (!usage.isEmpty()) {
        changes.conversationLedgers = data->conversationLedgers().with(
            tutorId,
            ConversationLedger::withTranslationUsage(data->conversationLedgerFor(tutorId), translated, usage, turnId));
    }
    // `translated` is moved away here, so this must stay after the ledger step, which still reads
    // it.
    changes.conversations = data->conversations().with(tutorId, std::move(translated));
    co_await commit(data->copyWith(std::move(changes)));
}

Future<void> ApplicationStateStore::saveTrainingTutorReplyTranslation(QString sourceTurnId, QString translation,
                                                                      QString turnId, QString tutorId) {
    auto self = shared_from_this();
    return write<void>([self, sourceTurnId = std::move(sourceTurnId), translation = std::move(translation),
                        turnId = std::move(turnId), tutorId = std::move(tutorId)]() mutable {
        return self->saveTrainingTutorReplyTranslationNow(std::move(sourceTurnId), std::move(translation),
                                                          std::move(turnId), std::move(tutorId));
    });
}

Future<void> ApplicationStateStore::saveTrainingTutorReplyTranslationNow(QString sourceTurnId, QString translation,
                                                                         QString turnId, QString tutorId) {
    auto self = shared_from_this();
    while (usageDrain_) {
        co_await awaitUsageIdle();
    }
    const QString trimmed = trimmedArgument(translation, QStringLiteral("translation"));
    const auto data = requiredData();
    const std::optional<TrainingConversation> training = data->trainingForSource(tutorId, sourceTurnId);
    if (!training) {
        throw StateError(QStringLiteral("Training conversation does not exist."));
    }
    // Two ids are in play: `sourceTurnId` names the corrected turn in the main conversation and
    // selects the training, while `turnId` is looked up among the training's own turns.
    const qsizetype index = indexOfTurn(training->turns(), turnId);
    if (index < 0) {
        throw StateError(QStringLiteral("Training turn does not exist."));
    }
    const TrainingsOfTutor& ofTutor = *data->trainingConversations().find(tutorId);
    ApplicationStateChanges changes;
    // A reply that already has a translation keeps it. The commit still runs in that case and
    // saves the state with the same turns.
    changes.trainingConversations = data->trainingConversations().with(
        tutorId, ofTutor.with(sourceTurnId, training->copyWith(withTranslation(training->turns(), index, trimmed))));
    co_await commit(data->copyWith(std::move(changes)));
}

Future<int> ApplicationStateStore::saveDialectDetection(QString turnId, QStringList learnerTexts,
                                                        const std::vector<Json>& pairs, QString tutorId) {
    auto self = shared_from_this();
    // The caller's vector is passed by reference and may be gone by the time the write runs, so it
    // is copied once here. The shared pointer then hands that copy on without copying it again.
    auto sharedPairs = std::make_shared<const std::vector<Json>>(pairs);
    return write<int>([self, turnId = std::move(turnId), learnerTexts = std::move(learnerTexts),
                       sharedPairs = std::move(sharedPairs), tutorId = std::move(tutorId)]() mutable {
        return self->saveDialectDetectionNow(std::move(turnId), std::move(learnerTexts), std::move(sharedPairs),
                                             std::move(tutorId));
    });
}

Future<int> ApplicationStateStore::saveDialectDetectionNow(QString turnId, QStringList learnerTexts,
                                                           std::shared_ptr<const std::vector<Json>> pairs,
                                                           QString tutorId) {
    auto self = shared_from_this();
    while (usageDrain_) {
        co_await awaitUsageIdle();
    }
    const auto data = requiredData();
    const ConversationTurns& turns = data->conversationFor(tutorId);
    // The conversation was cleared or changed while the detection ran.
    if (indexOfTurn(turns, turnId) < 0) {
        // Unlike the translation saves, a missing turn is a normal outcome here: the result is 0
        // and nothing is saved.
        co_return 0;
    }
    // The cards go to the latest exchange, also when the detection started at an earlier one.
    const ConversationTurn* target = lastExchange(turns);
    // The lookup above also accepts a marker's id, so finding the turn does not prove that there
    // is an exchange to carry the cards.
    if (!target) {
        co_return 0;
    }
    // The word keys come from the state as it is now, so cards added by a detection queued earlier
    // count when these pairs are judged.
    const std::vector<DialectPairVerdict> verdicts =
        applyDialectPacket(data->dialectCardWordKeys(), learnerTexts, *pairs);
    // Two lists are kept because a verdict can be worth remembering without giving a card. Take
    // three verdicts: one with a card, one without whose sole rule is samePair, and one without
    // that has samePair plus another rule. `cards` then gets one entry and `remembered` gets two.
    std::vector<DialectDifference> cards;
    std::vector<DialectPairVerdict> remembered;
    for (const DialectPairVerdict& verdict : verdicts) {
        if (std::optional<DialectDifference> card = verdict.card()) {
            cards.push_back(std::move(*card));
            remembered.push_back(verdict);
        } else if (verdict.rules().size() == 1 && verdict.rules().front() == DialectCardRule::samePair) {
            remembered.push_back(verdict);
        }
    }
    // Without a new card nothing is saved, and samePair verdicts collected in `remembered` are
    // dropped with it.
    if (cards.empty()) {
        co_return 0;
    }
    TutorReplyFields reply = target->tutorReply().fields();
    // The new cards go after those the reply already has, so an earlier detection's cards keep
    // their place.
    std::vector<DialectDifference> differences = reply.dialectDifferences.items();
    differences.insert(differences.end(), cards.begin(), cards.end());
    reply.dialectDifferences = ImmutableList<DialectDifference>(std::move(differences));
    // `target` points into `turns`, so its distance from the first element is its index: a pointer
    // to turns[3] gives 3. This holds only while `target` refers to this same list and not to a
    // copy.
    const auto targetIndex = static_cast<std::size_t>(target - &turns[0]);
    ApplicationStateChanges changes;
    changes.conversations =
        data->conversations().with(tutorId, turns.replaced(targetIndex, withReply(*target, std::move(reply))));
    // The word keys are saved together with the cards, so a failed save cannot leave keys for
    // cards that were not stored.
    changes.dialectCardWordKeys = nextDialectWordKeys(data->dialectCardWordKeys(), remembered);
    co_await commit(data->copyWith(std::move(changes)));
    // Counts the new cards alone, not the samePair verdicts that were merely remembered.
    co_return static_cast<int>(cards.size());
}

Future<void> ApplicationStateStore::recordDialectChange(EnglishDialect dialect, QString markerText, QString tutorId) {
    auto self = shared_from_this();
    return write<void>([self, dialect, markerText = std::move(markerText), tutorId = std::move(tutorId)]() mutable {
        return self->recordDialectChangeNow(dialect, std::move(markerText), std::move(tutorId));
    });
}

Future<void> ApplicationStateStore::recordDialectChangeNow(EnglishDialect dialect, QString markerText,
                                                           QString tutorId) {
    auto self = shared_from_this();
    // There is no wait for usage here because no ledger is changed. A drain running at this moment
    // is dealt with in commit.
    const auto data = requiredData();
    const UserConfiguration configuration = requiredConfiguration();
    const ConversationTurns& turns = data->conversationFor(tutorId);
    UserConfigurationChanges dialectChange;
    dialectChange.currentEnglishDialect = dialect;
    ApplicationStateChanges changes;
    // The dialect and its marker go into one commit, so the configuration cannot switch without
    // the marker or the other way round. The new dialect is not compared with the current one, so
    // choosing the same dialect again adds another marker.
    changes.userConfiguration = configuration.copyWith(dialectChange);
    // Marker ids count the turns of this conversation, markers included: after 4 turns the id is
    // "variant-5". They are therefore unique within a conversation, not across tutors, and
    // completedTurnCount does not move.
    changes.conversations = data->conversations().with(
        tutorId, turns.appended(ConversationTurn::marker(
                     QStringLiteral("variant-") + QString::number(turns.size() + 1), std::move(markerText))));
    co_await commit(data->copyWith(std::move(changes)));
}

Future<void> ApplicationStateStore::clearConversation(QString tutorId, std::optional<QString> nextActivityLine) {
    auto self = shared_from_this();
    return write<void>(
        [self, tutorId = std::move(tutorId), nextActivityLine = std::move(nextActivityLine)]() mutable {
            return self->clearConversationNow(std::move(tutorId), std::move(nextActivityLine));
        });
}

Future<void> ApplicationStateStore::clearConversationNow(QString tutorId, std::optional<QString> nextActivityLine) {
    auto self = shared_from_this();
    // A drain still running could put this tutor's ledger back after it was removed, so it must
    // end first. The pending records are then dropped with no suspension before the state is read.
    while (usageDrain_) {
        co_await awaitUsageIdle();
    }
    // Usage still waiting for this tutor belongs to the conversation that goes now.
    std::erase_if(pendingUsage_, [&](const PendingUsage& record) { return record.tutorId == tutorId; });
    const auto data = requiredData();
    // The old activity line is removed first, so it goes even when no new one is given.
    ImmutableMap<QString> activities = data->preConversationActivities().without(tutorId);
    if (nextActivityLine) {
        activities = activities.with(tutorId, *nextActivityLine);
    }
    ApplicationStateChanges changes;
    changes.preConversationActivities = std::move(activities);
    // completedTurnCount is left alone on purpose of uniqueness: if the last exchange was
    // "turn-12", the next is "turn-13". A late translation or detection for an old id then finds
    // no turn instead of hitting a new one.
    changes.conversations = data->conversations().without(tutorId);
    // The index simply grows, for example from 2 to 3. It is not wrapped here, so whoever picks a
    // greeting by it must handle large values.
    changes.greetingIndexes = data->greetingIndexes().with(tutorId, data->greetingIndexFor(tutorId) + 1);
    changes.trainingConversations = data->trainingConversations().without(tutorId);
    changes.conversationLedgers = data->conversationLedgers().without(tutorId);
    co_await commit(data->copyWith(std::move(changes)));
}

Future<void> ApplicationStateStore::setPreConversationActivity(QString tutorId, QString activityLine) {
    auto self = shared_from_this();
    return write<void>([self, tutorId = std::move(tutorId), activityLine = std::move(activityLine)]() mutable {
        return self->setPreConversationActivityNow(std::move(tutorId), std::move(activityLine));
    });
}

Future<void> ApplicationStateStore::setPreConversationActivityNow(QString tutorId, QString activityLine) {
    auto self = shared_from_this();
    const auto data = requiredData();
    ApplicationStateChanges changes;
    // Replaces any earlier line for this tutor and stores the text as given, without the trimming
    // or blank check that ids get.
    changes.preConversationActivities = data->preConversationActivities().with(tutorId, std::move(activityLine));
    co_await commit(data->copyWith(std::move(changes)));
}

Future<TrainingConversation> ApplicationStateStore::startOrResumeTraining(QString openingLearnerMessage,
                                                                          QString sourceTurnId, QString tutorId) {
    auto self = shared_from_this();
    return write<TrainingConversation>([self, openingLearnerMessage = std::move(openingLearnerMessage),
                                        sourceTurnId = std::move(sourceTurnId),
                                        tutorId = std::move(tutorId)]() mutable {
        return self->startOrResumeTrainingNow(std::move(openingLearnerMessage), std::move(sourceTurnId),
                                              std::move(tutorId));
    });
}

Future<TrainingConversation> ApplicationStateStore::startOrResumeTrainingNow(QString openingLearnerMessage,
                                                                             QString sourceTurnId,
                                                                             QString tutorId) {
    auto self = shared_from_this();
    const auto data = requiredData();
    const ConversationTurns& turns = data->conversationFor(tutorId);
    // Training needs a turn of the main conversation that is an exchange with a complete
    // correction. The marker test stands before the reply is read.
    const bool sourceExists = std::any_of(turns.begin(), turns.end(), [&](const ConversationTurn& turn) {
        return turn.id() == sourceTurnId && !turn.isMarker() && turn.tutorReply().hasCompleteCorrection();
    });
    if (!sourceExists) {
        throw StateError(QStringLiteral("Training source turn does not exist."));
    }
    // Resuming returns the stored training without a save, and the opening message passed in is
    // ignored.
    if (std::optional<TrainingConversation> existing = data->trainingForSource(tutorId, sourceTurnId)) {
        co_return *existing;
    }
    TrainingConversation training(std::move(openingLearnerMessage), ConversationTurns());
    // Null when the tutor has no training yet. The new one then starts from an empty set,
    // otherwise it joins the existing ones.
    const TrainingsOfTutor* ofTutor = data->trainingConversations().find(tutorId);
    ApplicationStateChanges changes;
    changes.trainingConversations = data->trainingConversations().with(
        tutorId, (ofTutor ? *ofTutor : TrainingsOfTutor()).with(sourceTurnId, training));
    co_await commit(data->copyWith(std::move(changes)));
    co_return training;
}

// --- Configuration and screen host -------------------------------------------------------------

Future<void> ApplicationStateStore::commitChanges(ApplicationStateChanges changes) {
    auto self = shared_from_this();
    // The changes are applied to the state current when the write runs, so members they leave
    // unset keep what earlier writes stored.
    const auto data = requiredData();
    co_await commit(data->copyWith(std::move(changes)));
}

Future<void> ApplicationStateStore::saveConfigurationChange(
    std::function<UserConfiguration(const UserConfiguration&)> change) {
    auto self = shared_from_this();
    // The change is applied to this fresh copy. Nothing suspends before the state is read again
    // below, so both readings come from the same state.
    const UserConfiguration current = requiredConfiguration();
    ApplicationStateChanges changes;
    changes.userConfiguration = change(current);
    co_await commit(requiredData()->copyWith(std::move(changes)));
}

Future<void> ApplicationStateStore::saveConfiguration(UserConfiguration configuration) {
    auto self = shared_from_this();
    // Replaces the whole configuration, including parts changed by writes queued earlier. It does
    // not ask for an existing configuration, unlike the partial saves below.
    return write<void>([self, configuration = std::move(configuration)]() mutable {
        ApplicationStateChanges changes;
        changes.userConfiguration = std::move(configuration);
        return self->commitChanges(std::move(changes));
    });
}

// The profile, speech-input and voice saves check for a configuration when they are called, and
// build the new configuration from the one current when their write runs: a change queued just
// before (a dialect switch, another voice) is kept, not overwritten by a stale copy.

Future<void> ApplicationStateStore::saveUserProfile(UserProfile profile) {
    // This function is not a coroutine, so a throw would reach the caller directly. Catching it
    // turns the error into a failed future, and nothing is queued.
    try {
        requiredConfiguration();
    } catch (...) {
        return makeFailedFuture<void>(std::current_exception());
    }
    auto self = shared_from_this();
    return write<void>([self, profile = std::move(profile)]() {
        // saveConfigurationChange asks for the configuration again when the write runs. The check
        // above just reports a missing one early.
        return self->saveConfigurationChange([profile](const UserConfiguration& current) {
            UserConfigurationChanges changes;
            changes.userProfile = profile;
            return current.copyWith(changes);
        });
    });
}

Future<void> ApplicationStateStore::saveSpeechInputSetup(SpeechInputSetup setup) {
    try {
        requiredConfiguration();
    } catch (...) {
        return makeFailedFuture<void>(std::current_exception());
    }
    auto self = shared_from_this();
    return write<void>([self, setup]() {
        return self->saveConfigurationChange([setup](const UserConfiguration& current) {
            UserConfigurationChanges changes;
            changes.speechInputSetup = setup;
            return current.copyWith(changes);
        });
    });
}

Future<void> ApplicationStateStore::saveVoice(EnglishDialect dialect, TutorVoiceGender gender, QString voiceId) {
    QString trimmed;
    try {
        // The id is checked before the configuration, so a blank id gives an ArgumentError even
        // when there is no configuration.
        trimmed = trimmedArgument(voiceId, QStringLiteral("voiceId"));
        requiredConfiguration();
    } catch (...) {
        return makeFailedFuture<void>(std::current_exception());
    }
    auto self = shared_from_this();
    return write<void>([self, dialect, gender, trimmed = std::move(trimmed)]() {
        return self->saveConfigurationChange([dialect, gender, trimmed](const UserConfiguration& current) {
            return withVoice(current, dialect, gender, trimmed);
        });
    });
}

Future<void> ApplicationStateStore::savePermissionInterruption(PermissionInterruption interruption) {
    auto self = shared_from_this();
    return write<void>([self, interruption]() {
        ApplicationStateChanges changes;
        changes.permissionInterruption = interruption;
        return self->commitChanges(std::move(changes));
    });
}

Future<void> ApplicationStateStore::clearPermissionInterruption() {
    auto self = shared_from_this();
    return write<void>([self]() {
        ApplicationStateChanges changes;
        // An unset member means "keep the current value", so removing the stored interruption
        // needs a flag of its own.
        changes.clearPermissionInterruption = true;
        return self->commitChanges(std::move(changes));
    });
}

Future<void> ApplicationStateStore::saveReturnScreenId(QString screenId) {
    QString trimmed;
    try {
        // Trimming happens at the call, so a blank id fails at once without taking a place in the
        // queue.
        trimmed = trimmedArgument(screenId, QStringLiteral("screenId"));
    } catch (...) {
        return makeFailedFuture<void>(std::current_exception());
    }
    auto self = shared_from_this();
    return write<void>([self, trimmed = std::move(trimmed)]() {
        ApplicationStateChanges changes;
        changes.returnScreenId = trimmed;
        return self->commitChanges(std::move(changes));
    });
}

Future<std::optional<QString>> ApplicationStateStore::takeReturnScreenId() {
    auto self = shared_from_this();
    return write<std::optional<QString>>([self]() { return self->takeReturnScreenIdNow(); });
}

// Reading and clearing happen within one write, so two takes queued in a row cannot both get the
// same screen: the first receives the id and the second none.
Future<std::optional<QString>> ApplicationStateStore::takeReturnScreenIdNow() {
    auto self = shared_from_this();
    const auto data = requiredData();
    const std::optional<QString> screenId = data->returnScreenId();
    // With nothing stored there is nothing to clear, so no save is made.
    if (screenId) {
        ApplicationStateChanges changes;
        changes.clearReturnScreenId = true;
        co_await commit(data->copyWith(std::move(changes)));
    }
    // Reached after the clearing has been committed. If that save fails, the error is passed on
    // instead of the id, and the id stays stored for a later take.
    co_return screenId;
}

}  // namespace quorbel
