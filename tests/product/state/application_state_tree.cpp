// The state file's document built as a JSON tree, member by member as the format describes it: an
// oracle for the product's writer, which writes the same bytes straight from the state. Written
// plainly, for reading against the format rather than for speed.
#include "tests/product/state/application_state_tree.h"

#include "foundation/json/json.h"
#include "product/state/application_state_file.h"

#include <cmath>

namespace quorbel::test {
namespace {

// A cost that is not a finite number is stored as 0.0.
double writableCost(double cost) {
    // JSON has no way to write NaN or an infinity, so both become 0.0 here; a finite cost, zero
    // and negative ones included, passes through unchanged.
    return std::isfinite(cost) ? cost : 0.0;
}

// An absent text becomes an explicit null, so its member stays in the document at its place. A
// text that is present but empty stays a string and does not turn into null.
Json optionalText(const std::optional<QString>& text) {
    return text ? Json(toJsonText(*text)) : Json(nullptr);
}

// An empty list gives an empty array, not null.
Json textArray(const ImmutableList<QString>& texts) {
    Json result = Json::array();
    // The JSON value has no reserve of its own, so the vector underneath is reached through
    // get_ref. That throws when the value is not an array, which is why the result starts as one
    // instead of as a default null.
    result.get_ref<Json::array_t&>().reserve(texts.size());
    for (const QString& text : texts) {
        result.push_back(toJsonText(text));
    }
    return result;
}

// Appends a member whose key is known not to be present yet (map keys are unique), without the
// ordered object's search for an existing key.
void appendMember(Json& object, const QString& key, Json value) {
    // Goes to the vector behind the ordered object, so a repeated key would be written twice
    // without complaint. The target must already be an object: get_ref throws on a null value.
    object.get_ref<Json::object_t&>().emplace_back(toJsonText(key), std::move(value));
}

// Rebuilds the usage with its cost passed through writableCost and lets the model's own toJson lay
// it out, so member names and their order come from the model and only the cost can differ.
Json usageJson(const ModelUsage& usage) {
    return ModelUsage(usage.cacheHitTokens(), usage.cacheMissTokens(), usage.completionTokens(),
                      writableCost(usage.costUsd()), usage.unpricedCalls())
        .toJson();
}

// Assigning to a key that already exists replaces the value where it stands, so the three usages
// keep the places that the ledger's own toJson gave them. They are written again only to put their
// costs through writableCost.
Json ledgerJson(const ConversationLedger& ledger) {
    Json result = ledger.toJson();
    result["usageTotal"] = usageJson(ledger.usageTotal());
    result["usageLastTurn"] = usageJson(ledger.usageLastTurn());
    result["usageOpenExchange"] = usageJson(ledger.usageOpenExchange());
    return result;
}

Json cardJson(const DialectDifference& card) {
    Json result = Json::object();
    result["americanEnglishForm"] = toJsonText(card.americanEnglishForm());
    result["britishEnglishForm"] = toJsonText(card.britishEnglishForm());
    result["kind"] = toJsonText(dialectDifferenceKindName(card.kind()));
    result["meaningSentence"] = toJsonText(card.meaningSentence());
    // Left out when absent, unlike the optional texts of a reply or a turn, which are written as
    // null.
    if (card.englishExplanation()) {
        result["englishExplanation"] = toJsonText(*card.englishExplanation());
    }
    return result;
}

// Two kinds of optional member meet here: the translation and the correction members are written
// even when they have no value, as null, while those from dialectDifferences on appear only when
// there is something to store.
Json replyJson(const TutorReply& reply) {
    Json result = Json::object();
    result["reply"] = toJsonText(reply.reply());
    result["learnerTranslation"] = optionalText(reply.learnerTranslation());
    // The English form decides whether there is a correction. A form without a kind is stored as
    // grammar, and a kind without a form is dropped and stored as null.
    result["correctionKind"] =
        reply.correctionEnglishForm()
            ? Json(toJsonText(correctionKindName(reply.correctionKind().value_or(CorrectionKind::grammar))))
            : Json(nullptr);
    result["correctionEnglishForm"] = optionalText(reply.correctionEnglishForm());
    result["correctionExplanation"] = optionalText(reply.correctionExplanation());
    if (!reply.dialectDifferences().empty()) {
        Json cards = Json::array();
        for (const DialectDifference& card : reply.dialectDifferences()) {
            cards.push_back(cardJson(card));
        }
        result["dialectDifferences"] = std::move(cards);
    }
    if (const auto& notes = reply.topicNotes()) {
        Json notesJson = Json::object();
        notesJson["mainMatter"] = toJsonText(notes->mainMatter());
        notesJson["explored"] = optionalText(notes->explored());
        notesJson["earlierTopics"] = textArray(notes->earlierTopics());
        notesJson["usedStories"] = textArray(notes->usedStories());
        result["topicNotes"] = std::move(notesJson);
    }
    if (reply.move()) {
        result["move"] = toJsonText(*reply.move());
    }
    // Tests whether a scan is set, not whether it found anything: a scan that is set but empty is
    // written as an empty array.
    if (reply.errorScan()) {
        result["errorScan"] = textArray(*reply.errorScan());
    }
    if (reply.learnerGoal()) {
        result["learnerGoal"] = toJsonText(learnerGoalWireName(*reply.learnerGoal()));
    }
    if (reply.goalEvidence()) {
        result["goalEvidence"] = toJsonText(*reply.goalEvidence());
    }
    // The condition asks whether the value is set, and the dereference reads it, so a set false is
    // written as false and only an unset value leaves the member out.
    if (reply.topicChanged()) {
        result["topicChanged"] = *reply.topicChanged();
    }
    return result;
}

Json turnJson(const ConversationTurn& turn) {
    Json result = Json::object();
    result["id"] = toJsonText(turn.id());
    result["variantChange"] = optionalText(turn.variantChange());
    result["userMessage"] = toJsonText(turn.userMessage());
    // Only speech leaves a mark; a turn from another channel has no such member. When present it
    // stands between the user's message and the tutor's reply, since members keep the order in
    // which they are added.
    if (turn.inputChannel() == LearnerInputChannel::speech) {
        result["inputChannel"] = "speech";
    }
    result["tutorReply"] = replyJson(turn.tutorReply());
    return result;
}

Json turnsJson(const ConversationTurns& turns) {
    Json result = Json::array();
    result.get_ref<Json::array_t&>().reserve(turns.size());
    for (const ConversationTurn& turn : turns) {
        result.push_back(turnJson(turn));
    }
    return result;
}

Json configurationJson(const UserConfiguration& configuration) {
    Json result = Json::object();
    result["currentEnglishDialect"] = toJsonText(englishDialectName(configuration.currentEnglishDialect()));
    result["usFemaleVoiceId"] = optionalText(configuration.usFemaleVoiceId());
    result["usMaleVoiceId"] = optionalText(configuration.usMaleVoiceId());
    result["ukFemaleVoiceId"] = optionalText(configuration.ukFemaleVoiceId());
    result["ukMaleVoiceId"] = optionalText(configuration.ukMaleVoiceId());
    if (const auto& profile = configuration.userProfile()) {
        Json profileJson = Json::object();
        profileJson["name"] = toJsonText(profile->name());
        profileJson["englishLevel"] = toJsonText(englishLevelName(profile->englishLevel()));
        result["userProfile"] = std::move(profileJson);
    } else {
        // A missing profile is an explicit null, so the member is there in both cases.
        result["userProfile"] = nullptr;
    }
    const SpeechInputSetup& setup = configuration.speechInputSetup();
    Json setupJson = Json::object();
    setupJson["microphoneConfirmed"] = setup.microphoneConfirmed();
    setupJson["usSpeechRecognitionConfirmed"] = setup.usSpeechRecognitionConfirmed();
    setupJson["ukSpeechRecognitionConfirmed"] = setup.ukSpeechRecognitionConfirmed();
    result["speechInputSetup"] = std::move(setupJson);
    return result;
}

}  // namespace

// The order of the assignments is the order of the members in the file, because the ordered JSON
// type keeps insertion order. Moving a block therefore changes the bytes, even though the tree
// would mean the same. Within the maps, the entries follow the iteration order of the state's own
// containers.
Json applicationStateTree(const ApplicationState& state) {
    Json document = Json::object();
    document["version"] = ApplicationStateJson::kVersion;
    document["userConfiguration"] =
        state.userConfiguration() ? configurationJson(*state.userConfiguration()) : Json(nullptr);
    document["completedTurnCount"] = state.completedTurnCount();
    document["permissionInterruption"] =
        state.permissionInterruption()
            ? Json(toJsonText(permissionInterruptionName(*state.permissionInterruption())))
            : Json(nullptr);
    document["returnScreenId"] = optionalText(state.returnScreenId());

    Json greetingIndexes = Json::object();
    for (const auto& [tutorId, index] : state.greetingIndexes()) {
        appendMember(greetingIndexes, tutorId, index);
    }
    // Written as an empty object when there are no entries; of the maps in this document, only the
    // ledgers are left out when empty.
    document["greetingIndexes"] = std::move(greetingIndexes);

    Json activities = Json::object();
    for (const auto& [tutorId, activity] : state.preConversationActivities()) {
        appendMember(activities, tutorId, toJsonText(activity));
    }
    document["preConversationActivities"] = std::move(activities);

    if (!state.conversationLedgers().empty()) {
        Json ledgers = Json::object();
        for (const auto& [tutorId, ledger] : state.conversationLedgers()) {
            // A tutor whose entry holds no ledger still gets a member, filled with the empty
            // ledger, so the key is not lost.
            appendMember(ledgers, tutorId,
                         ledgerJson(ledger ? *ledger : ConversationLedger::emptyLedger()));
        }
        document["conversationLedgers"] = std::move(ledgers);
    }

    document["dialectCardWordKeys"] = textArray(state.dialectCardWordKeys());

    Json conversations = Json::object();
    for (const auto& [tutorId, turns] : state.conversations()) {
        appendMember(conversations, tutorId, turnsJson(turns));
    }
    document["conversations"] = std::move(conversations);

    Json trainingConversations = Json::object();
    for (const auto& [tutorId, trainings] : state.trainingConversations()) {
        // Two levels of keys: the tutor, then the source of the training. A tutor with no
        // trainings is still written, with an empty object.
        Json ofTutor = Json::object();
        for (const auto& [sourceId, training] : trainings) {
            Json trainingJson = Json::object();
            trainingJson["openingUserMessage"] = optionalText(training.openingUserMessage());
            trainingJson["turns"] = turnsJson(training.turns());
            appendMember(ofTutor, sourceId, std::move(trainingJson));
        }
        appendMember(trainingConversations, tutorId, std::move(ofTutor));
    }
    document["trainingConversations"] = std::move(trainingConversations);
    return document;
}

}  // namespace quorbel::test
