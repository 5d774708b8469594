/*
 * Exercises the macOS microphone and audio permission adapters against a fake host that answers
 * their platform channels, with all waiting done on a virtual scheduler. A test sets the host's
 * answer to a method, calls the adapter and settles the returned future; held answers let it look
 * at the state in between. Microphone levels take a second path, an event channel whose samples
 * the adapter folds into readings. Errors the host reports must surface as capability failures
 * with the code unchanged, whereas a missing host passes through as it is.
 */
#include "product/implementations/macos_audio_permissions_adapter.h"
#include "product/implementations/macos_microphone_adapter.h"
#include "product/implementations/macos_platform_failure.h"

#include "foundation/async/virtual_scheduler.h"
#include "tests/support/async_test_support.h"
#include "tests/support/fake_host.h"

#include <limits>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using test::FakeAnswer;
using test::settle;

// Both are ordinary doubles, so the adapter cannot turn them away by type and has to look at the
// value.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

template <class T>
ExternalCapabilityFailure capabilityFailureOf(VirtualScheduler& scheduler, const Future<T>& future) {
    return test::failureOf<ExternalCapabilityFailure>(scheduler, future);
}

TEST(MacosPlatformFailureTest, KeepsTheCodeAndThePlatformErrorAsCause) {
    // The details are filled in as well, so the comparison of the channel errors below covers more
    // than the code and the message.
    const PlatformException error(QStringLiteral("audio_input_busy"), QStringLiteral("busy"),
                                  ChannelMap{{QStringLiteral("attempt"), 1}});
    const ExternalCapabilityFailure failure = macosPlatformFailure(error);
    EXPECT_EQ(failure.code(), QStringLiteral("audio_input_busy"));
    EXPECT_TRUE(failure.hasCode(QStringLiteral("audio_input_busy")));
    ASSERT_NE(failure.cause(), nullptr);
    EXPECT_EQ(failure.cause()->toChannelError(), error.toChannelError());
    // The text shows the code only; the platform's message "busy" stays in the cause.
    EXPECT_EQ(failure.text(), QStringLiteral("ExternalCapabilityFailure(audio_input_busy)"));

    // Other errors pass unchanged.
    try {
        // An error that is not a PlatformException has no code to carry over, so it must come out
        // with its own type and fields.
        rethrowAsCapabilityFailure(std::make_exception_ptr(MissingPluginException(QStringLiteral("c"), QStringLiteral("m"))));
    } catch (const MissingPluginException& passed) {
        EXPECT_EQ(passed.channel(), QStringLiteral("c"));
    }
}

// The order of the members matters. The host sets up its channels on the registry before the
// adapter is built on it, and the two vectors exist before the subscription that fills them.
// Destruction runs the other way, so the subscription goes first.
class MacosMicrophoneAdapterTest : public ::testing::Test {
protected:
    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    ChannelRegistry registry;
    test::FakeHost host{registry};
    test::FakeMethodChannel& channel = host.methodChannel(QStringLiteral("quorbel/microphone"));
    test::FakeEventChannel& levels = host.eventChannel(QStringLiteral("quorbel/microphone/levels"));
    MacosMicrophoneAdapter adapter{registry};
    std::vector<MicrophoneReading> readings;
    std::vector<QString> errors;
    StreamSubscription subscription = adapter.readings().listen(
        [this](const MicrophoneReading& reading) { readings.push_back(reading); },
        [this](std::exception_ptr error) { errors.push_back(failureText(error)); });

    void SetUp() override {
        // Lasting answers that let start and stop succeed. A test replaces them with on(), or with
        // onNext() for a single call, after which these apply again.
        channel.on(QStringLiteral("start"), FakeAnswer::value());
        channel.on(QStringLiteral("stop"), FakeAnswer::value());
    }

    void send(ChannelValue event) {
        // Sending reports whether anyone was listening, so a sample that would go nowhere fails
        // here. Running the scheduler afterwards delivers the reading or the error before the test
        // looks for it.
        ASSERT_TRUE(levels.send(std::move(event)));
        scheduler.runUntilIdle();
    }

    // Takes channel values rather than doubles so that a test can also build samples with text,
    // null or a bool in them.
    static ChannelValue sample(ChannelValue level, ChannelValue peak) {
        return ChannelMap{{QStringLiteral("level"), std::move(level)}, {QStringLiteral("peak"), std::move(peak)}};
    }
};

TEST_F(MacosMicrophoneAdapterTest, ListensFirstThenStartsAndFoldsSamplesIntoReadings) {
    bool listeningAtStart = false;
    // The check runs inside the host's answer to start, the one moment that shows the order: the
    // adapter must already be listening, or samples sent right after the start would be lost.
    channel.on(QStringLiteral("start"), FakeAnswer::custom([&](const MethodCall& call, MethodResult result) {
                   listeningAtStart = levels.isListening();
                   EXPECT_TRUE(call.arguments.isNull());
                   result.success();
               }));
    settle(scheduler, adapter.start());
    EXPECT_TRUE(listeningAtStart);
    EXPECT_TRUE(adapter.isActive());
    EXPECT_TRUE(levels.listenArguments().at(0).isNull());

    send(sample(0.3, 0.9));
    ASSERT_EQ(readings.size(), 1u);
    // The levels start at zero and the newest sample goes in at the back.
    MicrophoneReading::Levels expected{};
    expected.back() = 0.3;
    EXPECT_EQ(readings[0].levels(), expected);
    EXPECT_EQ(readings[0].peak(), 0.9);

    // Integers are numbers too; values are clamped; the peak is the largest seen.
    send(sample(1, 0));
    // The level 1.7 becomes 1.0 and the peak -0.2 is no error. The final peak of 1.0 cannot come
    // from the peak fields, whose largest is 0.9, so the level counts towards the peak too.
    send(sample(1.7, -0.2));
    ASSERT_EQ(readings.size(), 3u);
    // Two samples later the first level has moved from the back to index 17, so a reading holds 20
    // levels with the newest at 19.
    EXPECT_EQ(readings[2].levels()[17], 0.3);
    EXPECT_EQ(readings[2].levels()[18], 1.0);
    EXPECT_EQ(readings[2].levels()[19], 1.0);
    EXPECT_EQ(readings[2].peak(), 1.0);
    EXPECT_EQ(adapter.lastReading(), readings[2]);
    EXPECT_TRUE(errors.empty());
}

TEST_F(MacosMicrophoneAdapterTest, MalformedSamplesPutFormatErrorsOnTheStreamAndKeepTheReading) {
    settle(scheduler, adapter.start());
    send(sample(0.5, 0.5));
    struct Case {
        const char* name;
        ChannelValue event;
        const char* error;
    };
    // A bool or a numeric text does not pass as a number. Infinite values are refused rather than
    // clamped, unlike finite ones out of range. When both values are bad, only the level is
    // reported, because it is checked first.
    const Case cases[] = {
        {"a list", ChannelList{0.5, 0.5}, "Native audio event must be a map."},
        {"a number", 0.5, "Native audio event must be a map."},
        {"null", ChannelValue(), "Native audio event must be a map."},
        {"level NaN", sample(nan, 0.5), "Native audio value level must be finite."},
        {"level infinite", sample(infinity, 0.5), "Native audio value level must be finite."},
        {"level text", sample("0.5", 0.5), "Native audio value level must be finite."},
        {"level missing", ChannelMap{{QStringLiteral("peak"), 0.5}}, "Native audio value level must be finite."},
        {"level null", sample(ChannelValue(), 0.5), "Native audio value level must be finite."},
        {"level bool", sample(true, 0.5), "Native audio value level must be finite."},
        {"both bad: level first", sample(nan, nan), "Native audio value level must be finite."},
        {"peak minus infinity", sample(0.5, -infinity), "Native audio value peak must be finite."},
        {"peak missing", ChannelMap{{QStringLiteral("level"), 0.5}}, "Native audio value peak must be finite."},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Cleared for each row, so the count below shows that one bad event gives exactly one
        // error.
        errors.clear();
        send(entry.event);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], QStringLiteral("FormatException: ") + QString::fromLatin1(entry.error));
    }
    // Still only the reading from before the loop: a malformed sample produces an error and no
    // reading.
    EXPECT_EQ(readings.size(), 1u);
    // The next good sample builds on the last good reading.
    send(sample(0.25, 0.0));
    ASSERT_EQ(readings.size(), 2u);
    // The 0.5 sits right next to the new 0.25, so the twelve bad events between them shifted
    // nothing. The peak of 0.5 has survived as well.
    EXPECT_EQ(readings[1].levels()[18], 0.5);
    EXPECT_EQ(readings[1].levels()[19], 0.25);
    EXPECT_EQ(readings[1].peak(), 0.5);
}

TEST_F(MacosMicrophoneAdapterTest, ActiveBeforeTheFirstWaitSoASecondStartFailsAtOnce) {
    // The host's answer is held back, which keeps the first start pending while the second is
    // made.
    channel.on(QStringLiteral("start"), FakeAnswer::hold());
    auto first = adapter.start();
    // Checked without running the scheduler: the adapter has to mark itself active inside start(),
    // or a second call could slip in before the host answers.
    EXPECT_TRUE(adapter.isActive());
    auto second = adapter.start();
    EXPECT_EQ(test::failureOf<StateError>(scheduler, second).message(), QStringLiteral("Microphone is already active."));
    // The second start was refused inside the adapter and never reached the host.
    EXPECT_EQ(channel.callCount(QStringLiteral("start")), 1);
    channel.takeHeld(QStringLiteral("start")).success();
    settle(scheduler, first);
    EXPECT_TRUE(adapter.isActive());
}

TEST_F(MacosMicrophoneAdapterTest, AHostErrorOnStartLeavesTheAdapterInactiveAndNotListening) {
    for (const char* code : {"microphone_already_active", "microphone_permission_required",
                             "microphone_device_unavailable", "audio_input_busy",
                             "microphone_native_error.invalid_audio_format.0", "microphone_native_error.QAudio.1"}) {
        SCOPED_TRACE(code);
        // The error applies to one call only, so each row fails once and the start after the loop
        // succeeds with the fixture's lasting answer.
        channel.onNext(QStringLiteral("start"), FakeAnswer::error(QString::fromLatin1(code)));
        const auto failure = capabilityFailureOf(scheduler, adapter.start());
        // Codes pass through letter for letter, including the dotted ones that carry native
        // details.
        EXPECT_EQ(failure.code(), QString::fromLatin1(code));
        ASSERT_NE(failure.cause(), nullptr);
        EXPECT_EQ(failure.cause()->code(), QString::fromLatin1(code));
        EXPECT_FALSE(adapter.isActive());
        // Listening begins before the host is asked to start, so a failed start has to undo it.
        EXPECT_FALSE(levels.isListening());
    }
    // A failed start can be retried.
    settle(scheduler, adapter.start());
    EXPECT_TRUE(adapter.isActive());
    EXPECT_TRUE(levels.isListening());
}

TEST_F(MacosMicrophoneAdapterTest, WithoutAHostTheStartFailsUnchanged) {
    // Only the method channel loses its host. The level channel is still there, so the last check
    // can show that the adapter stopped listening to it.
    channel.unregister();
    EXPECT_THROW(settle(scheduler, adapter.start()), MissingPluginException);
    EXPECT_FALSE(adapter.isActive());
    EXPECT_FALSE(levels.isListening());
}

TEST_F(MacosMicrophoneAdapterTest, StopSendsOnlyWhenActiveAndAlwaysStopsListening) {
    // Stopping an idle adapter completes normally without a call to the host.
    settle(scheduler, adapter.stop());
    EXPECT_EQ(channel.callCount(QStringLiteral("stop")), 0);

    settle(scheduler, adapter.start());
    settle(scheduler, adapter.stop());
    EXPECT_EQ(channel.callCount(QStringLiteral("stop")), 1);
    EXPECT_TRUE(channel.callsTo(QStringLiteral("stop"))[0].arguments.isNull());
    EXPECT_FALSE(adapter.isActive());
    EXPECT_FALSE(levels.isListening());

    settle(scheduler, adapter.start());
    channel.onNext(QStringLiteral("stop"), FakeAnswer::error(QStringLiteral("microphone_stop_failed")));
    // The host's failure reaches the caller, but the adapter still ends up inactive and no longer
    // listening, so a new start is possible.
    EXPECT_EQ(capabilityFailureOf(scheduler, adapter.stop()).code(), QStringLiteral("microphone_stop_failed"));
    EXPECT_FALSE(adapter.isActive());
    EXPECT_FALSE(levels.isListening());
}

TEST_F(MacosMicrophoneAdapterTest, SamplesArriveOnlyWhileActiveAndEachRunStartsFromSilence) {
    settle(scheduler, adapter.start());
    send(sample(0.9, 0.9));
    // The stop is on its way: samples still count until it is answered.
    channel.on(QStringLiteral("stop"), FakeAnswer::hold());
    auto stopping = adapter.stop();
    scheduler.runUntilIdle();
    send(sample(0.1, 0.1));
    EXPECT_EQ(readings.size(), 2u);
    channel.takeHeld(QStringLiteral("stop")).success();
    settle(scheduler, stopping);
    // Sent directly, not through the fixture's send(), which requires a listener. False is the
    // expected result here, as the adapter has stopped listening.
    EXPECT_FALSE(levels.send(sample(0.2, 0.2)));

    channel.on(QStringLiteral("stop"), FakeAnswer::value());
    settle(scheduler, adapter.start());
    // The new run has forgotten the peak of 0.9 from the first one; otherwise the peak checked
    // below would stay at 0.9 instead of 0.2.
    EXPECT_EQ(adapter.lastReading(), MicrophoneReading::silent());
    send(sample(0.2, 0.2));
    ASSERT_EQ(readings.size(), 3u);
    EXPECT_EQ(readings[2].peak(), 0.2);
}

TEST_F(MacosMicrophoneAdapterTest, ErrorsOfTheLevelStreamReachTheReadings) {
    settle(scheduler, adapter.start());
    ASSERT_TRUE(levels.sendError(QStringLiteral("levels_failed"), QStringLiteral("no levels")));
    scheduler.runUntilIdle();
    ASSERT_EQ(errors.size(), 1u);
    // Errors on the level stream are passed on as platform exceptions, not turned into capability
    // failures as errors of method calls are. The last field is the empty details.
    EXPECT_EQ(errors[0], QStringLiteral("PlatformException(levels_failed, no levels, null)"));
    // An error on the stream does not end the run; only a stop does.
    EXPECT_TRUE(adapter.isActive());
}

TEST_F(MacosMicrophoneAdapterTest, AnAdapterDestroyedWhileStartingStopsListening) {
    auto temporary = std::make_unique<MacosMicrophoneAdapter>(registry);
    auto starting = temporary->start();
    // Lets the adapter get as far as listening without settling its start, so that it can be
    // destroyed halfway.
    scheduler.flushMicrotasks();
    EXPECT_TRUE(levels.isListening());
    temporary.reset();
    // The pending start must still complete after its adapter is gone, so its continuation must
    // not rely on the destroyed object. The listening it had begun has to end too.
    settle(scheduler, starting);
    EXPECT_FALSE(levels.isListening());
    EXPECT_TRUE(uncaught.errors().empty());
}

// Unlike the microphone fixture this one sets no default answers, so each test states the host's
// answer to every method it calls.
class MacosAudioPermissionsAdapterTest : public ::testing::Test {
protected:
    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    ChannelRegistry registry;
    test::FakeHost host{registry};
    test::FakeMethodChannel& channel = host.methodChannel(QStringLiteral("quorbel/audio_permissions"));
    MacosAudioPermissionsAdapter adapter{registry};
};

TEST_F(MacosAudioPermissionsAdapterTest, StatusesAreTheFourNamesAndNothingElse) {
    struct Case {
        const char* name;
        ChannelValue answer;
        std::optional<AudioPermissionStatus> status;
    };
    // The names are compared exactly, so a capital or a leading space makes them unknown. The rows
    // without a status expect a failure.
    const Case cases[] = {
        {"notDetermined", "notDetermined", AudioPermissionStatus::notDetermined},
        {"authorized", "authorized", AudioPermissionStatus::authorized},
        {"denied", "denied", AudioPermissionStatus::denied},
        {"restricted", "restricted", AudioPermissionStatus::restricted},
        {"empty text", "", std::nullopt},
        {"another case", "Authorized", std::nullopt},
        {"padded", " denied", std::nullopt},
        {"null", ChannelValue(), std::nullopt},
        {"the platform number", 3, std::nullopt},
        {"a bool", true, std::nullopt},
        {"a list", ChannelList{"authorized"}, std::nullopt},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        channel.on(QStringLiteral("microphonePermissionStatus"), FakeAnswer::value(entry.answer));
        channel.on(QStringLiteral("speechRecognitionPermissionStatus"), FakeAnswer::value(entry.answer));
        // Both methods have the same signature, so one table can run through pointers to them;
        // each asks its own channel method, and both got the same answer above.
        for (auto read : {&MacosAudioPermissionsAdapter::microphoneStatus,
                          &MacosAudioPermissionsAdapter::speechRecognitionStatus}) {
            if (entry.status) {
                EXPECT_EQ(settle(scheduler, (adapter.*read)()), *entry.status);
            } else {
                const auto failure = capabilityFailureOf(scheduler, (adapter.*read)());
                EXPECT_EQ(failure.code(), QStringLiteral("audio_permission_status_missing"));
                // The host did answer, only not usefully, so there is no platform error to name as
                // the cause.
                EXPECT_EQ(failure.cause(), nullptr);
            }
        }
    }
    for (const auto& call : channel.calls()) {
        EXPECT_TRUE(call.arguments.isNull());
    }
    EXPECT_EQ(audioPermissionStatusName(AudioPermissionStatus::notDetermined), QStringLiteral("notDetermined"));
}

TEST_F(MacosAudioPermissionsAdapterTest, EnsureAnswersTheBoolOrFailsAsMissing) {
    struct Case {
        const char* name;
        ChannelValue answer;
        std::optional<bool> result;
    };
    // Only a real bool is accepted: the text "true" and the number 1 are not converted.
    const Case cases[] = {
        {"true", true, true},   {"false", false, false},        {"null", ChannelValue(), std::nullopt},
        {"text", "true", std::nullopt}, {"a number", 1, std::nullopt},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        channel.on(QStringLiteral("ensureMicrophoneAuthorized"), FakeAnswer::value(entry.answer));
        channel.on(QStringLiteral("ensureSpeechRecognitionAuthorized"), FakeAnswer::value(entry.answer));
        for (auto ensure : {&MacosAudioPermissionsAdapter::ensureMicrophoneAuthorized,
                            &MacosAudioPermissionsAdapter::ensureSpeechRecognitionAuthorized}) {
            // Asks whether the row has a result, not whether that result is true. A host answer of
            // false is a valid outcome and is compared in the first branch.
            if (entry.result) {
                EXPECT_EQ(settle(scheduler, (adapter.*ensure)()), *entry.result);
            } else {
                const auto failure = capabilityFailureOf(scheduler, (adapter.*ensure)());
                EXPECT_EQ(failure.code(), QStringLiteral("audio_permission_result_missing"));
                EXPECT_EQ(failure.cause(), nullptr);
            }
        }
    }
}

TEST_F(MacosAudioPermissionsAdapterTest, SettingsAndRestartCompleteWhenTheHostAnswers) {
    using Operation = Future<void> (MacosAudioPermissionsAdapter::*)();
    const std::pair<const char*, Operation> operations[] = {
        {"openMicrophoneSettings", &MacosAudioPermissionsAdapter::openMicrophoneSettings},
        {"openSpeechRecognitionSettings", &MacosAudioPermissionsAdapter::openSpeechRecognitionSettings},
        {"openDictationSettings", &MacosAudioPermissionsAdapter::openDictationSettings},
        {"openSoundInputSettings", &MacosAudioPermissionsAdapter::openSoundInputSettings},
        {"restartApplication", &MacosAudioPermissionsAdapter::restartApplication},
    };
    for (const auto& [method, operation] : operations) {
        SCOPED_TRACE(method);
        const QString name = QString::fromLatin1(method);
        // With the answer held, the check for an incomplete future shows that the operation waits
        // for the host instead of completing once the call is sent.
        channel.on(name, FakeAnswer::hold());
        auto pending = (adapter.*operation)();
        scheduler.runUntilIdle();
        EXPECT_FALSE(pending.isCompleted());
        // The host sends a value along, but these operations return nothing, so it has no effect
        // on the outcome.
        channel.takeHeld(name).success(true);
        settle(scheduler, pending);
        EXPECT_TRUE(channel.callsTo(name).back().arguments.isNull());

        // The restart has its own error code; the four settings methods share one.
        const QString code = name == QLatin1String("restartApplication")
                                 ? QStringLiteral("application_restart_unavailable")
                                 : QStringLiteral("audio_permission_settings_unavailable");
        channel.on(name, FakeAnswer::error(code, QStringLiteral("why")));
        const auto failure = capabilityFailureOf(scheduler, (adapter.*operation)());
        EXPECT_EQ(failure.code(), code);
        ASSERT_NE(failure.cause(), nullptr);
        EXPECT_EQ(failure.cause()->optionalMessage(), QStringLiteral("why"));
    }
    // Without a host, operations and status reads alike fail with the plain
    // MissingPluginException, not with a capability failure.
    channel.unregister();
    EXPECT_THROW(settle(scheduler, adapter.restartApplication()), MissingPluginException);
    EXPECT_THROW(settle(scheduler, adapter.microphoneStatus()), MissingPluginException);
}

// The host lists the settings methods that open a pane; the screens offer only those buttons.
TEST_F(MacosAudioPermissionsAdapterTest, SettingsAvailabilityIsWhatTheHostLists) {
    struct Case {
        const char* name;
        FakeAnswer answer;
        std::optional<AudioSettingsAvailability> available;
    };
    // Three kinds of odd answer are kept apart. A host that does not know the method counts as
    // opening every pane, an answer that is not a list is a failure, and inside a list unknown
    // names and values that are not text are skipped.
    const Case cases[] = {
        {"nothing opens", FakeAnswer::value(ChannelList{}), AudioSettingsAvailability{}},
        {"the sound input and the microphone",
         FakeAnswer::value(ChannelList{"openMicrophoneSettings", "openSoundInputSettings"}),
         AudioSettingsAvailability{.microphone = true, .soundInput = true}},
        {"every pane, unknown names and other values skipped",
         FakeAnswer::value(ChannelList{"openDictationSettings", "openVoiceSettings", 3, "openSpeechRecognitionSettings",
                                       "openMicrophoneSettings", "openSoundInputSettings"}),
         AudioSettingsAvailability::all()},
        {"a host without the question opens every pane", FakeAnswer::notImplemented(), AudioSettingsAvailability::all()},
        {"not a list", FakeAnswer::value("openSoundInputSettings"), std::nullopt},
        {"null", FakeAnswer::value(ChannelValue()), std::nullopt},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        channel.on(QStringLiteral("availableSettings"), entry.answer);
        // An empty list is a valid answer with nothing available, so the branch asks whether the
        // row has a value, not whether any pane is in it.
        if (entry.available) {
            EXPECT_TRUE(settle(scheduler, adapter.settingsAvailability()) == *entry.available);
        } else {
            EXPECT_EQ(capabilityFailureOf(scheduler, adapter.settingsAvailability()).code(),
                      QStringLiteral("audio_permission_result_missing"));
        }
        EXPECT_TRUE(channel.callsTo(QStringLiteral("availableSettings")).back().arguments.isNull());
    }
    // A host that knows the method but fails is not treated like one that lacks it: the error
    // keeps its code and no pane is assumed.
    channel.on(QStringLiteral("availableSettings"), FakeAnswer::error(QStringLiteral("boom")));
    EXPECT_EQ(capabilityFailureOf(scheduler, adapter.settingsAvailability()).code(), QStringLiteral("boom"));
    EXPECT_TRUE(uncaught.errors().empty());
}

}  // namespace
}  // namespace quorbel
