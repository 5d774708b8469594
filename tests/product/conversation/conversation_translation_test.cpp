// Translations beside the conversation: a reply's translation stored with its turn, shared while
// it runs, retried after a failure; static texts under their keys; the daily limit and a
// disposed session.
#include "tests/product/models/qstring_printer.h"

#include "tests/product/conversation/conversation_test_support.h"

namespace quorbel {
namespace {

using test::q;
using test::settle;

// Set during static initialisation, before the suite installs its texts, so personaTutor() has to
// work without them.
const QString kTutor = test::personaTutor().id();

class ConversationTranslationTest : public test::ConversationSessionFixture {
protected:
    // Reads the store afresh and returns a copy. A turn fetched before a translation is stored
    // does not gain it; call this again to see the change.
    ConversationTurn firstTurn() const { return store->data()->conversationFor(kTutor).front(); }
};

TEST_F(ConversationTranslationTest, TwoRequestsForOneReplyMakeOneCallAndTheStoredTranslationEndsTheNext) {
    seedExchanges(1);
    auto session = open();
    Future<void> first = session->translateTutorReply(firstTurn());
    // Asked before the first request has been answered, so it must join the running call instead
    // of starting its own.
    Future<void> second = session->translateTutorReply(firstTurn());
    scheduler.flushMicrotasks();
    // An assertion that stops the test, because the next lines index into the calls.
    ASSERT_EQ(languageModel->translationCalls.size(), 1u);
    EXPECT_EQ(languageModel->translationTexts[0], q("Earlier reply 1."));
    languageModel->translationCalls[0]->complete(q("Wcześniejsza odpowiedź 1."));
    settle(scheduler, first);
    settle(scheduler, second);

    const ConversationTurn stored = firstTurn();
    EXPECT_EQ(stored.tutorReply().learnerTranslation(), q("Wcześniejsza odpowiedź 1."));
    // Equals one translation's usage exactly: the seeded exchange was committed with zero, and a
    // second call would double it.
    EXPECT_EQ(store->data()->conversationLedgerFor(kTutor)->usageTotal(), ModelUsage(5, 15, 25, 0.0003, 0));
    EXPECT_TRUE(published.empty());  // translations never change the conversation's state

    // Translated already: no call, even while the daily limit blocks.
    daily->limitReached(DailyLimitScope::service);
    settle(scheduler, session->translateTutorReply(stored));
    EXPECT_EQ(languageModel->translationCalls.size(), 1u);
}

TEST_F(ConversationTranslationTest, ATrainingReplysTranslationIsStoredInItsTrainingTurnWithoutUsage) {
    // The first commit gets the id "turn-1", which the training calls below rely on. Its usage is
    // not zero, so the ledger holds a real total to compare against later.
    settle(scheduler, store->commitTutorReply(kTutor, q("I go home."),
                                              test::correctedReply(q("Ok."), q("I went home."), CorrectionKind::grammar),
                                              LearnerInputChannel::speech, ModelUsage(1, 2, 3, 0.0001, 0), {}));
    settle(scheduler, store->startOrResumeTraining(q("Let's practise."), q("turn-1"), kTutor));
    settle(scheduler, store->commitTrainingTutorReply(q("turn-1"), kTutor, test::plainReply(q("Say it again.")),
                                                      q("I went home.")));
    // A copy taken by value, so the translation that follows cannot change what the test compares
    // with.
    const ApplicationState before = *store->data();
    auto session = open(test::personaTutor(), q("turn-1"));
    // The last turn of the training history is the reply just committed, "Say it again."
    const ConversationTurn trainingTurn = session->history().back();
    Future<void> translating = session->translateTutorReply(trainingTurn);
    scheduler.flushMicrotasks();
    ASSERT_EQ(languageModel->translationCalls.size(), 1u);
    EXPECT_EQ(languageModel->translationTexts[0], q("Say it again."));
    languageModel->translationCalls[0]->complete(q("Powiedz to jeszcze raz."));
    settle(scheduler, translating);

    EXPECT_EQ(session->history().back().tutorReply().learnerTranslation(), q("Powiedz to jeszcze raz."));
    // The same id shows that the translation went into the existing turn and did not replace it
    // with a new one.
    EXPECT_EQ(session->history().back().id(), trainingTurn.id());
    // The main conversation and its ledger stay as they were.
    EXPECT_EQ(store->data()->conversationFor(kTutor), before.conversationFor(kTutor));
    EXPECT_EQ(store->data()->conversationLedgerFor(kTutor)->usageTotal(),
              before.conversationLedgerFor(kTutor)->usageTotal());
    EXPECT_TRUE(fileHolds(*store->data()));
}

TEST_F(ConversationTranslationTest, AFailedReplyTranslationIsReportedOnceAndARetryAsksAgain) {
    seedExchanges(1);
    auto session = open();
    std::vector<QString> failures;
    // Subscribed before the request, so the failure is heard when it is published.
    session->translationFailures().listen([&](const QString& id) { failures.push_back(id); });
    Future<void> failing = session->translateTutorReply(firstTurn());
    scheduler.flushMicrotasks();
    languageModel->translationCalls[0]->completeException(StateError(q("worker down")));
    // Settling rethrows the error, so the caller learns of the failure from its future as well as
    // from the failure stream.
    EXPECT_THROW(settle(scheduler, failing), StateError);
    EXPECT_EQ(failures, (std::vector<QString>{firstTurn().id()}));
    // The failed call's usage is recorded all the same.
    EXPECT_EQ(store->data()->conversationLedgerFor(kTutor)->usageTotal(), ModelUsage(5, 15, 25, 0.0003, 0));

    Future<void> retried = session->translateTutorReply(firstTurn());
    scheduler.flushMicrotasks();
    // A second call shows that the failed one is no longer shared; otherwise the retry would
    // simply get the old error.
    ASSERT_EQ(languageModel->translationCalls.size(), 2u);
    languageModel->translationCalls[1]->complete(q("Wcześniejsza odpowiedź 1."));
    settle(scheduler, retried);
    // Still the one failure from before: a successful retry reports nothing.
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_TRUE(firstTurn().tutorReply().learnerTranslation());
}

TEST_F(ConversationTranslationTest, RefusalsComeBeforeAnyCall) {
    seedExchanges(1);
    auto session = open();
    std::vector<QString> failures;
    session->translationFailures().listen([&](const QString& id) { failures.push_back(id); });
    // A marker is refused by the call itself, with no future to settle.
    EXPECT_THROW(session->translateTutorReply(ConversationTurn::marker(q("marker-1"), q("uk"))), ArgumentError);

    daily->limitReached(DailyLimitScope::service);
    EXPECT_THROW(settle(scheduler, session->translateTutorReply(firstTurn())), DailyLimitBlockedException);
    EXPECT_THROW(settle(scheduler, session->translateStaticTutorText(q("greeting-translation"), q("Hello!"))),
                 DailyLimitBlockedException);
    // A refusal is not a failed translation: the model is never asked and the failure stream stays
    // silent.
    EXPECT_TRUE(languageModel->translationCalls.empty());
    EXPECT_TRUE(failures.empty());

    settle(scheduler, session->dispose());
    // The daily limit still blocks here, yet a disposed session answers with StateError, thrown by
    // the call itself.
    EXPECT_THROW(session->translateTutorReply(firstTurn()), StateError);
    EXPECT_THROW(session->translateStaticTutorText(q("greeting-translation"), q("Hello!")), StateError);
}

TEST_F(ConversationTranslationTest, StaticTextsAreSharedByKeyAndTheirUsageCountsForTheConversation) {
    auto session = open();
    std::vector<QString> failures;
    session->staticTranslationFailures().listen([&](const QString& key) { failures.push_back(key); });
    Future<QString> first = session->translateStaticTutorText(q("greeting-translation"), q("Hello there!"));
    // The limit starts blocking while the first runs: the second request still shares it.
    daily->limitReached(DailyLimitScope::service);
    Future<QString> second = session->translateStaticTutorText(q("greeting-translation"), q("Hello there!"));
    scheduler.flushMicrotasks();
    ASSERT_EQ(languageModel->translationCalls.size(), 1u);
    languageModel->translationCalls[0]->complete(q("Cześć!"));
    EXPECT_EQ(settle(scheduler, first), q("Cześć!"));
    EXPECT_EQ(settle(scheduler, second), q("Cześć!"));
    const auto ledger = store->data()->conversationLedgerFor(kTutor);
    // No exchange was committed in this test, so the ledger exists only because of the
    // translation's usage. The check guards the dereference below.
    ASSERT_TRUE(ledger);
    EXPECT_EQ(ledger->usageTotal(), ModelUsage(5, 15, 25, 0.0003, 0));

    // A failure names its key once.
    daily = std::make_shared<DailyUsageLimit>();
    services.dailyUsageLimit = daily;
    auto other = open();
    // Both sessions report into the same list, so the final check also shows that the first
    // session reported no failure.
    other->staticTranslationFailures().listen([&](const QString& key) { failures.push_back(key); });
    Future<QString> failing = other->translateStaticTutorText(q("notice-translation"), q("Notice."));
    scheduler.flushMicrotasks();
    // The model is shared by both sessions, so its list still holds the first call and the new one
    // is at the back.
    languageModel->translationCalls.back()->completeException(StateError(q("worker down")));
    EXPECT_THROW(settle(scheduler, failing), StateError);
    EXPECT_EQ(failures, (std::vector<QString>{q("notice-translation")}));
}

}  // namespace
}  // namespace quorbel
