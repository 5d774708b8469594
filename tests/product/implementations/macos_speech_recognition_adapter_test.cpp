/*
 * Checks the adapter that runs one speech recognition at a time over two channels: a method
 * channel for start, stop and cancel, and an event channel for updates. A start first listens for
 * updates and then calls the host; a stop, a cancel or a failed start ends that listening and
 * makes the adapter inactive. Updates are checked and turned into snapshots, while malformed ones
 * become stream errors without ending the recognition. The answer to stop is checked in a similar
 * way and combined with the last snapshot into the result. The tests play the host by scripting
 * answers and sending events.
 */
#include "product/implementations/macos_speech_recognition_adapter.h"

#include "foundation/async/virtual_scheduler.h"
#include "tests/support/async_test_support.h"
#include "tests/support/fake_host.h"

#include <limits>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using test::FakeAnswer;
using test::settle;

// Takes channel values rather than typed numbers and text, so a test can put a wrong type in any
// one field and leave the others valid.
ChannelMap update(ChannelValue transcript, ChannelValue elapsed, ChannelValue level, ChannelValue peak) {
    return ChannelMap{{QStringLiteral("transcript"), std::move(transcript)},
                      {QStringLiteral("elapsedMilliseconds"), std::move(elapsed)},
                      {QStringLiteral("level"), std::move(level)},
                      {QStringLiteral("peak"), std::move(peak)}};
}

// One entry of the retryAttempts list; either part may be given a wrong type or null on purpose.
ChannelMap attempt(ChannelValue number, ChannelValue code) {
    return ChannelMap{{QStringLiteral("attempt"), std::move(number)}, {QStringLiteral("code"), std::move(code)}};
}

class MacosSpeechRecognitionAdapterTest : public ::testing::Test {
protected:
    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    ChannelRegistry registry;
    test::FakeHost host{registry};
    test::FakeMethodChannel& channel = host.methodChannel(QStringLiteral("quorbel/speech_recognition"));
    test::FakeEventChannel& updates = host.eventChannel(QStringLiteral("quorbel/speech_recognition/updates"));
    MacosSpeechRecognitionAdapter adapter{registry};
    std::vector<SpeechRecognitionSnapshot> snapshots;
    std::vector<QString> errors;
    // Declared last because its callbacks write to snapshots and errors through this: both vectors
    // exist before it is made and outlive it on destruction. It stays subscribed across several
    // recognitions in one test.
    StreamSubscription subscription = adapter.snapshots().listen(
        [this](const SpeechRecognitionSnapshot& snapshot) { snapshots.push_back(snapshot); },
        [this](std::exception_ptr error) { errors.push_back(failureText(error)); });

    // Start and cancel succeed unless a test queues or sets something else. Stop has no standing
    // answer, so tests that stop go through stopWith.
    void SetUp() override {
        channel.on(QStringLiteral("start"), FakeAnswer::value());
        channel.on(QStringLiteral("cancel"), FakeAnswer::value());
    }

    void start() { settle(scheduler, adapter.start(EnglishDialect::us)); }
    void send(ChannelValue event) {
        // Sending returns false when nobody listens on the event channel, so this helper needs a
        // started recognition. The assertion leaves only the helper, not the test that called it.
        ASSERT_TRUE(updates.send(std::move(event)));
        scheduler.runUntilIdle();
    }
    // Answers the next stop with `answer` and returns the stop's outcome.
    Future<SpeechRecognitionResult> stopWith(FakeAnswer answer) {
        channel.onNext(QStringLiteral("stop"), std::move(answer));
        auto future = adapter.stop();
        // Called before the scheduler runs, since a failing stop completes in the next line,
        // before the test has had a chance to look at its error.
        future.ignore();
        scheduler.runUntilIdle();
        return future;
    }
};

TEST_F(MacosSpeechRecognitionAdapterTest, ListensFirstThenStartsWithTheDialectsName) {
    bool listeningAtStart = false;
    // Replaces the answer from SetUp and records the listening state at the very moment the host
    // receives start. Listening any later could lose updates that the host sends right after
    // starting.
    channel.on(QStringLiteral("start"), FakeAnswer::custom([&](const MethodCall&, MethodResult result) {
                   listeningAtStart = updates.isListening();
                   result.success();
               }));
    settle(scheduler, adapter.start(EnglishDialect::uk));
    EXPECT_TRUE(listeningAtStart);
    EXPECT_EQ(channel.callsTo(QStringLiteral("start")).at(0).arguments,
              ChannelValue(ChannelMap{{QStringLiteral("dialect"), "uk"}}));
    EXPECT_TRUE(adapter.isActive());
    EXPECT_EQ(test::failureOf<StateError>(scheduler, adapter.start(EnglishDialect::us)).message(),
              QStringLiteral("Speech recognition is already active."));
    // The second start was refused by the adapter itself and did not reach the host.
    EXPECT_EQ(channel.callCount(QStringLiteral("start")), 1);
}

TEST_F(MacosSpeechRecognitionAdapterTest, AFailedStartLeavesNoListenAndTheNextStartIsAccepted) {
    // Queued for one call only, so the start further down gets the success from SetUp.
    channel.onNext(QStringLiteral("start"), FakeAnswer::error(QStringLiteral("audio_input_busy")));
    const auto failure = test::failureOf<ExternalCapabilityFailure>(scheduler, adapter.start(EnglishDialect::us));
    EXPECT_EQ(failure.code(), QStringLiteral("audio_input_busy"));
    // The channel error that led to the failure stays attached to it.
    ASSERT_NE(failure.cause(), nullptr);
    EXPECT_FALSE(adapter.isActive());
    // Listening began before the host refused, so the adapter has to undo it.
    EXPECT_FALSE(updates.isListening());
    start();
    EXPECT_TRUE(updates.isListening());
}

TEST_F(MacosSpeechRecognitionAdapterTest, UpdatesBecomeCheckedSnapshots) {
    start();
    // Each field is adjusted: the transcript is trimmed, 1499.6 ms is rounded to 1500, and the
    // level 1.7 is limited to 1.0. The peak was sent as 0.4 but comes out as 1.0, since a peak may
    // not lie below the level it came with.
    send(update("  hello ", 1499.6, 1.7, 0.4));
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].transcript, QStringLiteral("hello"));
    EXPECT_EQ(snapshots[0].elapsed.count(), 1500);
    EXPECT_EQ(snapshots[0].reading.levels().back(), 1.0);
    EXPECT_EQ(snapshots[0].reading.peak(), 1.0);

    struct Case {
        const char* name;
        ChannelValue event;
        QString error;
    };
    // Values are not converted between types: the number 1 is no transcript and the text "0.5" is
    // no level. The map holding only an elapsed time also lacks level and peak, yet the error
    // names the transcript, which is checked first.
    const Case cases[] = {
        {"not a map", ChannelValue("hello"), "FormatException: Native speech event must be a map."},
        {"transcript not text", update(1, 0, 0.1, 0.1), "FormatException: Native speech value transcript must be text."},
        {"no transcript", ChannelMap{{QStringLiteral("elapsedMilliseconds"), 0}},
         "FormatException: Native speech value transcript must be text."},
        {"negative elapsed time", update("a", -1, 0.1, 0.1),
         "FormatException: Native elapsedMilliseconds must be finite and non-negative."},
        {"infinite elapsed time", update("a", std::numeric_limits<double>::infinity(), 0.1, 0.1),
         "FormatException: Native elapsedMilliseconds must be finite and non-negative."},
        {"level as text", update("a", 0, "0.5", 0.1), "FormatException: Native speech value level must be finite."},
        {"peak not a number", update("a", 0, 0.1, std::numeric_limits<double>::quiet_NaN()),
         "FormatException: Native speech value peak must be finite."},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Cleared for each case so that exactly one error per malformed event can be counted.
        errors.clear();
        send(entry.event);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], entry.error);
        EXPECT_EQ(adapter.lastSnapshot(), snapshots[0]) << "the last snapshot stays";
    }
    EXPECT_TRUE(adapter.isActive());
    send(update("hello there", 2000, 0.25, 0.25));
    ASSERT_EQ(snapshots.size(), 2u);
    // The newest level is at the back, and the 1.0 of the first update is still in the list, now
    // at an earlier index.
    EXPECT_EQ(snapshots[1].reading.levels().back(), 0.25);
    EXPECT_EQ(snapshots[1].reading.levels()[18], 1.0);
}

TEST_F(MacosSpeechRecognitionAdapterTest, UpdatesOutsideARecognitionAreDropped) {
    start();
    settle(scheduler, adapter.cancel());
    EXPECT_FALSE(updates.isListening());
    // False means that the event found no listener, so it never got as far as the adapter's
    // checks.
    EXPECT_FALSE(updates.send(update("late", 0, 0.1, 0.1)));
    EXPECT_TRUE(snapshots.empty());
    // A new recognition starts from the empty snapshot.
    start();
    EXPECT_EQ(adapter.lastSnapshot(), SpeechRecognitionSnapshot::empty());
}

TEST_F(MacosSpeechRecognitionAdapterTest, StopReadsTheResultAndKeepsTheLargerPeak) {
    start();
    send(update("so far", 500, 0.6, 0.6));
    // The peak of 0.2 is lower than the 0.6 already seen, and two of the five retry entries are
    // well formed: 2.0 is not an integer, the third has a null code, and "odd" is not a map. Bad
    // entries are skipped without failing the stop.
    const auto stop = stopWith(FakeAnswer::value(ChannelMap{
        {QStringLiteral("transcript"), " the final words \n"},
        {QStringLiteral("elapsedMilliseconds"), 2400},
        {QStringLiteral("peak"), 0.2},
        {QStringLiteral("retryAttempts"),
         ChannelList{attempt(1, "speech_native_error.kAFAssistantErrorDomain.1101"), attempt(2.0, "x"),
                     attempt(3, ChannelValue()), ChannelValue("odd"),
                     attempt(2, "speech_native_error.kAFAssistantErrorDomain.1107")}}}));
    const SpeechRecognitionResult result = settle(scheduler, stop);
    EXPECT_EQ(result.transcript, QStringLiteral("the final words"));
    // The larger of 0.6 from the update and 0.2 from the stop answer.
    EXPECT_EQ(result.reading.peak(), 0.6);
    // The stop answer carries no levels, so they are taken from the last snapshot.
    EXPECT_EQ(result.reading.levels(), adapter.lastSnapshot().reading.levels());
    EXPECT_EQ(result.retriedAttempts,
              (std::vector<SpeechRecognitionAttemptRecord>{{1, "speech_native_error.kAFAssistantErrorDomain.1101"},
                                                           {2, "speech_native_error.kAFAssistantErrorDomain.1107"}}));
    EXPECT_FALSE(adapter.isActive());
    EXPECT_FALSE(updates.isListening());
    // The first stop ended the recognition, so another one is refused.
    EXPECT_EQ(test::failureOf<StateError>(scheduler, adapter.stop()).message(),
              QStringLiteral("Speech recognition is not active."));

    // retryAttempts missing or not a list: none.
    for (const ChannelValue& retries : {ChannelValue(), ChannelValue("many")}) {
        start();
        ChannelMap answer{{QStringLiteral("transcript"), "x"},
                          {QStringLiteral("elapsedMilliseconds"), 1},
                          {QStringLiteral("peak"), 0.9}};
        // A null stands for leaving the key out altogether; "many" is sent as it is, a value of
        // the wrong type.
        if (!retries.isNull()) {
            answer.insert(QStringLiteral("retryAttempts"), retries);
        }
        const SpeechRecognitionResult plain = settle(scheduler, stopWith(FakeAnswer::value(answer)));
        EXPECT_TRUE(plain.retriedAttempts.empty());
        // No update was sent in this recognition, so the peak comes from the stop answer.
        EXPECT_EQ(plain.reading.peak(), 0.9);
    }
}

TEST_F(MacosSpeechRecognitionAdapterTest, StopFailuresAndMalformedAnswersLeaveTheAdapterInactive) {
    struct Case {
        const char* name;
        FakeAnswer answer;
        QString expected;
    };
    // The cases follow the order of the checks, transcript, elapsed time, peak: the negative time
    // has no peak either, but the time is reported. A null answer fails like a map without a
    // transcript. In the last case the attempt is the text "4" instead of a number, so the failure
    // stays a plain ExternalCapabilityFailure.
    const Case cases[] = {
        {"no transcript", FakeAnswer::value(ChannelMap{{QStringLiteral("elapsedMilliseconds"), 1}}),
         "FormatException: Native speech value transcript must be text."},
        {"no answer at all", FakeAnswer::value(), "FormatException: Native speech value transcript must be text."},
        {"a negative elapsed time",
         FakeAnswer::value(ChannelMap{{QStringLiteral("transcript"), "a"}, {QStringLiteral("elapsedMilliseconds"), -5}}),
         "FormatException: Native elapsedMilliseconds must be finite and non-negative."},
        {"no peak",
         FakeAnswer::value(ChannelMap{{QStringLiteral("transcript"), "a"}, {QStringLiteral("elapsedMilliseconds"), 5}}),
         "FormatException: Native speech value peak must be finite."},
        {"cancelled", FakeAnswer::error(QStringLiteral("speech_recognition_cancelled")),
         "ExternalCapabilityFailure(speech_recognition_cancelled)"},
        {"an attempt that is text",
         FakeAnswer::error(QStringLiteral("speech_native_error.kAFAssistantErrorDomain.1110"), std::nullopt,
                           ChannelMap{{QStringLiteral("attempt"), "4"}}),
         "ExternalCapabilityFailure(speech_native_error.kAFAssistantErrorDomain.1110)"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // This start succeeds only if the case before it left the adapter inactive.
        start();
        const auto stop = stopWith(entry.answer);
        // Fatal on failure, because the next check reads the error of a completed future.
        ASSERT_TRUE(stop.isCompleted());
        EXPECT_EQ(failureText(stop.error()), entry.expected);
        EXPECT_FALSE(adapter.isActive());
        EXPECT_FALSE(updates.isListening());
    }
}

TEST_F(MacosSpeechRecognitionAdapterTest, AStopErrorNamingTheFinalAttemptIsAnAttemptFailure) {
    start();
    // Unlike the text "4" in the test above, the integer 4 in the error details selects the more
    // specific failure type. The three earlier attempts come from retryAttempts in the same
    // details, and the final one is not repeated among them.
    const auto stop = stopWith(FakeAnswer::error(
        QStringLiteral("speech_native_error.kAFAssistantErrorDomain.203"), std::nullopt,
        ChannelMap{{QStringLiteral("attempt"), 4},
                   {QStringLiteral("retryAttempts"), ChannelList{attempt(1, "C1"), attempt(2, "C2"), attempt(3, "C3")}}}));
    const auto failure = test::failureOf<SpeechRecognitionAttemptFailure>(scheduler, stop);
    EXPECT_EQ(failure.code(), QStringLiteral("speech_native_error.kAFAssistantErrorDomain.203"));
    EXPECT_EQ(failure.attempt(), 4);
    EXPECT_EQ(failure.retriedAttempts(),
              (std::vector<SpeechRecognitionAttemptRecord>{{1, "C1"}, {2, "C2"}, {3, "C3"}}));
    ASSERT_NE(failure.cause(), nullptr);
    EXPECT_EQ(failure.typeName(), QStringLiteral("SpeechRecognitionAttemptFailure"));
}

TEST_F(MacosSpeechRecognitionAdapterTest, CancelSendsOnlyWhileActive) {
    // With nothing active, cancel completes normally and makes no call.
    settle(scheduler, adapter.cancel());
    EXPECT_EQ(channel.callCount(QStringLiteral("cancel")), 0);
    start();
    // The host's error is passed on to the caller, but the recognition counts as ended all the
    // same; otherwise the start below would be refused.
    channel.onNext(QStringLiteral("cancel"), FakeAnswer::error(QStringLiteral("odd_failure")));
    EXPECT_EQ(test::failureOf<ExternalCapabilityFailure>(scheduler, adapter.cancel()).code(),
              QStringLiteral("odd_failure"));
    EXPECT_FALSE(adapter.isActive());
    EXPECT_FALSE(updates.isListening());
    start();
    settle(scheduler, adapter.cancel());
    // The failed cancel and the successful one; the cancel made while idle is not among them.
    EXPECT_EQ(channel.callCount(QStringLiteral("cancel")), 2);
}

}  // namespace
}  // namespace quorbel
