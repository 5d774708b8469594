/*
 * Checks method calls in both directions over a named channel: from the app to a host handler, and
 * from the host to a handler in the app. A handler set on the registry receives the call together
 * with a reply object, and the caller's future completes with the value or the exception that the
 * reply leads to. Both steps run from the virtual scheduler's loop, so tests either drain it by
 * hand to look at the states in between or let settle() run it until the future has its result.
 * Many cases cover calls that get no proper answer, since a caller must then receive an error and
 * not wait for ever.
 */
#include "foundation/channels/method_channel.h"

#include "foundation/async/virtual_scheduler.h"
#include "tests/support/async_test_support.h"
#include "tests/support/fake_host.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using test::FakeAnswer;
using test::settle;

class MethodChannelTest : public ::testing::Test {
protected:
    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    ChannelRegistry registry;
    MethodChannel channel{QStringLiteral("quorbel/sample"), registry};

    // Settles the future and returns the exception it failed with, for a closer look. An exception
    // of another type passes the catch and ends the test, and a success ends in the runtime_error,
    // so a call whose result is ignored still checks the type. That runtime_error is thrown
    // outside the try block, so the catch here cannot take it for the expected failure, whatever E
    // is.
    template <class E>
    E failureOf(const Future<ChannelValue>& future) {
        try {
            settle(scheduler, future);
        } catch (const E& error) {
            return error;
        }
        throw std::runtime_error("the call did not fail with the expected type");
    }
};

TEST_F(MethodChannelTest, ASynchronousAnswerReachesTheCallerOnlyFromTheLoop) {
    QStringList log;
    registry.setMethodCallHandler(channel.name(), [&](const MethodCall& call, MethodResult result) {
        log.append(QStringLiteral("handler ") + call.method);
        result.success(call.arguments);
        // Logged after success() has returned. Its place before "caller got 7" shows that
        // answering does not run the caller's callback inside the handler.
        log.append(QStringLiteral("answered"));
    });
    auto future = channel.invokeMethod(QStringLiteral("echo"), 7);
    future.onComplete([&](std::exception_ptr, const ChannelValue* value) {
        log.append(QStringLiteral("caller got ") + value->debugText());
    });
    // Neither the handler nor the answer runs inside invokeMethod.
    EXPECT_TRUE(log.isEmpty());
    EXPECT_FALSE(future.isCompleted());
    scheduler.runUntilIdle();
    EXPECT_EQ(log, (QStringList{"handler echo", "answered", "caller got 7"}));
}

TEST_F(MethodChannelTest, ValuesCrossUnchangedIntegersAndDoublesKept) {
    // The map sets 2 beside 2.0 and mixes types and a null in the list, so a conversion on the way
    // would show. 1 << 53 is 9007199254740992, far beyond 32 bits.
    const ChannelValue arguments(ChannelMap{
        {"int", 2}, {"double", 2.0}, {"big", std::int64_t{1} << 53}, {"list", ChannelList{1.5, 1, "x", nullptr}}});
    ChannelValue received;
    registry.setMethodCallHandler(channel.name(), [&](const MethodCall& call, MethodResult result) {
        received = call.arguments;
        result.success(ChannelMap{{"seconds", 3}, {"level", 3.0}});
    });
    const auto answer = settle(scheduler, channel.invokeMethod(QStringLiteral("m"), arguments));
    EXPECT_EQ(received, arguments);
    // The kinds are checked one by one, so that the test does not rest on how equality treats 2
    // and 2.0.
    EXPECT_TRUE(received.asMap().value(QStringLiteral("double")).isDouble());
    EXPECT_TRUE(received.asMap().value(QStringLiteral("int")).isInt());
    // The same must hold on the way back, where the handler answered with 3 and 3.0.
    EXPECT_TRUE(answer.asMap().value(QStringLiteral("seconds")).isInt());
    EXPECT_TRUE(answer.asMap().value(QStringLiteral("level")).isDouble());
}

TEST_F(MethodChannelTest, OnlyTheFirstAnswerCounts) {
    registry.setMethodCallHandler(channel.name(), [](const MethodCall&, MethodResult result) {
        result.success("first");
        // The reply counts as answered at once, although the caller hears of it later from the
        // loop.
        EXPECT_TRUE(result.isAnswered());
        result.error(QStringLiteral("late_error"));
        result.notImplemented();
        result.success("second");
    });
    EXPECT_EQ(settle(scheduler, channel.invokeMethod(QStringLiteral("m"))), ChannelValue("first"));
    // The three later answers are ignored silently: they do not surface as uncaught errors either.
    EXPECT_TRUE(uncaught.errors().empty());
}

TEST_F(MethodChannelTest, LaterAnswerFromAHeldReply) {
    MethodResult held;
    // The copy stored in held outlives the handler and keeps the call open. Returning from a
    // handler is therefore not an answer as long as a copy of the reply exists.
    registry.setMethodCallHandler(channel.name(), [&](const MethodCall&, MethodResult result) { held = result; });
    auto future = channel.invokeMethod(QStringLiteral("stop"));
    scheduler.runUntilIdle();
    EXPECT_FALSE(future.isCompleted());
    EXPECT_FALSE(held.isAnswered());
    scheduler.startTimer(Milliseconds(2000), [&] { held.success(ChannelMap{{"transcript", "hello"}}); });
    // Stops one millisecond short of the timer; settle() below moves the virtual clock over the
    // rest.
    scheduler.advance(1999);
    EXPECT_FALSE(future.isCompleted());
    EXPECT_EQ(settle(scheduler, future), ChannelValue(ChannelMap{{"transcript", "hello"}}));
}

TEST_F(MethodChannelTest, ADroppedReplyAnswersAnError) {
    // The handler lets the reply go unanswered, and no copy remains that could still answer. The
    // caller gets an error in place of a future that stays open.
    registry.setMethodCallHandler(channel.name(), [](const MethodCall&, MethodResult) {});
    const auto error = failureOf<PlatformException>(channel.invokeMethod(QStringLiteral("forgotten")));
    EXPECT_EQ(error.code(), QStringLiteral("channel_reply_dropped"));
    EXPECT_TRUE(error.hasMessage());
}

TEST_F(MethodChannelTest, AThrowingHandlerAnswersAnError) {
    // Throws before answering. The exception's text, here "Bad state: " and the given words,
    // becomes the message of the error that the caller sees.
    registry.setMethodCallHandler(channel.name(), [](const MethodCall&, MethodResult) {
        throw StateError(QStringLiteral("broken bridge"));
    });
    const auto error = failureOf<PlatformException>(channel.invokeMethod(QStringLiteral("m")));
    EXPECT_EQ(error.code(), QStringLiteral("channel_handler_failed"));
    EXPECT_EQ(error.message(), QStringLiteral("Bad state: broken bridge"));
}

TEST_F(MethodChannelTest, MissingHandlerAndNotImplementedBothFailAsMissingPlugin) {
    auto noHandler = failureOf<MissingPluginException>(channel.invokeMethod(QStringLiteral("start")));
    EXPECT_EQ(noHandler.channel(), QStringLiteral("quorbel/sample"));
    EXPECT_EQ(noHandler.method(), QStringLiteral("start"));
    EXPECT_EQ(noHandler.typeName(), QStringLiteral("MissingPluginException"));
    EXPECT_EQ(noHandler.text(),
              QStringLiteral("MissingPluginException(No implementation found for method start on channel quorbel/sample)"));

    // Now a handler exists but declines the method; the caller sees the same type of exception as
    // with no handler.
    registry.setMethodCallHandler(channel.name(), [](const MethodCall&, MethodResult result) { result.notImplemented(); });
    auto notImplemented = failureOf<MissingPluginException>(channel.invokeMethod(QStringLiteral("other")));
    EXPECT_EQ(notImplemented.method(), QStringLiteral("other"));

    // Removing the handler makes the channel unhandled again.
    registry.setMethodCallHandler(channel.name(), {});
    EXPECT_FALSE(registry.hasMethodCallHandler(channel.name()));
    failureOf<MissingPluginException>(channel.invokeMethod(QStringLiteral("start")));
}

TEST_F(MethodChannelTest, PlatformExceptionCarriesCodeMessageAndDetails) {
    // This host is local to the test, so it is gone before the fixture's registry that it was
    // built with.
    test::FakeHost host(registry);
    auto& fake = host.methodChannel(channel.name());
    fake.on(QStringLiteral("withAll"),
            FakeAnswer::error(QStringLiteral("speech_native_error.x.1"), QStringLiteral("Broken"),
                              ChannelMap{{"attempt", 2}}));
    // Scripted without message and details, which must arrive as absent: hasMessage() is false,
    // details are null, and the text shows null for both.
    fake.on(QStringLiteral("codeOnly"), FakeAnswer::error(QStringLiteral("audio_input_busy")));

    const auto full = failureOf<PlatformException>(channel.invokeMethod(QStringLiteral("withAll")));
    EXPECT_EQ(full.code(), QStringLiteral("speech_native_error.x.1"));
    EXPECT_EQ(full.optionalMessage(), std::optional<QString>(QStringLiteral("Broken")));
    EXPECT_EQ(full.details(), ChannelValue(ChannelMap{{"attempt", 2}}));
    EXPECT_EQ(full.typeName(), QStringLiteral("PlatformException"));
    EXPECT_EQ(full.text(), QStringLiteral(R"(PlatformException(speech_native_error.x.1, Broken, {"attempt": 2}))"));

    const auto bare = failureOf<PlatformException>(channel.invokeMethod(QStringLiteral("codeOnly")));
    EXPECT_FALSE(bare.hasMessage());
    EXPECT_TRUE(bare.details().isNull());
    EXPECT_EQ(bare.text(), QStringLiteral("PlatformException(audio_input_busy, null, null)"));
    // The type name can also be read from an exception_ptr, without knowing the type beforehand.
    EXPECT_EQ(failureTypeName(std::make_exception_ptr(bare)), QStringLiteral("PlatformException"));
}

TEST_F(MethodChannelTest, FakeHostScriptsRecordsAndHolds) {
    test::FakeHost host(registry);
    auto& fake = host.methodChannel(channel.name());
    fake.on(QStringLiteral("value"), FakeAnswer::value(1));
    // An onNext answer goes before the standing one and is used up by one call. Of the three
    // "value" calls, the first fails and the other two get 1.
    fake.onNext(QStringLiteral("value"), FakeAnswer::error(QStringLiteral("first_fails")));
    fake.on(QStringLiteral("slow"), FakeAnswer::after(Milliseconds(500), FakeAnswer::value("late")));
    fake.on(QStringLiteral("held"), FakeAnswer::hold());

    failureOf<PlatformException>(channel.invokeMethod(QStringLiteral("value"), "a"));
    EXPECT_EQ(settle(scheduler, channel.invokeMethod(QStringLiteral("value"), "b")), ChannelValue(1));
    EXPECT_EQ(settle(scheduler, channel.invokeMethod(QStringLiteral("value"))), ChannelValue(1));

    // Time is the scheduler's virtual time, so the difference is exactly 500 and not merely about
    // that.
    const auto startMs = scheduler.nowMs();
    EXPECT_EQ(settle(scheduler, channel.invokeMethod(QStringLiteral("slow"))), ChannelValue("late"));
    EXPECT_EQ(scheduler.nowMs() - startMs, 500);

    auto held = channel.invokeMethod(QStringLiteral("held"));
    scheduler.runUntilIdle();
    EXPECT_EQ(fake.heldCount(QStringLiteral("held")), 1);
    // takeHeld() hands out the waiting reply, and answering it completes the call made above.
    fake.takeHeld(QStringLiteral("held")).success(true);
    EXPECT_EQ(settle(scheduler, held), ChannelValue(true));

    // A method without a script fails as if no plugin offered it, but the fake still records the
    // call.
    failureOf<MissingPluginException>(channel.invokeMethod(QStringLiteral("unscripted")));
    EXPECT_EQ(fake.callCount(QStringLiteral("value")), 3);
    EXPECT_EQ(fake.callsTo(QStringLiteral("value"))[1].arguments, ChannelValue("b"));
    // Three "value" calls and one each of "slow", "held" and "unscripted" make 6.
    EXPECT_EQ(fake.callCount(), 6);
}

TEST_F(MethodChannelTest, HostCallsReachTheAppHandler) {
    std::vector<MethodCall> received;
    // Each method name picks another way for an app handler to finish: a ready value, a thrown
    // exception, a failed future, no future, or a future whose promise is gone. The checks below
    // call them one after the other.
    channel.setMethodCallHandler([&](const MethodCall& call) -> Future<ChannelValue> {
        received.push_back(call);
        if (call.method == QStringLiteral("voicePreviewFinished")) {
            return makeReadyFuture(ChannelValue());
        }
        if (call.method == QStringLiteral("refuse")) {
            throw PlatformException(QStringLiteral("refused"), QStringLiteral("No."));
        }
        if (call.method == QStringLiteral("broken")) {
            return makeFailedFuture<ChannelValue>(std::make_exception_ptr(StateError(QStringLiteral("oops"))));
        }
        if (call.method == QStringLiteral("noAnswer")) {
            return Future<ChannelValue>();
        }
        if (call.method == QStringLiteral("dropped")) {
            // The temporary promise dies at the end of this statement without a value, which
            // leaves its future abandoned.
            return Promise<ChannelValue>().future();
        }
        // The channel is left empty here, yet the host's caller receives the exception with the
        // channel's name, as checked for "captureCurrent".
        throw MissingPluginException(QString(), call.method);
    });

    auto done = registry.invokeAppMethod(channel.name(), QStringLiteral("voicePreviewFinished"),
                                         ChannelMap{{"previewId", "17"}});
    // The handler does not run inside invokeAppMethod; it waits for the loop, just like calls in
    // the other direction.
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(settle(scheduler, done).isNull());
    // Stops the test here if nothing arrived, because the next line reads the first element.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].arguments, ChannelValue(ChannelMap{{"previewId", "17"}}));

    // A PlatformException thrown by the handler keeps its own code. Another exception, like the
    // StateError of "broken", arrives under the code "error" with its text as the message.
    const auto refused = failureOf<PlatformException>(registry.invokeAppMethod(channel.name(), QStringLiteral("refuse")));
    EXPECT_EQ(refused.code(), QStringLiteral("refused"));
    const auto broken = failureOf<PlatformException>(registry.invokeAppMethod(channel.name(), QStringLiteral("broken")));
    EXPECT_EQ(broken.code(), QStringLiteral("error"));
    EXPECT_EQ(broken.message(), QStringLiteral("Bad state: oops"));
    // A handler that gives no future, or one whose promise it dropped, has not answered: an error,
    // never a success with null.
    const auto noAnswer = failureOf<PlatformException>(registry.invokeAppMethod(channel.name(), QStringLiteral("noAnswer")));
    EXPECT_EQ(noAnswer.code(), QStringLiteral("error"));
    EXPECT_TRUE(noAnswer.message().contains(QStringLiteral("noAnswer"))) << noAnswer.message().toStdString();
    const auto dropped = failureOf<PlatformException>(registry.invokeAppMethod(channel.name(), QStringLiteral("dropped")));
    EXPECT_EQ(dropped.code(), QStringLiteral("error"));
    EXPECT_TRUE(dropped.message().contains(QStringLiteral("Abandoned"))) << dropped.message().toStdString();
    const auto unknown =
        failureOf<MissingPluginException>(registry.invokeAppMethod(channel.name(), QStringLiteral("captureCurrent")));
    EXPECT_EQ(unknown.channel(), channel.name());

    channel.setMethodCallHandler({});
    failureOf<MissingPluginException>(registry.invokeAppMethod(channel.name(), QStringLiteral("voicePreviewFinished")));
}

TEST_F(MethodChannelTest, RegistryListsHandlersInRegistrationOrder) {
    const auto noop = [](const MethodCall&, MethodResult result) { result.success(); };
    registry.setMethodCallHandler(QStringLiteral("quorbel/b"), noop);
    registry.setMethodCallHandler(QStringLiteral("quorbel/a"), noop);
    // Setting a handler again replaces it in its old place, so "quorbel/b" stays ahead of
    // "quorbel/a" and is listed once.
    registry.setMethodCallHandler(QStringLiteral("quorbel/b"), noop);
    EXPECT_EQ(registry.methodChannelNames(), (QStringList{"quorbel/b", "quorbel/a"}));
    registry.setMethodCallHandler(QStringLiteral("quorbel/b"), {});
    EXPECT_EQ(registry.methodChannelNames(), QStringList{"quorbel/a"});
}

TEST_F(MethodChannelTest, CallsAnsweredInTheOrderTheHandlerAnswers) {
    std::vector<MethodResult> held;
    registry.setMethodCallHandler(channel.name(), [&](const MethodCall&, MethodResult result) { held.push_back(result); });
    QStringList order;
    auto first = channel.invokeMethod(QStringLiteral("a"));
    auto second = channel.invokeMethod(QStringLiteral("b"));
    first.onComplete([&](std::exception_ptr, const ChannelValue*) { order.append(QStringLiteral("a")); });
    second.onComplete([&](std::exception_ptr, const ChannelValue*) { order.append(QStringLiteral("b")); });
    scheduler.runUntilIdle();
    // Both calls must have reached the handler before either is answered, and the lines below
    // index both replies.
    ASSERT_EQ(held.size(), 2u);
    // Answers the second call first. The recorded order "b", "a" shows that an open call does not
    // hold back a later one.
    held[1].success();
    held[0].success();
    scheduler.runUntilIdle();
    EXPECT_EQ(order, (QStringList{"b", "a"}));
}

}  // namespace
}  // namespace quorbel
