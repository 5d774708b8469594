// The operations of the state store, on a real file.
#include "foundation/json/json.h"
#include "tests/product/state/application_state_store_test_support.h"

namespace quorbel {
namespace {

using test::failureOf;
using test::q;
using test::replyWith;
using test::settle;

// These two tutors stand for separate conversations in one store. Tests that use both check what
// is kept per tutor, such as turns and ledgers, against what is shared, such as the running turn
// number.
const QString kTutor = q("nefira");
const QString kOtherTutor = q("ambrose-tellwick");
// The amount differs from ModelUsage::zero(), so a charge that went missing or was made twice
// shows up in a ledger's totals.
const ModelUsage kUsage(10, 20, 30, 0.25, 0);
// failureOf gives the error's type name, a colon and its message, so comparing with this text pins
// down the kind of error as well as the wording.
const QString kMustLoad = q("StateError: Application data must load before it can be updated.");
const QString kNeedsDialect = q("StateError: An English dialect must be selected before saving it.");

class ApplicationStateStoreOperationsTest : public test::StateStoreFixture {
protected:
    // A new fixture is built for each test, with a store that has already loaded. Tests of calls
    // made before loading get their own store from makeStore().
    ApplicationStateStoreOperationsTest() : store(loadedStore()) {}

    // Settles the commit before returning, so consecutive calls take consecutive turn numbers. The
    // usage is zero, which keeps it out of ledger sums that a test expects. Pass corrected as true
    // when the turn is to be the source of a training conversation, since startOrResumeTraining
    // refuses a turn without a correction.
    ConversationTurn commit(const QString& tutorId, const char* message, bool corrected = false) {
        return settle(scheduler, store->commitTutorReply(tutorId, q(message), replyWith("Tell me more!", corrected),
                                                         LearnerInputChannel::speech, ModelUsage::zero(), {}));
    }

    // Saves a whole new configuration holding just a dialect. Until a dialect has been saved,
    // dialect changes and the profile, speech-input and voice saves fail with kNeedsDialect.
    // Calling this later in a test would replace voices or a profile saved before it.
    void configure(EnglishDialect dialect = EnglishDialect::us) {
        settle(scheduler, store->saveConfiguration(UserConfiguration(dialect)));
    }

    // The state in memory is the state on disk.
    void expectSavedState() { EXPECT_TRUE(fileHolds(*store->data())); }

    // The base class is constructed before this member, so the fixture's own state exists by the
    // time loadedStore() runs in the constructor.
    std::shared_ptr<ApplicationStateStore> store;
};

TEST_F(ApplicationStateStoreOperationsTest, ExchangeIdsCountEveryCommittedTurnAcrossTutorsAndTraining) {
    // Requested back to back, before either has run.
    auto first = store->commitTutorReply(kTutor, q("Hi"), replyWith("Hello!", true), LearnerInputChannel::speech,
                                         ModelUsage::zero(), {});
    // The two requests are for different tutors but share one turn counter. The number follows the
    // order of the requests: the first gets turn-1 and this one turn-2.
    auto second = store->commitTutorReply(kOtherTutor, q("Hey"), replyWith("Hi there!"), LearnerInputChannel::typed,
                                          ModelUsage::zero(), {});
    EXPECT_EQ(settle(scheduler, first).id(), q("turn-1"));
    EXPECT_EQ(settle(scheduler, second).id(), q("turn-2"));

    // Training can start from turn-1 because its reply was committed with a correction.
    const TrainingConversation training =
        settle(scheduler, store->startOrResumeTraining(q("Let's practise."), q("turn-1"), kTutor));
    EXPECT_EQ(training.openingUserMessage(), q("Let's practise."));
    const ConversationTurn trained =
        settle(scheduler, store->commitTrainingTutorReply(q("turn-1"), kTutor, replyWith("Good!"), q("I went home.")));
    // A training reply takes its number from the same counter as the main conversations: turn-1
    // and turn-2 are used, so it gets turn-3 and the next main commit gets turn-4.
    EXPECT_EQ(trained.id(), q("turn-3"));
    EXPECT_EQ(trained.inputChannel(), LearnerInputChannel::typed);
    EXPECT_EQ(commit(kTutor, "Again").id(), q("turn-4"));

    const ApplicationState& state = *store->data();
    // Three main turns and one training turn make four.
    EXPECT_EQ(state.completedTurnCount(), 4);
    // The tutor's main conversation holds turn-1 and turn-4. The training turn, turn-3, is stored
    // under its source turn instead, so it must not appear here.
    ASSERT_EQ(state.conversationFor(kTutor).size(), 2u);
    EXPECT_EQ(state.conversationFor(kTutor)[0].inputChannel(), LearnerInputChannel::speech);
    EXPECT_EQ(state.trainingForSource(kTutor, q("turn-1"))->turns().size(), 1u);
    // Training is never charged to a ledger; each main conversation got one with its first commit.
    EXPECT_EQ(state.conversationLedgers().size(), 2u);
    // The ledger counts from a position in the tutor's own conversation, not from the shared turn
    // number: this tutor's first exchange is turn-2, yet the ledger starts at 1.
    EXPECT_EQ(state.conversationLedgerFor(kOtherTutor)->usageFromTurn(), 1);
    expectSavedState();
}

TEST_F(ApplicationStateStoreOperationsTest, ACommitChargesTheLedgerCreatedFromTheTurnsBeforeIt) {
    commit(kTutor, "One");
    commit(kTutor, "Two");
    // Clearing drops the ledger along with the turns. "Three" therefore gets a new ledger that
    // starts at 1, although two turns were completed before it.
    settle(scheduler, store->clearConversation(kTutor, std::nullopt));
    commit(kTutor, "Three");
    // A ledger that exists already keeps counting from where it began.
    settle(scheduler, store->addModelUsage(kOtherTutor, kUsage));
    // This commit closes the exchange that was open, so the usage recorded just before it belongs
    // to "Four" from here on. Its turn id is turn-4, as three turns were committed for the other
    // tutor.
    commit(kOtherTutor, "Four");
    const ModelUsage reply(0, 100, 40, 0.01, 0);
    // Recorded after "Four" and without a turn id, this usage stays with the open exchange until
    // the next commit takes it over.
    settle(scheduler, store->addModelUsage(kOtherTutor, kUsage));
    settle(scheduler, store->commitTutorReply(kOtherTutor, q("Five"), replyWith("Yes"), LearnerInputChannel::typed,
                                              reply, {1, 1, 3000, 12000}));
    const ConversationLedgerPtr ledger = store->data()->conversationLedgerFor(kOtherTutor);
    EXPECT_EQ(ledger->usageFromTurn(), 1);
    EXPECT_EQ(ledger->usageTotal(), kUsage + kUsage + reply);
    // The last turn is made up of the usage left open since "Four" and the usage of the reply
    // itself. The first kUsage went to "Four", so it remains in the total but no longer counts
    // here.
    EXPECT_EQ(ledger->usageLastTurn(), kUsage + reply);
    EXPECT_EQ(ledger->usageOpenExchange(), ModelUsage::zero());
    EXPECT_EQ(ledger->historyWindowStart(), 1);
    // The number is the last of the four values passed with the commit of "Five".
    EXPECT_EQ(ledger->lastRequestInputChars(), 12000);
    EXPECT_EQ(store->data()->conversationLedgerFor(kTutor)->usageFromTurn(), 1);

    // Usage for the last exchange, an older one, or the conversation as a whole.
    const ModelUsage small(0, 1, 0, 0.0, 0);
    // "Five" is turn-5, the last exchange, so this amount goes into both the total and the last
    // turn. The next two, for turn-4 and for the conversation as a whole, go into the total alone.
    // That is why the total grows by three amounts and the last turn by one.
    settle(scheduler, store->addModelUsage(kOtherTutor, small, {.turnId = q("turn-5")}));
    settle(scheduler, store->addModelUsage(kOtherTutor, small, {.turnId = q("turn-4")}));
    settle(scheduler, store->addModelUsage(kOtherTutor, small, {.conversationOnly = true}));
    const ConversationLedgerPtr after = store->data()->conversationLedgerFor(kOtherTutor);
    // The ledger read earlier still has its old figures after three more writes, so it can serve
    // as the base for these sums.
    EXPECT_EQ(after->usageTotal(), ledger->usageTotal() + small + small + small);
    EXPECT_EQ(after->usageLastTurn(), ledger->usageLastTurn() + small);
    EXPECT_EQ(after->usageOpenExchange(), ModelUsage::zero());
    expectSavedState();
}

TEST_F(ApplicationStateStoreOperationsTest, ClearingStartsTheConversationOverAndTurnIdsGoOn) {
    commit(kTutor, "One", true);
    // The order of these two lines matters to the check after the clear. This tutor's line is
    // stored first, so finding it second later shows that it was removed and appended, not
    // overwritten in place.
    settle(scheduler, store->setPreConversationActivity(kTutor, q("I was painting.")));
    settle(scheduler, store->setPreConversationActivity(kOtherTutor, q("I was reading.")));
    // The training conversation and the usage on the next line give the clear something to remove
    // beyond the turns.
    settle(scheduler, store->startOrResumeTraining(q("Practise"), q("turn-1"), kTutor));
    settle(scheduler, store->addModelUsage(kTutor, kUsage));

    // Usage recorded while the data reloads waits; what waits for this tutor goes with the
    // conversation, what waits for another tutor is applied after the clear. (The clear comes once
    // the reload has ended: a write that meets a reload is refused.)
    auto reload = store->load();
    // Neither usage call is settled before the reload ends; settling the reload first would leave
    // nothing waiting and the case would go untested.
    auto dropped = store->addModelUsage(kTutor, kUsage);
    auto kept = store->addModelUsage(kOtherTutor, kUsage);
    // The caller is not held up: the call completes at once, although its usage has yet to reach a
    // ledger.
    EXPECT_TRUE(dropped.isCompleted());
    settle(scheduler, reload);
    auto clear = store->clearConversation(kTutor, q("I was sketching."));
    settle(scheduler, clear);
    // The waiting usage has been applied exactly once by the time the clear settles, without the
    // test settling that call itself.
    EXPECT_EQ(store->data()->conversationLedgerFor(kOtherTutor)->usageTotal(), kUsage);

    // This reference serves the checks up to the next commit. After that write the state is read
    // again through store->data().
    const ApplicationState& state = *store->data();
    EXPECT_TRUE(state.conversationFor(kTutor).empty());
    EXPECT_FALSE(state.trainingConversations().contains(kTutor));
    EXPECT_EQ(state.conversationLedgerFor(kTutor), nullptr);
    // Each clear moves the greeting on by one: 1 here, and 2 after the second clear below.
    EXPECT_EQ(state.greetingIndexFor(kTutor), 1);
    // The completed count survives the clear. If it went back to zero, the next commit would be
    // given the id turn-1 a second time.
    EXPECT_EQ(state.completedTurnCount(), 1);
    // The new activity line goes after the other tutors' lines.
    ASSERT_EQ(state.preConversationActivities().size(), 2u);
    EXPECT_EQ(state.preConversationActivities().entries()[1],
              (ImmutableMap<QString>::Entry{kTutor, q("I was sketching.")}));
    EXPECT_EQ(commit(kTutor, "Two").id(), q("turn-2"));
    // The new ledger starts from nothing: neither the usage charged before the reload nor the one
    // that waited during it comes back with the new conversation.
    EXPECT_EQ(store->data()->conversationLedgerFor(kTutor)->usageTotal(), ModelUsage::zero());

    // Without a new activity line the clear removes the tutor's old one and adds none.
    settle(scheduler, store->clearConversation(kTutor, std::nullopt));
    EXPECT_EQ(store->data()->greetingIndexFor(kTutor), 2);
    EXPECT_FALSE(store->data()->preConversationActivityFor(kTutor));
    expectSavedState();
}

TEST_F(ApplicationStateStoreOperationsTest, ADialectChangeAppendsAMarkerAndSwitchesTheDialect) {
    // Without a saved configuration there is no dialect to switch, so the change is refused.
    EXPECT_EQ(failureOf(scheduler, store->recordDialectChange(EnglishDialect::uk, q("US → UK"), kTutor)),
              kNeedsDialect);
    configure(EnglishDialect::us);
    commit(kTutor, "One");
    // The other tutor's turn makes the shared turn numbers differ from positions in this
    // conversation: "Three" is turn-3 but stands second.
    commit(kOtherTutor, "Two");
    commit(kTutor, "Three");
    settle(scheduler, store->recordDialectChange(EnglishDialect::uk, q("US → UK"), kTutor));
    commit(kTutor, "Four");
    settle(scheduler, store->recordDialectChange(EnglishDialect::us, q("UK → US"), kTutor));

    const ConversationTurns& turns = store->data()->conversationFor(kTutor);
    ASSERT_EQ(turns.size(), 5u);
    // A marker is numbered by its place in the tutor's conversation. The first follows turn-1 and
    // turn-3, so it is third; the second follows turn-4 and is fifth, hence variant-5.
    EXPECT_EQ(turns[2].id(), q("variant-3"));
    EXPECT_EQ(turns[2].variantChange(), q("US → UK"));
    EXPECT_EQ(turns[2].tutorReply(), TutorReply::empty());
    // Markers do not use up a turn number. Three turns were completed before this one, so it is
    // turn-4 despite the marker in between.
    EXPECT_EQ(turns[3].id(), q("turn-4"));
    EXPECT_EQ(turns[4].id(), q("variant-5"));
    EXPECT_EQ(store->data()->userConfiguration()->currentEnglishDialect(), EnglishDialect::us);
    expectSavedState();
}

TEST_F(ApplicationStateStoreOperationsTest, TranslationsAreTrimmedAddedOnceAndCharged) {
    commit(kTutor, "One");
    commit(kTutor, "Two");
    settle(scheduler, store->saveTutorReplyTranslation(q("  Opowiedz mi więcej!\n"), q("turn-1"), kTutor, kUsage));
    // A reply keeps the translation it has; the usage is still charged, here for the last turn.
    settle(scheduler, store->saveTutorReplyTranslation(q("Inne"), q("turn-1"), kTutor, ModelUsage::zero()));
    // The usage goes to turn-2, the last exchange, whereas the first translation's usage was for
    // the older turn-1.
    settle(scheduler, store->saveTutorReplyTranslation(q("Drugie"), q("turn-2"), kTutor, kUsage));
    settle(scheduler, store->saveTutorReplyTranslation(q("Znowu"), q("turn-2"), kTutor, kUsage));

    const ConversationTurns& turns = store->data()->conversationFor(kTutor);
    EXPECT_EQ(turns[0].tutorReply().learnerTranslation(), q("Opowiedz mi więcej!"));
    EXPECT_EQ(turns[1].tutorReply().learnerTranslation(), q("Drugie"));
    // Adding a translation rebuilds nothing else in the turn: the learner's message is unchanged.
    EXPECT_EQ(turns[1].userMessage(), q("Two"));
    const ConversationLedgerPtr ledger = store->data()->conversationLedgerFor(kTutor);
    // The total holds three charges: one for turn-1 and two for turn-2, the second of which came
    // with a translation that was not kept. The last turn holds the two for turn-2.
    EXPECT_EQ(ledger->usageTotal(), kUsage + kUsage + kUsage);
    EXPECT_EQ(ledger->usageLastTurn(), kUsage + kUsage);
    expectSavedState();

    // A copy, not a reference, so that it keeps the state as it was before the refused calls.
    const ApplicationState before = *store->data();
    auto blank = store->saveTutorReplyTranslation(q(" \n "), q("turn-1"), kTutor, kUsage);
    try {
        // settle throws the error of a failed call. If it returns, the blank text was accepted,
        // and the next line reports that.
        settle(scheduler, blank);
        ADD_FAILURE() << "a blank translation was saved";
    } catch (const ArgumentError& error) {
        EXPECT_EQ(error.name(), q("translation"));
        // The error carries the text as it was passed in, before trimming.
        EXPECT_EQ(error.invalidValue().toString(), q(" \n "));
    }
    EXPECT_EQ(failureOf(scheduler, store->saveTutorReplyTranslation(q("T"), q("turn-9"), kTutor, kUsage)),
              q("StateError: Conversation turn does not exist."));
    // Both refused calls came with usage, so equality also shows that a failed save charges
    // nothing.
    EXPECT_EQ(*store->data(), before);
}

TEST_F(ApplicationStateStoreOperationsTest, TrainingStartsOnlyOnACorrectedTurnAndResumesWithoutWriting) {
    commit(kTutor, "Corrected", true);
    commit(kTutor, "Plain");
    configure();
    settle(scheduler, store->recordDialectChange(EnglishDialect::uk, q("US → UK"), kTutor));
    // These sources fail for different reasons but with one message: turn-2 has no correction,
    // variant-3 is a dialect marker with an empty reply, and turn-9 does not exist.
    for (const char* source : {"turn-2", "variant-3", "turn-9"}) {
        SCOPED_TRACE(source);
        EXPECT_EQ(failureOf(scheduler, store->startOrResumeTraining(q("Go"), q(source), kTutor)),
                  q("StateError: Training source turn does not exist."));
    }
    // A source turn is looked up within the given tutor's conversation, so an id that belongs to
    // another tutor is not found.
    EXPECT_EQ(failureOf(scheduler, store->startOrResumeTraining(q("Go"), q("turn-1"), kOtherTutor)),
              q("StateError: Training source turn does not exist."));

    settle(scheduler, store->startOrResumeTraining(q("First opening"), q("turn-1"), kTutor));
    const std::size_t saves = saved.size();
    const TrainingConversation resumed =
        settle(scheduler, store->startOrResumeTraining(q("Second opening"), q("turn-1"), kTutor));
    // Resuming returns the stored conversation with its first opening; the new opening text is
    // dropped.
    EXPECT_EQ(resumed.openingUserMessage(), q("First opening"));
    EXPECT_EQ(saved.size(), saves);

    settle(scheduler, store->commitTrainingTutorReply(q("turn-1"), kTutor, replyWith("Well done."), q("I went.")));
    // The training reply is turn-3: two turns were completed before it, and the marker variant-3
    // did not count.
    settle(scheduler, store->saveTrainingTutorReplyTranslation(q("turn-1"), q(" Dobrze. "), q("turn-3"), kTutor));
    EXPECT_EQ(store->data()->trainingForSource(kTutor, q("turn-1"))->turns()[0].tutorReply().learnerTranslation(),
              q("Dobrze."));
    // The text is checked before the training conversation.
    EXPECT_TRUE(failureOf(scheduler, store->saveTrainingTutorReplyTranslation(q("turn-2"), q(" "), q("turn-3"), kTutor))
                    .startsWith(q("ArgumentError")));
    EXPECT_EQ(failureOf(scheduler, store->saveTrainingTutorReplyTranslation(q("turn-2"), q("T"), q("turn-3"), kTutor)),
              q("StateError: Training conversation does not exist."));
    // turn-1 exists, but in the main conversation. The lookup covers the training conversation's
    // own turns, so it fails.
    EXPECT_EQ(failureOf(scheduler, store->saveTrainingTutorReplyTranslation(q("turn-1"), q("T"), q("turn-1"), kTutor)),
              q("StateError: Training turn does not exist."));
    EXPECT_EQ(store->data()->conversationLedgerFor(kTutor)->usageTotal(), ModelUsage::zero());
    expectSavedState();
}

// Builds one detected word pair as JSON. The American form doubles as the word used, while
// usedBase is passed separately, so two items can name the same pair under different base words.
// messageIndex counts from 1 into the list of texts. A blank meaning makes the store leave the
// item out.
Json pair(int messageIndex, const char* american, const char* british, const char* usedBase,
          const char* meaning = "Pavement is sidewalk in American English and pavement in British English.") {
    Json item = Json::object();
    item["messageIndex"] = messageIndex;
    item["used"] = american;
    item["usedBase"] = usedBase;
    item["americanEnglishForm"] = american;
    item["britishEnglishForm"] = british;
    item["kind"] = "word";
    item["meaningSentence"] = meaning;
    return item;
}

TEST_F(ApplicationStateStoreOperationsTest, DialectDetectionAddsCardsToTheLastExchangeAndRemembersTheWords) {
    commit(kTutor, "We walked on the sidewalk.");
    commit(kTutor, "I put it in the trunk and ate fries.");
    const QStringList texts = {q("We walked on the sidewalk."), q("I put it in the trunk and ate fries.")};

    // Started for the first exchange, the cards still go to the last one.
    const int added = settle(
        scheduler, store->saveDialectDetection(q("turn-1"), texts,
                                               {pair(1, "sidewalk", "pavement", "sidewalk"),
                                                pair(2, "trunk", "boot", "trunk"),
                                                pair(2, "trunk", "boot", "car trunk"),  // the same pair again
                                                pair(2, "fries", "chips", "fries", " ")},  // no meaning
                                               kTutor));
    // Four items give two cards: sidewalk and trunk. The repeated trunk pair and the item without
    // a meaning add none.
    EXPECT_EQ(added, 2);
    const ConversationTurns& turns = store->data()->conversationFor(kTutor);
    // The request named turn-1, but its reply stays without cards.
    EXPECT_TRUE(turns[0].tutorReply().dialectDifferences().empty());
    ASSERT_EQ(turns[1].tutorReply().dialectDifferences().size(), 2u);
    EXPECT_EQ(turns[1].tutorReply().dialectDifferences()[1].britishEnglishForm(), q("boot"));
    // The newest word comes first. The repeated pair gave no card, yet its base word "car trunk"
    // is remembered, so it cannot bring up the same pair later. "fries" is missing because it
    // never got a card.
    EXPECT_EQ(store->data()->dialectCardWordKeys(), (ImmutableList<QString>{q("car trunk"), q("trunk"), q("sidewalk")}));
    expectSavedState();

    // Words that already got a card give none; nothing is written.
    const std::size_t saves = saved.size();
    EXPECT_EQ(settle(scheduler, store->saveDialectDetection(q("turn-2"), texts,
                                                            {pair(1, "sidewalk", "pavement", "sidewalk")}, kTutor)),
              0);
    // A turn no longer in the conversation (it was cleared meanwhile).
    EXPECT_EQ(settle(scheduler, store->saveDialectDetection(q("turn-7"), texts,
                                                            {pair(2, "fries", "chips", "fries")}, kTutor)),
              0);
    EXPECT_EQ(saved.size(), saves);
    // A detection for a missing turn must not remember its words either; otherwise "fries" could
    // not get a card later.
    EXPECT_EQ(store->data()->dialectCardWordKeys().size(), 3u);
}

TEST_F(ApplicationStateStoreOperationsTest, ConfigurationSavesNeedADialectAndVoiceIdsAreTrimmed) {
    // A store that has not loaded refuses to write and also to take the return screen, since
    // taking it can change the state.
    auto unloaded = makeStore();
    EXPECT_EQ(failureOf(scheduler, unloaded->saveConfiguration(UserConfiguration(EnglishDialect::us))), kMustLoad);
    EXPECT_EQ(failureOf(scheduler, unloaded->savePermissionInterruption(PermissionInterruption::microphone)), kMustLoad);
    EXPECT_EQ(failureOf(scheduler, unloaded->takeReturnScreenId()), kMustLoad);

    // Refused at the call, before anything is queued.
    auto profile = store->saveUserProfile(UserProfile(q("Ada"), EnglishLevel::advanced));
    auto setup = store->saveSpeechInputSetup(SpeechInputSetup(true, false, false));
    auto voice = store->saveVoice(EnglishDialect::us, TutorVoiceGender::male, q("v"));
    auto blankVoice = store->saveVoice(EnglishDialect::us, TutorVoiceGender::male, q("   "));
    // Nothing has been settled since the four calls, so a call that had been queued would not be
    // completed yet.
    for (const auto* refused : {&profile, &setup, &voice, &blankVoice}) {
        EXPECT_TRUE(refused->isCompleted());
        EXPECT_TRUE(refused->hasError());
        refused->ignore();
    }
    EXPECT_EQ(failureOf(scheduler, profile), kNeedsDialect);
    EXPECT_EQ(failureOf(scheduler, voice), kNeedsDialect);
    // The voice id is checked before the dialect: with both wrong, the blank id is what gets
    // reported.
    EXPECT_EQ(failureOf(scheduler, blankVoice), q("ArgumentError: must not be blank"));
    EXPECT_TRUE(saved.empty());

    configure();
    struct Case {
        EnglishDialect dialect;
        TutorVoiceGender gender;
        const char* id;
    };
    // The dialect and gender together choose one of four voice slots. British voices can be saved
    // while the current dialect is American, and doing so does not switch it.
    for (const Case& c : {Case{EnglishDialect::us, TutorVoiceGender::female, "us-f"},
                          Case{EnglishDialect::us, TutorVoiceGender::male, "us-m"},
                          Case{EnglishDialect::uk, TutorVoiceGender::female, "uk-f"},
                          Case{EnglishDialect::uk, TutorVoiceGender::male, "uk-m"}}) {
        settle(scheduler, store->saveVoice(c.dialect, c.gender, q(" ") + q(c.id) + q("\t")));
    }
    const UserConfiguration& configuration = *store->data()->userConfiguration();
    EXPECT_EQ(configuration, UserConfiguration(EnglishDialect::us, q("us-f"), q("us-m"), q("uk-f"), q("uk-m")));
    const std::size_t saves = saved.size();
    EXPECT_TRUE(failureOf(scheduler, store->saveVoice(EnglishDialect::uk, TutorVoiceGender::male, q(" ")))
                    .startsWith(q("ArgumentError")));
    EXPECT_EQ(saved.size(), saves);
    expectSavedState();
}

// A change queued just before a profile, speech-input or voice save is kept by it: each of these
// saves builds its configuration from the state current when its write runs.
TEST_F(ApplicationStateStoreOperationsTest, ConfigurationSavesKeepAChangeQueuedJustBefore) {
    configure(EnglishDialect::us);
    // This voice is saved before the queue is built, so its presence at the end shows that the
    // queued saves also keep older values.
    settle(scheduler, store->saveVoice(EnglishDialect::us, TutorVoiceGender::female, q("us-f")));
    const UserProfile profile(q("Ada"), EnglishLevel::intermediate);
    const SpeechInputSetup setup(true, true, false);

    // The five calls are made without settling in between. A save that took its configuration at
    // the time of the call would see the American dialect and would undo this change when written.
    auto dialectChange = store->recordDialectChange(EnglishDialect::uk, q("US → UK"), kTutor);
    auto profileSave = store->saveUserProfile(profile);
    auto voiceChange = store->saveVoice(EnglishDialect::uk, TutorVoiceGender::male, q("uk-m"));
    auto setupSave = store->saveSpeechInputSetup(setup);
    auto otherVoice = store->saveVoice(EnglishDialect::us, TutorVoiceGender::male, q("us-m"));
    settle(scheduler, dialectChange);
    settle(scheduler, profileSave);
    settle(scheduler, voiceChange);
    settle(scheduler, setupSave);
    settle(scheduler, otherVoice);

    // The dialect switched by the first write survives every save after it.
    EXPECT_EQ(englishDialectName(store->data()->userConfiguration()->currentEnglishDialect()), q("uk"));
    // The one empty slot is the British female voice, which was never saved. The other voices, the
    // profile and the setup come from separate saves, so none of them overwrote another.
    EXPECT_EQ(*store->data()->userConfiguration(),
              UserConfiguration(EnglishDialect::uk, q("us-f"), q("us-m"), std::nullopt, q("uk-m"), profile, setup));
    expectSavedState();
}

TEST_F(ApplicationStateStoreOperationsTest, ScreenHostMarkers) {
    // Taking a screen id when there is none gives no value and, as the next line checks, writes
    // nothing.
    EXPECT_EQ(settle(scheduler, store->takeReturnScreenId()), std::optional<QString>());
    EXPECT_TRUE(saved.empty());
    auto blank = store->saveReturnScreenId(q("  "));
    // The blank id is refused at the call, without waiting for a write.
    EXPECT_TRUE(blank.isCompleted());
    try {
        settle(scheduler, blank);
        ADD_FAILURE() << "a blank screen id was saved";
    } catch (const ArgumentError& error) {
        EXPECT_EQ(error.name(), q("screenId"));
        EXPECT_EQ(error.invalidValue().toString(), q("  "));
    }
    settle(scheduler, store->saveReturnScreenId(q(" conversation/nefira ")));
    EXPECT_EQ(store->data()->returnScreenId(), q("conversation/nefira"));
    expectSavedState();
    // Taking returns the id and removes it from the state, so a second take finds nothing and the
    // same screen is not returned to twice.
    EXPECT_EQ(settle(scheduler, store->takeReturnScreenId()), q("conversation/nefira"));
    EXPECT_EQ(settle(scheduler, store->takeReturnScreenId()), std::optional<QString>());
    EXPECT_FALSE(store->data()->returnScreenId());

    settle(scheduler, store->savePermissionInterruption(PermissionInterruption::speechRecognition));
    EXPECT_EQ(store->data()->permissionInterruption(), PermissionInterruption::speechRecognition);
    expectSavedState();
    settle(scheduler, store->clearPermissionInterruption());
    EXPECT_FALSE(store->data()->permissionInterruption());
    expectSavedState();
}

TEST_F(ApplicationStateStoreOperationsTest, LaunchDebugDataIsKeptInMemoryOnly) {
    auto unloaded = makeStore();
    // setLaunchDebug acts at once and throws directly, so there is nothing to settle here.
    try {
        unloaded->setLaunchDebug({{q("scenario"), q("first-run")}});
        ADD_FAILURE() << "debug data was set before loading";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), q("Application data has not loaded."));
    }
    int notified = 0;
    store->addListener([&]() { ++notified; });
    store->setLaunchDebug({{q("scenario"), q("first-run")}});
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(store->data()->debug().value(q("scenario")).toString(), q("first-run"));
    // The listeners were told of the change, but no write was made.
    EXPECT_TRUE(saved.empty());
    settle(scheduler, store->saveReturnScreenId(q("onboarding/microphone")));
    EXPECT_EQ(store->data()->debug().value(q("scenario")).toString(), q("first-run"));
    // Checked after a real save has written the file; before one, the absence of the text would
    // prove nothing.
    EXPECT_EQ(fileBytes().indexOf("first-run"), -1);

    // Set while a save runs: the state that save makes current keeps it.
    saveDelayMs = 10;
    auto write = store->saveReturnScreenId(q("conversation/nefira"));
    // Starts the write without letting the delay pass, so the save is under way but not finished.
    // The assertion after it guards this, because without a running save the rest would test the
    // simple case again.
    scheduler.flushMicrotasks();
    ASSERT_TRUE(store->isSaving());
    store->setLaunchDebug({{q("scenario"), q("returning")}});
    settle(scheduler, write);
    // The save began while the value was "first-run". Had it put back the state it started from,
    // that older value would return here.
    EXPECT_EQ(store->data()->debug().value(q("scenario")).toString(), q("returning"));
    EXPECT_EQ(store->data()->returnScreenId(), q("conversation/nefira"));
}

}  // namespace
}  // namespace quorbel
