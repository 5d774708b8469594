/*
 * Checks two adapters that each ask the host for one string over a method channel and pass it on
 * only if it has the expected form. A fake host gives scripted answers, and the futures move along
 * when settle or runUntilIdle drives the virtual scheduler. Reads made while a call is open share
 * that call, a success answers later reads without a new call, and a failure is forgotten so that
 * the next read asks again. Bad answers, host errors and an unregistered channel reach the caller
 * as the adapter's own exception type.
 */
#include "product/implementations/macos_app_version_adapter.h"
#include "product/implementations/macos_device_identifier_adapter.h"

#include "foundation/async/virtual_scheduler.h"
#include "tests/support/async_test_support.h"
#include "tests/support/fake_host.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using test::FakeAnswer;
using test::settle;

// Sixteen digits written four times, 16 * 4 = 64 characters, so a case can shorten or extend it by
// one.
const QString lowerHex64 = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

struct AnswerCase {
    const char* name;
    ChannelValue answer;
    // If true, the read must return the answer's text unchanged; if false, it must throw the
    // adapter's exception.
    bool accepted;
};

class MacosDeviceIdentifierAdapterTest : public ::testing::Test {
protected:
    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    // Members are built in this order and destroyed in reverse. The host and the adapter are both
    // given the registry, so it has to come before them, and channel is a reference obtained from
    // host.
    ChannelRegistry registry;
    test::FakeHost host{registry};
    test::FakeMethodChannel& channel = host.methodChannel(QStringLiteral("quorbel/device_identifier"));
    MacosDeviceIdentifierAdapter adapter{registry};
    const QString method = QStringLiteral("deviceIdentifierHash");
};

class MacosAppVersionAdapterTest : public ::testing::Test {
protected:
    // The order matters here as in the fixture above: registry, then host, then the channel and
    // adapter that depend on them.
    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    ChannelRegistry registry;
    test::FakeHost host{registry};
    test::FakeMethodChannel& channel = host.methodChannel(QStringLiteral("quorbel/app_version"));
    MacosAppVersionAdapter adapter{registry};
    const QString method = QStringLiteral("appVersion");
};

TEST_F(MacosDeviceIdentifierAdapterTest, AcceptsExactlySixtyFourLowerCaseHexDigits) {
    QString upper = lowerHex64;
    // Index 10 holds 'a', so this keeps the length at 64 and breaks only the lower-case rule.
    upper[10] = QLatin1Char('B');
    // The cases separate the length rule from the character rule: "leading blank" is 1 + 63 = 64
    // characters long and can fail only on the blank, while the 63 and 65 digit cases contain
    // nothing but valid digits.
    const AnswerCase cases[] = {
        {"lower-case hex", lowerHex64, true},
        {"one upper-case digit", upper, false},
        {"63 digits", lowerHex64.left(63), false},
        {"65 digits", lowerHex64 + QLatin1Char('0'), false},
        {"trailing line break", lowerHex64 + QLatin1Char('\n'), false},
        {"leading blank", QLatin1Char(' ') + lowerHex64.left(63), false},
        {"not hex", QString(64, QLatin1Char('g')), false},
        {"null", ChannelValue(), false},
        {"a number", 12345, false},
        {"a list", ChannelList{lowerHex64}, false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // A new adapter per case is needed because a success is cached: the first case is
        // accepted, and a shared adapter would go on returning it without asking the channel.
        MacosDeviceIdentifierAdapter fresh(registry);
        channel.on(method, FakeAnswer::value(entry.answer));
        if (entry.accepted) {
            EXPECT_EQ(settle(scheduler, fresh.deviceIdentifierHash()), entry.answer.asString());
        } else {
            EXPECT_THROW(settle(scheduler, fresh.deviceIdentifierHash()), DeviceIdentifierUnavailable);
        }
    }
    // The request carries no arguments, only the method name.
    EXPECT_TRUE(channel.calls()[0].arguments.isNull());
}

TEST_F(MacosDeviceIdentifierAdapterTest, ChannelFailuresBecomeUnavailable) {
    channel.onNext(method, FakeAnswer::error(QStringLiteral("device_identifier_unavailable"),
                                             QStringLiteral("Nie udało się odczytać identyfikatora urządzenia.")));
    channel.onNext(method, FakeAnswer::notImplemented());
    channel.onNext(method, FakeAnswer::drop());
    // The same adapter is used throughout, so three attempts also show that a failure is not
    // cached: each one takes the next queued answer, in the order error, not implemented, dropped.
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        try {
            settle(scheduler, adapter.deviceIdentifierHash());
            ADD_FAILURE() << "expected a failure";
        } catch (const DeviceIdentifierUnavailable& error) {
            EXPECT_EQ(error.typeName(), QStringLiteral("DeviceIdentifierUnavailable"));
            // The text is just the type name, so neither the host's code nor its message shows up
            // in it.
            EXPECT_EQ(error.text(), QStringLiteral("DeviceIdentifierUnavailable"));
        }
    }
    channel.unregister();
    EXPECT_THROW(settle(scheduler, adapter.deviceIdentifierHash()), DeviceIdentifierUnavailable);
    // Still 3, because the read after unregister never reached the fake channel.
    EXPECT_EQ(channel.callCount(method), 3);
}

TEST_F(MacosDeviceIdentifierAdapterTest, ConcurrentReadsShareOneCallAndSuccessIsCached) {
    // A held answer keeps the call open until takeHeld, so both reads below are certain to
    // overlap.
    channel.on(method, FakeAnswer::hold());
    auto first = adapter.deviceIdentifierHash();
    auto second = adapter.deviceIdentifierHash();
    scheduler.runUntilIdle();
    EXPECT_EQ(channel.callCount(method), 1);
    channel.takeHeld(method).success(lowerHex64);
    EXPECT_EQ(settle(scheduler, first), lowerHex64);
    EXPECT_EQ(settle(scheduler, second), lowerHex64);
    EXPECT_EQ(settle(scheduler, adapter.deviceIdentifierHash()), lowerHex64);
    EXPECT_EQ(channel.callCount(method), 1);
}

TEST_F(MacosDeviceIdentifierAdapterTest, AFailedReadIsSharedThenForgotten) {
    channel.onNext(method, FakeAnswer::hold());
    // The queued answer from onNext is used up first; this standing answer serves the calls after
    // it.
    channel.on(method, FakeAnswer::value(lowerHex64));
    auto first = adapter.deviceIdentifierHash();
    auto second = adapter.deviceIdentifierHash();
    scheduler.runUntilIdle();
    channel.takeHeld(method).error(QStringLiteral("device_identifier_unavailable"));
    // A caller that asks again as soon as its read failed already gets a new call.
    Future<QString> retried;
    // The retry is made inside the completion callback, the earliest moment a caller can learn of
    // the failure. If the adapter dropped its shared future only after telling its listeners, this
    // read would get the old failure back.
    first.onComplete([&](std::exception_ptr error, const QString*) {
        EXPECT_TRUE(error);
        retried = adapter.deviceIdentifierHash();
    });
    EXPECT_THROW(settle(scheduler, second), DeviceIdentifierUnavailable);
    // Shows that the callback has run by now; without it there would be no retry to settle.
    ASSERT_TRUE(retried.isValid());
    EXPECT_EQ(settle(scheduler, retried), lowerHex64);
    // One call shared by first and second, plus one for the retry.
    EXPECT_EQ(channel.callCount(method), 2);
    EXPECT_TRUE(uncaught.errors().empty());
}

TEST_F(MacosAppVersionAdapterTest, AcceptsOneToThirtyTwoVersionCharacters) {
    // Both ends of the range are covered, 1 and 32 characters accepted, 0 and 33 refused. The
    // refused texts with a blank, line break or non-ASCII letter are well under 32 characters, so
    // only their characters can rule them out.
    const AnswerCase cases[] = {
        {"version and build", "1.4.2+37", true},
        {"build with dots", "1.0.0+2024.10.3", true},
        {"every allowed kind", "Beta_2-rc.1+A9", true},
        {"32 characters", QString(32, QLatin1Char('9')), true},
        {"one character", "7", true},
        {"empty", "", false},
        {"33 characters", QString(33, QLatin1Char('9')), false},
        {"with a blank", "1.4.2 +37", false},
        {"leading blank", " 1.4.2+37", false},
        {"trailing line break", "1.4.2+37\n", false},
        {"non-ASCII letter", QStringLiteral("1.4.2+\u00e4"), false},
        {"null", ChannelValue(), false},
        {"a number", 1.5, false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // As above, a cached success would hide the later cases from the channel.
        MacosAppVersionAdapter fresh(registry);
        channel.on(method, FakeAnswer::value(entry.answer));
        if (entry.accepted) {
            EXPECT_EQ(settle(scheduler, fresh.appVersion()), entry.answer.asString());
        } else {
            EXPECT_THROW(settle(scheduler, fresh.appVersion()), AppVersionUnavailable);
        }
    }
}

TEST_F(MacosAppVersionAdapterTest, SharesCachesAndRetriesAfterFailure) {
    channel.onNext(method, FakeAnswer::error(QStringLiteral("app_version_unavailable")));
    // The delay of 10 virtual milliseconds keeps the call open while first and second are both
    // asked for.
    channel.on(method, FakeAnswer::after(Milliseconds(10), FakeAnswer::value("1.0.0+1")));
    EXPECT_THROW(settle(scheduler, adapter.appVersion()), AppVersionUnavailable);
    auto first = adapter.appVersion();
    auto second = adapter.appVersion();
    EXPECT_EQ(settle(scheduler, first), QStringLiteral("1.0.0+1"));
    EXPECT_EQ(settle(scheduler, second), QStringLiteral("1.0.0+1"));
    EXPECT_EQ(settle(scheduler, adapter.appVersion()), QStringLiteral("1.0.0+1"));
    // The failed call and the shared successful one; the third read came from the cache.
    EXPECT_EQ(channel.callCount(method), 2);

    // The fixture's adapter already holds a version and would return it without a host, so an
    // adapter that has read nothing is needed here.
    MacosAppVersionAdapter withoutHost(registry);
    channel.unregister();
    try {
        settle(scheduler, withoutHost.appVersion());
        ADD_FAILURE() << "expected a failure";
    } catch (const AppVersionUnavailable& error) {
        EXPECT_EQ(error.typeName(), QStringLiteral("AppVersionUnavailable"));
    }
}

}  // namespace
}  // namespace quorbel
