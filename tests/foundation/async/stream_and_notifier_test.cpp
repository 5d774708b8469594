/*
 * Checks how broadcast streams deliver values, errors and "done", and how a change notifier copes
 * with a listener list that changes while it is being called. Streams queue their events unless
 * created as synchronous, so most tests emit first, compare nothing or an empty log, then flush
 * the scheduler. Who receives an event is settled when it is emitted, but a listener cancelled
 * before its turn is skipped. The notifier calls its listeners directly and needs no scheduler.
 */
#include "foundation/async/broadcast_stream.h"
#include "foundation/async/change_notifier.h"
#include "foundation/async/virtual_scheduler.h"
#include "tests/support/async_test_support.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace quorbel {
namespace {

class BroadcastStreamTest : public ::testing::Test {
protected:
    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
};

TEST_F(BroadcastStreamTest, DeliversLaterInOrderToTheListenersSubscribedAtEmission) {
    BroadcastStream<int> stream;
    QStringList log;
    // Dropping the returned subscription does not cancel it; the listener stays with the stream.
    stream.listen([&](int value) { log.append(QStringLiteral("a%1").arg(value)); });
    stream.add(1);
    // Subscribed after the first event: sees only the second.
    stream.listen([&](int value) { log.append(QStringLiteral("b%1").arg(value)); });
    stream.add(2);
    // Both events are still queued. The first was addressed to a alone and the second to a and b,
    // which gives a1, a2, b2.
    EXPECT_TRUE(log.isEmpty());
    scheduler.flushMicrotasks();
    EXPECT_EQ(log, (QStringList{QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("b2")}));
}

TEST_F(BroadcastStreamTest, CancelDuringDeliveryStopsEventsAlreadyQueued) {
    BroadcastStream<int> stream;
    QStringList log;
    // Declared ahead of the first listener so that its closure can refer to it, and assigned
    // before any event is delivered.
    StreamSubscription second;
    stream.listen([&](int value) {
        log.append(QStringLiteral("first%1").arg(value));
        // Runs while "second1" and "second2" are waiting in the queue, and both are dropped. On
        // the second event it cancels again, which changes nothing.
        second.cancel();
    });
    second = stream.listen([&](int value) { log.append(QStringLiteral("second%1").arg(value)); });
    stream.add(1);
    stream.add(2);
    scheduler.flushMicrotasks();
    EXPECT_EQ(log, (QStringList{QStringLiteral("first1"), QStringLiteral("first2")}));
    EXPECT_FALSE(second.isActive());
}

// A stream listened to and cancelled again and again, with no event in between, keeps only the
// listeners still active, and lets go of what the cancelled ones' closures hold.
TEST_F(BroadcastStreamTest, ACancelledListenerIsLetGoByTheNextListenWithoutAnEvent) {
    BroadcastStream<int> stream;
    std::vector<std::weak_ptr<int>> held;
    const auto kept = std::make_shared<int>(0);
    auto keptSubscription = stream.listen([kept](int) {});
    for (int round = 0; round < 3; ++round) {
        auto token = std::make_shared<int>(round);
        held.push_back(token);
        // The token is captured by the value, error and done handlers, so it expires only when all
        // three closures are released.
        stream.listen([token](int) {}, [token](std::exception_ptr) {}, [token] {}).cancel();
    }
    // Cancelled listeners are cleared out by a later listen, so the last round needs this extra
    // call before its token can expire.
    stream.listen([](int) {}).cancel();
    for (const auto& token : held) {
        EXPECT_TRUE(token.expired());
    }
    // One reference is the local variable, the other sits in the closure of the listener that is
    // still active.
    EXPECT_EQ(kept.use_count(), 2) << "an active listener stays";
    EXPECT_TRUE(keptSubscription.isActive());
}

TEST_F(BroadcastStreamTest, SynchronousDeliveryHappensBeforeAddReturns) {
    BroadcastStream<QString> stream(StreamDelivery::synchronous);
    QStringList log;
    auto subscription = stream.listen([&](const QString& value) { log.append(value); });
    // No flush follows, because this mode calls the listener inside add().
    stream.add(QStringLiteral("now"));
    EXPECT_EQ(log, QStringList{QStringLiteral("now")});
    subscription.cancel();
    stream.add(QStringLiteral("ignored"));
    EXPECT_EQ(log.size(), 1);
}

TEST_F(BroadcastStreamTest, ErrorsAndDoneReachListenersAndClosedStreamsRefuseEvents) {
    BroadcastStream<int> stream;
    QStringList log;
    stream.listen([&](int value) { log.append(QString::number(value)); },
                  [&](std::exception_ptr error) { log.append(failureText(error)); },
                  [&] { log.append(QStringLiteral("done")); });
    stream.add(1);
    stream.addError(std::make_exception_ptr(StateError(QStringLiteral("broken"))));
    stream.close();
    // Closing again is harmless and does not send a second "done".
    stream.close();
    // Refused at the call itself, while the events added before the close are still waiting to be
    // delivered.
    EXPECT_THROW(stream.add(2), StateError);
    bool lateDone = false;
    // Subscribing after the close still brings a "done", so a late listener is not left waiting.
    stream.listen([](int) {}, {}, [&] { lateDone = true; });
    scheduler.flushMicrotasks();
    EXPECT_EQ(log, (QStringList{QStringLiteral("1"), QStringLiteral("Bad state: broken"), QStringLiteral("done")}));
    EXPECT_TRUE(lateDone);
    EXPECT_TRUE(uncaught.errors().empty());
}

TEST_F(BroadcastStreamTest, AnErrorWithoutAnErrorListenerIsUncaught) {
    BroadcastStream<int> stream;
    // Has no error handler, so the error goes to the uncaught hook instead of vanishing.
    stream.listen([](int) {});
    stream.addError(std::make_exception_ptr(StateError(QStringLiteral("nobody"))));
    scheduler.flushMicrotasks();
    EXPECT_EQ(uncaught.errors().size(), 1u);
}

TEST_F(BroadcastStreamTest, NextCompletesWithTheFollowingValueOrFailsOnClose) {
    BroadcastStream<int> stream;
    // Takes the first event after the call and then unsubscribes: 4 is the result, 5 is not seen,
    // and the stream has no listener left.
    auto next = stream.next();
    stream.add(4);
    stream.add(5);
    EXPECT_EQ(test::settle(scheduler, next), 4);
    EXPECT_FALSE(stream.hasListener());

    auto never = stream.next();
    stream.close();
    EXPECT_THROW(test::settle(scheduler, never), StateError);
}

// The stream is passed by reference but is used only before the suspension, so the coroutine may
// outlive it. The failure text becomes the result, which lets the test compare it.
Future<QString> awaitNext(BroadcastStream<int>& stream) {
    try {
        co_return QString::number(co_await stream.next());
    } catch (const StateError& error) {
        co_return error.message();
    }
}

TEST_F(BroadcastStreamTest, NextFailsWhenTheStreamGoesAwayFirst) {
    auto stream = std::make_unique<BroadcastStream<int>>();
    auto waiting = awaitNext(*stream);
    // The waiter is failed through the queue and does not resume inside the stream's destructor,
    // hence the check that it is still pending.
    stream.reset();
    EXPECT_FALSE(waiting.isCompleted());
    EXPECT_EQ(test::settle(scheduler, waiting),
              QStringLiteral("Abandoned: the stream was destroyed before its next event."));
    EXPECT_TRUE(uncaught.errors().empty());
}

TEST_F(BroadcastStreamTest, ListenersRunInTheScopeTheySubscribedIn) {
    BroadcastStream<int> stream;
    std::optional<QString> seen;
    runWithScope("owner", QStringLiteral("screen"), [&] {
        stream.listen([&](int) { seen = currentScopeValue<QString>("owner"); });
    });
    // Emitting from another scope must not matter: the listener sees "screen", the value at
    // subscription, and not "emitter".
    runWithScope("owner", QStringLiteral("emitter"), [&] { stream.add(1); });
    scheduler.flushMicrotasks();
    EXPECT_EQ(seen, QStringLiteral("screen"));
}

// The using declaration makes the notification call public so that tests can trigger it.
class TestNotifier : public ChangeNotifier {
public:
    using ChangeNotifier::notifyListeners;
};

TEST(ChangeNotifierTest, AddingAndRemovingDuringNotificationIsSafe) {
    TestNotifier notifier;
    QStringList log;
    ChangeNotifier::ListenerId second = 0;
    // In the first pass this removes the second listener before its turn and adds one that has to
    // wait for the next pass. The second pass calls "first" and the one "added" from before, while
    // the newly added one waits again.
    notifier.addListener([&] {
        log.append(QStringLiteral("first"));
        notifier.removeListener(second);
        notifier.addListener([&] { log.append(QStringLiteral("added")); });
    });
    second = notifier.addListener([&] { log.append(QStringLiteral("second")); });
    notifier.notifyListeners();
    EXPECT_EQ(log, QStringList{QStringLiteral("first")});
    log.clear();
    notifier.notifyListeners();
    EXPECT_EQ(log, (QStringList{QStringLiteral("first"), QStringLiteral("added")}));
}

TEST(ChangeNotifierTest, DisposeSilencesAndRefusesNewListeners) {
    TestNotifier notifier;
    int calls = 0;
    notifier.addListener([&] { ++calls; });
    notifier.dispose();
    // Notifying after dispose is silently ignored, whereas adding a listener throws.
    notifier.notifyListeners();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(notifier.isDisposed());
    EXPECT_FALSE(notifier.hasListeners());
    EXPECT_THROW(notifier.addListener([] {}), StateError);
}

}  // namespace
}  // namespace quorbel
