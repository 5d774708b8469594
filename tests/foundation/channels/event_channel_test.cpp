/*
 * Checks how a broadcast stream over an event channel behaves between its listeners and the host
 * side that feeds it. A fake host registers with the same registry as the channel, record()
 * attaches listeners that turn what they receive into text, and the tests compare those texts with
 * the host's listen and cancel counts. Listens, cancels and events travel through the virtual
 * scheduler, so a test acts, drains the loop with runUntilIdle() and then asserts. An assertion
 * placed before a drain checks what must not have happened yet.
 */
#include "foundation/channels/event_channel.h"

#include "foundation/async/virtual_scheduler.h"
#include "tests/support/async_test_support.h"
#include "tests/support/fake_host.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

// Member order matters: host and channel are built with registry, and levels is looked up under
// the channel's name, so each must come after what it uses.
class EventChannelTest : public ::testing::Test {
protected:
    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    ChannelRegistry registry;
    test::FakeHost host{registry};
    EventChannel channel{QStringLiteral("quorbel/microphone/levels"), registry};
    test::FakeEventChannel& levels = host.eventChannel(channel.name());

    // Everything one listener saw, as text.
    struct Recorder {
        QStringList seen;
        ChannelSubscription subscription;
    };
    std::shared_ptr<Recorder> record(const ChannelEventStream& stream) {
        auto recorder = std::make_shared<Recorder>();
        // The callbacks hold the recorder weakly, so they neither keep it alive nor write to it
        // once the test has let it go; an event arriving then is dropped.
        const auto seen = [weak = std::weak_ptr<Recorder>(recorder)](const QString& text) {
            if (auto alive = weak.lock()) {
                alive->seen.append(text);
            }
        };
        // Values, errors and the end go into one list, so a single comparison also checks their
        // order.
        recorder->subscription = stream.listen(
            [seen](const ChannelValue& value) { seen(value.debugText()); },
            [seen](std::exception_ptr error) { seen(failureText(error)); },
            [seen]() { seen(QStringLiteral("done")); });
        return recorder;
    }
};

TEST_F(EventChannelTest, FirstListenerStartsTheHostAndLastCancelStopsIt) {
    auto stream = channel.receiveBroadcastStream(ChannelMap{{"interval", 500}});
    // Making the stream does not start the host; that takes a listener.
    EXPECT_EQ(levels.listenCount(), 0);
    auto first = record(stream);
    auto second = record(stream);
    EXPECT_FALSE(levels.isListening());  // the listen reaches the host from the loop
    scheduler.runUntilIdle();
    // Both listeners share one listen on the host, because they joined the same stream.
    EXPECT_EQ(levels.listenCount(), 1);
    EXPECT_EQ(levels.listenArguments()[0], ChannelValue(ChannelMap{{"interval", 500}}));

    // An error is an event like the others and does not end the stream: the 1 sent after it must
    // still arrive.
    EXPECT_TRUE(levels.send(0.25));
    EXPECT_TRUE(levels.sendError(QStringLiteral("microphone_native_error.x.1"), QStringLiteral("lost")));
    EXPECT_TRUE(levels.send(1));
    scheduler.runUntilIdle();
    const QStringList expected{"0.25", "PlatformException(microphone_native_error.x.1, lost, null)", "1"};
    EXPECT_EQ(first->seen, expected);
    EXPECT_EQ(second->seen, expected);

    first->subscription.cancel();
    scheduler.runUntilIdle();
    EXPECT_EQ(levels.cancelCount(), 0);
    EXPECT_TRUE(levels.isListening());

    second->subscription.cancel();
    // The subscription is inactive at once, while the host learns of the cancel when the loop
    // runs.
    EXPECT_FALSE(second->subscription.isActive());
    scheduler.runUntilIdle();
    EXPECT_EQ(levels.cancelCount(), 1);
    EXPECT_FALSE(levels.isListening());
    EXPECT_TRUE(uncaught.errors().empty());
}

TEST_F(EventChannelTest, NoEventsAfterCancel) {
    auto stream = channel.receiveBroadcastStream();
    auto recorder = record(stream);
    scheduler.runUntilIdle();

    // Sent before the cancel but not yet delivered: dropped.
    levels.send("queued");
    recorder->subscription.cancel();
    // Sent after the App cancelled, before the host heard of it: dropped too.
    EXPECT_TRUE(levels.send("in flight"));
    // Draining carries the cancel to the host, which is why send() returns true just before this
    // line and false just after it.
    scheduler.runUntilIdle();
    // After the host's onCancel the sink is dead.
    EXPECT_FALSE(levels.send("after"));
    scheduler.runUntilIdle();
    EXPECT_TRUE(recorder->seen.isEmpty());
}

TEST_F(EventChannelTest, DeadSinkKeptByTheHostSendsNothing) {
    EventSink kept;
    struct KeepingHandler : StreamHandler {
        // Points at the test's own variable, so it must be set before the first listen reaches
        // onListen.
        EventSink* kept;
        std::optional<ChannelError> onListen(const ChannelValue&, EventSink sink) override {
            *kept = sink;
            return std::nullopt;
        }
        void onCancel(const ChannelValue&) override {}
    };
    auto handler = std::make_shared<KeepingHandler>();
    handler->kept = &kept;
    // Takes the channel over from the fake host, so that listens hand their sinks to the handler
    // above.
    registry.setStreamHandler(channel.name(), handler);
    auto stream = channel.receiveBroadcastStream();
    auto recorder = record(stream);
    scheduler.runUntilIdle();
    kept.success(1);
    scheduler.runUntilIdle();
    recorder->subscription.cancel();
    scheduler.runUntilIdle();
    EXPECT_FALSE(kept.isActive());
    // Neither the 2 nor a "done" from this cancelled sink may show up in the lists compared at the
    // end.
    kept.success(2);
    kept.endOfStream();

    // A new listen gets a new sink; the old one stays dead.
    auto again = record(stream);
    scheduler.runUntilIdle();
    // The second onListen has overwritten kept, so this copy is the new sink.
    EventSink fresh = kept;
    EXPECT_TRUE(fresh.isActive());
    fresh.success(3);
    scheduler.runUntilIdle();
    EXPECT_EQ(recorder->seen, QStringList{"1"});
    EXPECT_EQ(again->seen, QStringList{"3"});
}

TEST_F(EventChannelTest, ListenAgainAfterCancelRestartsTheHost) {
    auto stream = channel.receiveBroadcastStream();
    auto first = record(stream);
    scheduler.runUntilIdle();
    first->subscription.cancel();
    // Listens again before the loop has carried the cancel. The two must not melt into one
    // unbroken listen: the host sees two listens and one cancel.
    auto second = record(stream);
    scheduler.runUntilIdle();
    EXPECT_EQ(levels.listenCount(), 2);
    EXPECT_EQ(levels.cancelCount(), 1);
    EXPECT_TRUE(levels.send("fresh"));
    scheduler.runUntilIdle();
    EXPECT_TRUE(first->seen.isEmpty());
    EXPECT_EQ(second->seen, QStringList{R"("fresh")"});
}

TEST_F(EventChannelTest, EndOfStreamClosesTheStreamAndCancelsOnTheHost) {
    auto stream = channel.receiveBroadcastStream();
    auto recorder = record(stream);
    scheduler.runUntilIdle();
    levels.send("last");
    levels.endOfStream();
    scheduler.runUntilIdle();
    EXPECT_EQ(recorder->seen, (QStringList{R"("last")", "done"}));
    // The end of the stream causes this cancel by itself, as no subscription has been cancelled
    // yet.
    EXPECT_EQ(levels.cancelCount(), 1);
    EXPECT_FALSE(recorder->subscription.isActive());

    // A late listener of the ended stream gets "done" and the host is not started again.
    auto late = record(stream);
    scheduler.runUntilIdle();
    EXPECT_EQ(late->seen, QStringList{"done"});
    EXPECT_EQ(levels.listenCount(), 1);
    // Cancelling what the end has already closed tells the host nothing more, so the count stays
    // at 1.
    late->subscription.cancel();
    recorder->subscription.cancel();
    scheduler.runUntilIdle();
    EXPECT_EQ(levels.cancelCount(), 1);
}

TEST_F(EventChannelTest, RefusedListenAndMissingHandlerArriveAsErrors) {
    // The refusal has a code but neither message nor details; the exception's text shows both as
    // null.
    levels.refuseListens(ChannelError{QStringLiteral("microphone_permission_required"), std::nullopt, {}});
    auto refused = record(channel.receiveBroadcastStream());
    scheduler.runUntilIdle();
    EXPECT_EQ(refused->seen, QStringList{"PlatformException(microphone_permission_required, null, null)"});
    EXPECT_FALSE(levels.isListening());

    // Nobody handles this name, so the listen itself fails, and that failure arrives through the
    // listener's error callback.
    EventChannel unhandled(QStringLiteral("quorbel/nobody"), registry);
    auto missing = record(unhandled.receiveBroadcastStream());
    scheduler.runUntilIdle();
    EXPECT_EQ(missing->seen,
              QStringList{"MissingPluginException(No implementation found for method listen on channel quorbel/nobody)"});
}

TEST_F(EventChannelTest, ASecondStreamReplacesTheFirstOnTheHost) {
    {
        auto stream = channel.receiveBroadcastStream();
        stream.listen([](const ChannelValue&) {});
        scheduler.runUntilIdle();
        EXPECT_TRUE(levels.isListening());
    }
    // The subscription object was dropped without cancel: it keeps listening, like any stream.
    scheduler.runUntilIdle();
    EXPECT_TRUE(levels.isListening());

    // A further receiveBroadcastStream() gives a separate stream with a listen of its own, unlike
    // a second listener on the same stream.
    auto other = channel.receiveBroadcastStream();
    auto recorder = record(other);
    scheduler.runUntilIdle();
    // The second stream's listen replaces the first one's on the host.
    EXPECT_EQ(levels.listenCount(), 2);
    EXPECT_EQ(levels.cancelCount(), 1);
    levels.send(5);
    scheduler.runUntilIdle();
    EXPECT_EQ(recorder->seen, QStringList{"5"});
}

TEST_F(EventChannelTest, RemovingTheHandlerKillsTheSinkWithoutCancel) {
    auto recorder = record(channel.receiveBroadcastStream());
    scheduler.runUntilIdle();
    EXPECT_TRUE(levels.isListening());
    // With the handler gone there is no onCancel left to call, so the cancel below leaves the
    // count at 0.
    levels.unregister();
    EXPECT_FALSE(levels.isListening());
    EXPECT_FALSE(levels.send(1));
    recorder->subscription.cancel();
    scheduler.runUntilIdle();
    EXPECT_EQ(levels.cancelCount(), 0);
    EXPECT_EQ(registry.streamChannelNames(), QStringList{});
}

}  // namespace
}  // namespace quorbel
