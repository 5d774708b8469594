/*
 * Checks that a subscription held as a member ends with its owner, so callbacks that capture the
 * owner do not run after it is gone. Events come from a plain broadcast stream and from a channel
 * fed by a fake host, and both are queued before delivery. The tests therefore destroy the owner
 * between sending and draining, the moment at which a queued callback could still reach it. They
 * also cover replacing, moving and releasing a subscription, and the "done" signal.
 */
#include "foundation/async/scoped_subscription.h"

#include "foundation/async/broadcast_stream.h"
#include "foundation/async/virtual_scheduler.h"
#include "foundation/channels/event_channel.h"
#include "tests/support/async_test_support.h"
#include "tests/support/fake_host.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>

namespace quorbel {
namespace {

class ScopedSubscriptionTest : public ::testing::Test {
protected:
    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    ChannelRegistry registry;
    test::FakeHost host{registry};
    EventChannel channel{QStringLiteral("quorbel/microphone/levels"), registry};
    // Refers to an object obtained from the host under the channel's name, so host and channel
    // must be declared above it. The registry comes before both because they are constructed with
    // it.
    test::FakeEventChannel& levels = host.eventChannel(channel.name());
};

// A view that shows what a stream and a channel send, capturing `this` as adapters and widgets do.
class LevelView {
public:
    LevelView(BroadcastStream<int>& numbers, const ChannelEventStream& levels, QStringList* log) : log_(log) {
        numbers_ = numbers.listen([this](int value) { show(QString::number(value)); });
        levels_ = levels.listen([this](const ChannelValue& value) { show(value.debugText()); });
    }

private:
    void show(const QString& text) { log_->append(text); }

    QStringList* log_;
    // Declared after the log pointer, so the subscriptions are destroyed, and with them the
    // callbacks cut off, while that pointer is still valid.
    ScopedSubscription numbers_;
    ScopedSubscription levels_;
};

TEST_F(ScopedSubscriptionTest, NoEventReachesADestroyedOwnerAndTheHostStops) {
    BroadcastStream<int> numbers;
    const auto levelStream = channel.receiveBroadcastStream();
    QStringList log;
    auto view = std::make_unique<LevelView>(numbers, levelStream, &log);
    // The host learns of the listener through the queue, so drain it before checking or sending.
    scheduler.runUntilIdle();
    ASSERT_TRUE(levels.isListening());
    numbers.add(1);
    levels.send(0.5);
    scheduler.runUntilIdle();
    EXPECT_EQ(log, (QStringList{QStringLiteral("1"), QStringLiteral("0.5")}));

    // Events already queued for the view when it goes are dropped with it.
    numbers.add(2);
    levels.send(0.75);
    // At this point 2 and 0.75 are queued but not delivered. The log stays at its two earlier
    // entries.
    view.reset();
    numbers.add(3);
    scheduler.runUntilIdle();
    EXPECT_EQ(log.size(), 2);
    EXPECT_FALSE(numbers.hasListener());
    EXPECT_FALSE(levels.isListening());
    EXPECT_EQ(levels.cancelCount(), 1);
    EXPECT_TRUE(uncaught.errors().empty());
}

TEST_F(ScopedSubscriptionTest, ReplacingCancelsTheOldOneAndReleaseKeepsItListening) {
    BroadcastStream<int> numbers;
    QStringList log;
    ScopedSubscription held = numbers.listen([&](int value) { log.append(QStringLiteral("a%1").arg(value)); });
    EXPECT_TRUE(held.isHeld());
    // Assigning over a held subscription cancels the old one, so the next event gives "b1" and no
    // "a1".
    held = numbers.listen([&](int value) { log.append(QStringLiteral("b%1").arg(value)); });
    numbers.add(1);
    scheduler.flushMicrotasks();
    EXPECT_EQ(log, QStringList{QStringLiteral("b1")});

    ScopedSubscription moved = std::move(held);
    EXPECT_FALSE(held.isHeld());
    // Gives up the hold without cancelling, which is why "b2" still arrives although neither
    // variable holds the subscription any more.
    moved.release();
    EXPECT_FALSE(moved.isHeld());
    numbers.add(2);
    scheduler.flushMicrotasks();
    EXPECT_EQ(log, (QStringList{QStringLiteral("b1"), QStringLiteral("b2")}));
}

// An owner that handles "done" with `this`, as the documented pattern does.
class EndWatcher {
public:
    EndWatcher(BroadcastStream<int>& numbers, const ChannelEventStream& levels, QStringList* log) : log_(log) {
        // The empty second argument leaves out the error handler; the third one handles "done".
        numbers_ = numbers.listen([](int) {}, {}, [this]() { log_->append(QStringLiteral("numbers done")); });
        levels_ = levels.listen([](const ChannelValue&) {}, {}, [this]() { log_->append(QStringLiteral("levels done")); });
    }

private:
    QStringList* log_;
    ScopedSubscription numbers_;
    ScopedSubscription levels_;
};

TEST_F(ScopedSubscriptionTest, DoneQueuedForADestroyedOwnerIsDropped) {
    BroadcastStream<int> numbers;
    const auto levelStream = channel.receiveBroadcastStream();
    QStringList log;
    auto watcher = std::make_unique<EndWatcher>(numbers, levelStream, &log);
    scheduler.runUntilIdle();
    ASSERT_TRUE(levels.isListening());

    // "done" is queued for the owner, which then goes before the queue is drained.
    numbers.close();
    levels.endOfStream();
    watcher.reset();
    scheduler.runUntilIdle();
    EXPECT_TRUE(log.isEmpty());

    // A living owner still gets "done", also when it subscribes after the end.
    BroadcastStream<int> more;
    // The level stream has already ended, so its "done" is queued during construction, ahead of
    // the one caused by more.close(). That fixes the expected order.
    auto living = std::make_unique<EndWatcher>(more, levelStream, &log);
    more.close();
    scheduler.runUntilIdle();
    EXPECT_EQ(log, (QStringList{QStringLiteral("levels done"), QStringLiteral("numbers done")}));
    EXPECT_TRUE(uncaught.errors().empty());
}

}  // namespace
}  // namespace quorbel
