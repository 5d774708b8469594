/*
 * Checks futures, promises, coroutines, timers and scoped values on a scheduler whose clock moves
 * when a test drives it, so no test waits for real time. A test starts an operation, completes or
 * drops its promise, then drains the queue with flushMicrotasks, advance, runUntilIdle or settle,
 * which returns the value or rethrows the error. Continuations run from that queue and not inside
 * complete(), so checks placed before the drain see the old state. Failures that no one handles go
 * to a collector, which many tests expect to stay empty.
 */
#include "foundation/async/async_helpers.h"
#include "foundation/async/future.h"
#include "foundation/async/virtual_scheduler.h"
#include "tests/support/async_test_support.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>

namespace quorbel {
namespace {

using test::settle;
using test::UncaughtErrorCollector;

// Members are destroyed in reverse order, so the collector goes before the scheduler. Helpers such
// as delay() take no scheduler argument and work on the current one, which is this member unless a
// test creates another.
class FutureTest : public ::testing::Test {
protected:
    VirtualScheduler scheduler;
    UncaughtErrorCollector uncaught;
};

// The future is a by-value parameter, so the coroutine frame keeps its own copy across the
// suspension. The log is a bare pointer and has to outlive the coroutine.
Future<int> answerLater(Future<int> input, QStringList* log) {
    log->append(QStringLiteral("body-start"));
    const int value = co_await input;
    log->append(QStringLiteral("after-await"));
    co_return value * 2;
}

TEST_F(FutureTest, CoroutineRunsEagerlyUpToItsFirstAwait) {
    QStringList log;
    Promise<int> input;
    auto result = answerLater(input.future(), &log);
    EXPECT_EQ(log, QStringList{QStringLiteral("body-start")});
    input.complete(21);
    // Completion never runs the continuation inline.
    EXPECT_EQ(log, QStringList{QStringLiteral("body-start")});
    // The value 21 is doubled after the await, which gives 42.
    EXPECT_EQ(settle(scheduler, result), 42);
    EXPECT_EQ(log, (QStringList{QStringLiteral("body-start"), QStringLiteral("after-await")}));
}

TEST_F(FutureTest, AwaitingACompletedFutureStillYieldsToTheQueue) {
    QStringList log;
    // Even with a value at hand, the await suspends: one log entry now, the second after the
    // flush, and 5 * 2 = 10 as the result. Callers can therefore rely on the same order whether or
    // not the input was ready.
    auto result = answerLater(makeReadyFuture(5), &log);
    EXPECT_FALSE(result.isCompleted());
    EXPECT_EQ(log.size(), 1);
    scheduler.flushMicrotasks();
    EXPECT_EQ(log.size(), 2);
    EXPECT_EQ(result.value(), 10);
}

TEST_F(FutureTest, ListenersRunInRegistrationOrderAndMicrotasksBeforeTimers) {
    QStringList log;
    Promise<int> promise;
    auto future = promise.future();
    // This timer is due at once and registered first, yet it is expected last, because the
    // microtask queue is emptied before any timer fires.
    scheduler.startTimer(Milliseconds(0), [&] { log.append(QStringLiteral("timer")); });
    future.onComplete([&](std::exception_ptr, const int*) { log.append(QStringLiteral("first")); });
    future.then([&](int value) { log.append(QStringLiteral("then %1").arg(value)); });
    future.onComplete([&](std::exception_ptr, const int*) { log.append(QStringLiteral("third")); });
    // Queued before complete() is called, so it runs ahead of the three listeners although they
    // were registered earlier. Listeners enter the queue on completion, not on registration.
    scheduler.scheduleMicrotask([&] { log.append(QStringLiteral("microtask")); });
    promise.complete(7);
    scheduler.runUntilIdle();
    EXPECT_EQ(log, (QStringList{QStringLiteral("microtask"), QStringLiteral("first"),
                                QStringLiteral("then 7"), QStringLiteral("third"), QStringLiteral("timer")}));
}

// The co_await makes this a coroutine, so the exception is stored in the returned future instead
// of reaching the caller directly. That is also why no co_return of an int is needed.
Future<int> failsAfterAwait(Future<void> gate) {
    co_await gate;
    throw ArgumentError(QStringLiteral("count"), QStringLiteral("must be positive"), -1);
}

Future<QString> catchesInner(Future<void> gate) {
    try {
        // The stored exception is rethrown here with its type intact, so an ordinary catch clause
        // can pick it up and read its fields.
        co_await failsAfterAwait(gate);
    } catch (const ArgumentError& error) {
        co_return error.name();
    }
    co_return QString();
}

TEST_F(FutureTest, ExceptionsTravelThroughAwaitAndThen) {
    EXPECT_EQ(settle(scheduler, catchesInner(makeReadyFuture())), QStringLiteral("count"));

    // There is no value to map, so the callback is skipped and the ArgumentError passes on to the
    // chained future. The source future counts as handled because the chained one took over its
    // error.
    auto chained = failsAfterAwait(makeReadyFuture()).then([](int value) { return value + 1; });
    EXPECT_THROW(settle(scheduler, chained), ArgumentError);
    EXPECT_TRUE(uncaught.errors().empty());
}

TEST_F(FutureTest, AFailureNobodyHandlesReachesTheUncaughtHookOnce) {
    // Keeping the future in a variable does not count as handling it. Nobody listens, awaits or
    // ignores it, so draining the queue reports the error.
    auto ignored = failsAfterAwait(makeReadyFuture());
    scheduler.runUntilIdle();
    ASSERT_EQ(uncaught.errors().size(), 1u);
    EXPECT_EQ(uncaught.texts().front(), QStringLiteral("Invalid argument (count): must be positive: -1"));

    // The future has already failed here, but the report waits for the queue. A listener attached
    // before the drain is in time, even one that does nothing with the error, and ignore() has the
    // same effect.
    auto handledLater = makeFailedFuture<int>(std::make_exception_ptr(StateError(QStringLiteral("late"))));
    handledLater.onComplete([](std::exception_ptr, const int*) {});
    auto explicitlyIgnored = makeFailedFuture<int>(std::make_exception_ptr(StateError(QStringLiteral("x"))));
    explicitlyIgnored.ignore();
    scheduler.runUntilIdle();
    // Still the single report from the first part; neither of the two later failures added one.
    EXPECT_EQ(uncaught.errors().size(), 1u);
}

TEST_F(FutureTest, ThrowingMicrotasksAndTimersGoToTheHookAndTheLoopGoesOn) {
    bool ranAfter = false;
    // The first task throws, the second must still run, and the timer must still fire 5 ms later.
    // The hook receives the errors in the order they were thrown.
    scheduler.scheduleMicrotask([] { throw StateError(QStringLiteral("microtask")); });
    scheduler.scheduleMicrotask([&] { ranAfter = true; });
    scheduler.startTimer(Milliseconds(5), [] { throw StateError(QStringLiteral("timer")); });
    scheduler.runUntilIdle();
    EXPECT_TRUE(ranAfter);
    EXPECT_EQ(uncaught.texts(), (std::vector<QString>{QStringLiteral("Bad state: microtask"),
                                                      QStringLiteral("Bad state: timer")}));
}

TEST_F(FutureTest, CompletingTwiceIsAStateError) {
    Promise<int> promise;
    promise.complete(1);
    // The first completion is final. The refusal is thrown at the caller, and it applies to a
    // second value as well as to an error after a value.
    EXPECT_THROW(promise.complete(2), StateError);
    EXPECT_THROW(promise.completeError(std::make_exception_ptr(std::runtime_error("x"))), StateError);
}

TEST_F(FutureTest, ThenFlattensFuturesAndHandlesVoid) {
    // The callback returns a future of 8, and then() unwraps it, so the result is a future of int
    // and not a future of a future.
    auto doubled = makeReadyFuture(4).then([](int value) { return makeReadyFuture(value * 2); });
    EXPECT_EQ(settle(scheduler, doubled), 8);
    int calls = 0;
    auto afterVoid = makeReadyFuture().then([&] { ++calls; });
    settle(scheduler, afterVoid);
    EXPECT_EQ(calls, 1);
}

TEST_F(FutureTest, DelayAndTimersFollowVirtualTime) {
    QStringList log;
    // Virtual time in this test: nothing at 499 ms, the half-second delay at 500, the two-second
    // delay at 2000. The periodic timer ticks at 500, 1000, 1500 and 2000, which makes 4.
    auto twoSeconds = delay(Milliseconds(2000)).then([&] { log.append(QStringLiteral("2s")); });
    auto halfSecond = delay(Milliseconds(500)).then([&] { log.append(QStringLiteral("0.5s")); });
    int ticks = 0;
    auto periodic = scheduler.startPeriodicTimer(Milliseconds(500), [&] { ++ticks; });
    scheduler.advance(499);
    EXPECT_TRUE(log.isEmpty());
    scheduler.advance(1);
    EXPECT_EQ(log, QStringList{QStringLiteral("0.5s")});
    scheduler.advance(1500);
    EXPECT_EQ(log, (QStringList{QStringLiteral("0.5s"), QStringLiteral("2s")}));
    EXPECT_EQ(ticks, 4);
    periodic.cancel();
    // Long enough for ten more ticks, so an unchanged count shows that the cancel took hold.
    scheduler.advance(5000);
    EXPECT_EQ(ticks, 4);
    EXPECT_FALSE(periodic.isActive());
}

TEST_F(FutureTest, CancelledTimerNeverFires) {
    bool fired = false;
    auto handle = scheduler.startTimer(Milliseconds(100), [&] { fired = true; });
    EXPECT_TRUE(handle.isActive());
    handle.cancel();
    // A second cancel has no effect and does not throw. The count below shows that a cancelled
    // timer no longer counts as pending.
    handle.cancel();
    scheduler.advance(1000);
    EXPECT_FALSE(fired);
    EXPECT_EQ(scheduler.pendingTimerCount(), 0);
}

TEST_F(FutureTest, BoundedWaitGivesUpWithoutCancellingTheInnerOperation) {
    Promise<int> slow;
    // Running out of time is a normal result here: at 300 ms the outer future completes with an
    // empty optional, not with an error.
    auto waited = boundedWait(slow.future(), Milliseconds(300));
    scheduler.advance(300);
    ASSERT_TRUE(waited.isCompleted());
    EXPECT_FALSE(waited.value().has_value());
    // The inner operation goes on and can still complete; nothing is reported.
    slow.complete(3);
    scheduler.runUntilIdle();
    EXPECT_EQ(slow.future().value(), 3);

    Promise<int> fast;
    auto inTime = boundedWait(fast.future(), Milliseconds(300));
    scheduler.advance(100);
    // Completed at 100 ms, inside the 300 ms bound, so the optional holds the value.
    fast.complete(9);
    EXPECT_EQ(settle(scheduler, inTime), std::optional<int>(9));

    Promise<void> never;
    // Unlike boundedWait, this turns the expired limit into an error. The promise is not
    // completed, so settle has to move virtual time past 10 ms to get there.
    auto timedOut = withTimeout(never.future(), Milliseconds(10));
    EXPECT_THROW(settle(scheduler, timedOut), TimeoutError);
    EXPECT_TRUE(uncaught.errors().empty());
}

TEST_F(FutureTest, WaitAllKeepsOrderAndReportsTheFirstFailureInListOrder) {
    Promise<int> a;
    Promise<int> b;
    auto all = waitAll(std::vector<Future<int>>{a.future(), b.future()});
    // Completed in the opposite order to the list. The results still follow list positions, giving
    // 1, 2 and not 2, 1.
    b.complete(2);
    a.complete(1);
    EXPECT_EQ(settle(scheduler, all), (std::vector<int>{1, 2}));

    Promise<int> c;
    Promise<int> d;
    auto failing = waitAll(std::vector<Future<int>>{c.future(), d.future()});
    // This one fails first in time but stands second in the list, and the error of c is the one
    // delivered. The error that loses out must not turn up as uncaught either.
    d.completeException(StateError(QStringLiteral("second")));
    c.completeException(StateError(QStringLiteral("first")));
    try {
        settle(scheduler, failing);
        FAIL() << "expected a failure";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("first"));
    }
    EXPECT_TRUE(uncaught.errors().empty());
}

const std::string requestKey = "requestName";

// Both reads come after a suspension, so each depends on the scope being restored when the
// coroutine resumes. A result such as "a/a" shows that it was right both times.
Future<QString> readScopeAfterWaits(Milliseconds wait) {
    co_await delay(wait);
    const QString first = currentScopeValue<QString>(requestKey).value_or(QStringLiteral("none"));
    co_await delay(wait);
    co_return first + QStringLiteral("/") + currentScopeValue<QString>(requestKey).value_or(QStringLiteral("none"));
}

TEST_F(FutureTest, ScopedValuesFollowInterleavedOperationsAcrossWaits) {
    // The waits are chosen to interleave: b resumes at 20 and 40 ms, the unscoped call at 25 and
    // 50, a at 30 and 60. A scope left behind by one resumption would show up in the next one.
    auto a = runWithScope(requestKey, QStringLiteral("a"), [] { return readScopeAfterWaits(Milliseconds(30)); });
    auto b = runWithScope(requestKey, QStringLiteral("b"), [] { return readScopeAfterWaits(Milliseconds(20)); });
    auto outside = readScopeAfterWaits(Milliseconds(25));
    // Outside any scope now, and no value leaked out of runWithScope.
    EXPECT_FALSE(currentScopeValue<QString>(requestKey).has_value());

    QString seenByTimer;
    runWithScope(requestKey, QStringLiteral("timer"), [&] {
        // The callback runs after runWithScope has returned, so the value must have been captured
        // when the timer was started. Dereferencing the optional relies on that.
        scheduler.startTimer(Milliseconds(5), [&] { seenByTimer = *currentScopeValue<QString>(requestKey); });
    });
    QString seenByThen;
    auto continuation = runWithScope(requestKey, QStringLiteral("then"), [&] {
        // A then() callback likewise runs in the scope that was current where it was registered.
        return delay(Milliseconds(1)).then([&] { seenByThen = *currentScopeValue<QString>(requestKey); });
    });

    scheduler.runUntilIdle();
    EXPECT_EQ(a.value(), QStringLiteral("a/a"));
    EXPECT_EQ(b.value(), QStringLiteral("b/b"));
    EXPECT_EQ(outside.value(), QStringLiteral("none/none"));
    EXPECT_EQ(seenByTimer, QStringLiteral("timer"));
    EXPECT_EQ(seenByThen, QStringLiteral("then"));
}

TEST_F(FutureTest, InnerScopeHidesOuterValue) {
    // Leaving the inner scope has to bring back the outer value, not clear the key.
    runWithScope(requestKey, QStringLiteral("outer"), [] {
        runWithScope(requestKey, QStringLiteral("inner"), [] {
            EXPECT_EQ(*currentScopeValue<QString>(requestKey), QStringLiteral("inner"));
        });
        EXPECT_EQ(*currentScopeValue<QString>(requestKey), QStringLiteral("outer"));
    });
}

// A session-like object whose coroutine keeps it alive and drops late results by generation.
class Session : public std::enable_shared_from_this<Session> {
public:
    explicit Session(int* published) : published_(published) {}

    Future<void> run(Future<int> work) {
        // Stored in the coroutine frame, this reference keeps the object alive while the coroutine
        // is suspended; without it the member accesses after the await could touch a destroyed
        // object. It requires that a shared_ptr already owns the session.
        auto self = shared_from_this();
        // Taken before the await so it can be compared afterwards. Started at generation 0 and
        // disposed once, the run finds 0 != 1 and returns without publishing.
        const int generation = generation_;
        const int value = co_await work;
        if (generation != generation_) {
            co_return;
        }
        *published_ = value;
    }
    // Does not stop the pending work; it makes results of runs already started count as stale.
    void dispose() { ++generation_; }

private:
    int generation_ = 0;
    int* published_;
};

TEST_F(FutureTest, DisposedAndReleasedObjectSurvivesItsPendingCoroutine) {
    int published = -1;
    Promise<int> work;
    std::weak_ptr<Session> weak;
    Future<void> running;
    {
        auto session = std::make_shared<Session>(&published);
        weak = session;
        // run() executes up to its await right away, so it already holds its own reference when
        // the local one goes out of scope.
        running = session->run(work.future());
        session->dispose();
    }
    // The coroutine holds the last reference while it waits.
    EXPECT_FALSE(weak.expired());
    work.complete(5);
    settle(scheduler, running);
    // The 5 arrived, but for an outdated generation, so the initial -1 stays.
    EXPECT_EQ(published, -1);
    EXPECT_TRUE(weak.expired());
}

// Holds the promise its caller waits on, like a session that owns a pending host reply.
struct ReplyOwner {
    explicit ReplyOwner(QStringList* log) : log(log) {}
    // A destructor body runs before the members are destroyed, so this entry is written before the
    // reply promise is dropped. The expected log order depends on that.
    ~ReplyOwner() { log->append(QStringLiteral("owner destroyed")); }
    QStringList* log;
    Promise<int> reply;
};

// A StateError is logged and not passed on, so the returned future then completes normally and
// settle does not throw.
Future<void> waitForReply(Future<int> reply, QStringList* log) {
    try {
        log->append(QStringLiteral("got %1").arg(co_await reply));
    } catch (const StateError& error) {
        log->append(error.message());
    }
}

TEST_F(FutureTest, AnAbandonedPromiseEndsItsWaitersWithAStateErrorFromTheQueue) {
    QStringList log;
    auto owner = std::make_unique<ReplyOwner>(&log);
    auto waiting = waitForReply(owner->reply.future(), &log);
    // Empty until the listener runs, so comparing with true below checks both that it was called
    // and that it received an error.
    std::optional<bool> thenSawError;
    auto chained = owner->reply.future().then([](int value) { return value; });
    chained.onComplete([&](std::exception_ptr error, const int*) { thenSawError = error != nullptr; });
    owner.reset();
    // Nothing resumed inside the destructor that dropped the promise.
    EXPECT_EQ(log, QStringList{QStringLiteral("owner destroyed")});
    settle(scheduler, waiting);
    EXPECT_EQ(log, (QStringList{QStringLiteral("owner destroyed"),
                                QStringLiteral("Abandoned: the promise of this future was destroyed without "
                                               "completing it.")}));
    EXPECT_EQ(thenSawError, true);
    EXPECT_TRUE(uncaught.errors().empty());
}

TEST_F(FutureTest, AnAbandonedSessionCoroutineResumesWithTheErrorAndThenReleasesItsOwner) {
    int published = -1;
    std::weak_ptr<Session> weak;
    Future<void> running;
    {
        Promise<int> work;
        auto session = std::make_shared<Session>(&published);
        weak = session;
        // The session is not disposed in this test, so its generation still matches. It is the
        // StateError thrown at the await that skips the write, and unwinding the coroutine then
        // releases the session.
        running = session->run(work.future());
    }
    // The coroutine keeps its session until the error has reached it.
    EXPECT_FALSE(weak.expired());
    EXPECT_THROW(settle(scheduler, running), StateError);
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(published, -1);
}

TEST_F(FutureTest, AnAbandonedFutureNobodyWaitsForIsNotReportedButALateListenerSeesIt) {
    Future<int> kept;
    {
        // Dropped without completion while the kept future has no listener. The error is stored
        // there, not reported, and a then() attached afterwards still receives it.
        Promise<int> dropped;
        kept = dropped.future();
    }
    scheduler.runUntilIdle();
    EXPECT_TRUE(uncaught.errors().empty());
    ASSERT_TRUE(kept.isCompleted());
    EXPECT_THROW(settle(scheduler, kept.then([](int value) { return value; })), StateError);
}

TEST_F(FutureTest, AnInvalidFutureFailsItsWaitersWithAStateError) {
    // A default-constructed future counts as not completed, yet asking for its value throws and
    // waiting on it fails instead of hanging. ignore() is accepted without effect.
    const Future<int> invalid;
    EXPECT_FALSE(invalid.isValid());
    EXPECT_FALSE(invalid.isCompleted());
    invalid.ignore();
    EXPECT_THROW(invalid.value(), StateError);
    QStringList log;
    auto awaited = waitForReply(invalid, &log);
    // Awaiting it still yields to the queue first.
    EXPECT_TRUE(log.isEmpty());
    settle(scheduler, awaited);
    EXPECT_EQ(log, QStringList{QStringLiteral("This future is invalid (default-constructed) and never completes.")});
    EXPECT_THROW(settle(scheduler, invalid.then([](int value) { return value; })), StateError);
    EXPECT_TRUE(uncaught.errors().empty());
}

// Uses no fixture, because the fixture's scheduler would still be current when the promise is
// dropped.
TEST(FutureWithoutLoopTest, WaitersOfAPromiseDroppedWhereNoLoopRunsAreReleasedAndReported) {
    test::UncaughtErrorCollector uncaught;
    std::unique_ptr<Promise<int>> promise;
    bool called = false;
    {
        // The promise is declared outside this block so that it outlives the loop on which its
        // listener was registered. With no queue left to run on, the listener is not called and
        // the error goes to the hook instead.
        VirtualScheduler loop;
        promise = std::make_unique<Promise<int>>();
        promise->future().onComplete([&](std::exception_ptr, const int*) { called = true; });
    }
    ASSERT_FALSE(Scheduler::hasCurrent());
    promise.reset();
    EXPECT_FALSE(called);
    ASSERT_EQ(uncaught.texts().size(), 1u);
    EXPECT_TRUE(uncaught.texts().front().contains(QStringLiteral("Abandoned")));
}

TEST_F(FutureTest, DestroyingTheSchedulerReleasesSuspendedCoroutines) {
    std::weak_ptr<Session> weak;
    int published = -1;
    {
        VirtualScheduler inner;
        auto session = std::make_shared<Session>(&published);
        weak = session;
        // The timer needs 10 ms that never pass. Once the local session pointer is gone, the
        // suspended coroutine holds the last reference, so the weak pointer expires only if
        // destroying the inner scheduler also destroys that coroutine.
        session->run(delay(Milliseconds(10)).then([] { return 1; })).ignore();
    }
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(published, -1);
}

}  // namespace
}  // namespace quorbel
