/*
 * Checks the time limits that BoundedSpeechRecognition puts around another recognizer's start,
 * stop and cancel. The fixture wraps a scripted recognizer, which answers only when a test
 * completes its promise, and a store that keeps the diagnostics handed to it. Tests move the
 * virtual scheduler to one millisecond before a limit and then exactly onto it. A call that runs
 * out of time leaves one diagnostic, and a timed-out start or stop also sends a cancel to the
 * wrapped recognizer, which the tests count.
 */
#include "product/services/speech_input/bounded_speech_recognition.h"

#include "foundation/async/virtual_scheduler.h"
#include "tests/product/services/speech_input/speech_input_test_doubles.h"
#include "tests/support/async_test_support.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using namespace std::chrono_literals;
using Kind = SpeechRecognitionFailureKind;

class BoundedSpeechRecognitionTest : public ::testing::Test {
protected:
    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    std::shared_ptr<test::ScriptedSpeechRecognition> native = std::make_shared<test::ScriptedSpeechRecognition>();
    std::shared_ptr<test::RecordingSpeechFailureStore> store = std::make_shared<test::RecordingSpeechFailureStore>();
    std::shared_ptr<BoundedSpeechRecognition> recognition = BoundedSpeechRecognition::create(native, store);

    // Ignoring the future up front keeps a later time-out from counting as an uncaught error while
    // the test has not looked at it yet. Advancing by 0 runs the work that is already due without
    // using up any of the limit under test.
    template <class T>
    Future<T> keep(Future<T> future) {
        future.ignore();
        scheduler.advance(0);
        return future;
    }
    // Starts and lets the native start succeed at once.
    void started() {
        // Only zero-length advances happen here, so a recording begins at the current virtual time
        // and a later advance(500) gives a recording of exactly 500 ms. ASSERT_TRUE returns from
        // this helper alone, not from the test that called it.
        auto start = keep(recognition->start(EnglishDialect::us));
        native->starts.back()->complete();
        scheduler.advance(0);
        ASSERT_TRUE(start.isCompleted() && !start.error());
    }

    // Builds the whole expected record so that tests can compare it with one equality. The attempt
    // stays unset, because a time-out belongs to no numbered attempt.
    static SpeechRecognitionFailureDiagnostic timeoutLine(const char* stage, const char* label, int waitedMs) {
        SpeechRecognitionFailureDiagnostic line;
        line.failure = {QStringLiteral("speech_recognition_timeout"), 0, stage, Kind::transient, QString(label)};
        line.waited = std::chrono::milliseconds(waitedMs);
        return line;
    }
};

TEST_F(BoundedSpeechRecognitionTest, AStartThatNeverAnswersTimesOutAfterSixSecondsAndReleasesTheHost) {
    auto start = keep(recognition->start(EnglishDialect::uk));
    // 5999 ms is still within the limit, so neither the caller nor the wrapped recognizer may have
    // heard anything yet.
    scheduler.advance(5999);
    EXPECT_FALSE(start.isCompleted());
    EXPECT_TRUE(native->cancels.empty());
    scheduler.advance(1);
    const auto timeout = test::failureOf<SpeechRecognitionTimeout>(scheduler, start);
    EXPECT_EQ(timeout.code(), QStringLiteral("speech_recognition_timeout.recognizer_start"));
    EXPECT_EQ(timeout.waited(), 6000ms);
    ASSERT_EQ(store->saved.size(), 1u);
    EXPECT_EQ(store->saved[0], timeoutLine("start", "recognizer_start", 6000));
    // The time-out itself cancels the wrapped recognizer, since it may still be holding the
    // microphone for a start that nobody waits for.
    EXPECT_EQ(native->cancels.size(), 1u);

    // The abandoned start answers late while no newer start began: released once more.
    native->starts[0]->complete();
    scheduler.advance(0);
    EXPECT_EQ(native->cancels.size(), 2u);
    EXPECT_TRUE(uncaught.errors().empty());
}

TEST_F(BoundedSpeechRecognitionTest, ALateStartAfterANewerStartReleasesNothing) {
    auto first = keep(recognition->start(EnglishDialect::us));
    scheduler.advance(6000);
    ASSERT_TRUE(first.isCompleted());
    auto second = keep(recognition->start(EnglishDialect::us));
    native->starts[0]->complete();
    scheduler.advance(0);
    // The one cancel is from the first time-out. A second one here would end the newer start,
    // which is still waiting for its answer.
    EXPECT_EQ(native->cancels.size(), 1u);
    // A late failure is nobody's concern.
    native->starts[1]->completeError(std::make_exception_ptr(ExternalCapabilityFailure(QStringLiteral("late"))));
    scheduler.advance(0);
    EXPECT_EQ(test::failureOf<ExternalCapabilityFailure>(scheduler, second).code(), QStringLiteral("late"));
    // The single line is from the first start's time-out; the error of the second start adds none.
    EXPECT_EQ(store->saved.size(), 1u) << "the native failure itself is the caller's to record";
}

TEST_F(BoundedSpeechRecognitionTest, TheStopBoundAllowsForTheHostsRetries) {
    struct Case {
        std::int64_t recordingMs;
        std::int64_t boundMs;
    };
    // The limit is 4 s plus three times the recording and 2 s, with the recording counted as at
    // least 3 s. So 500 ms and 3000 ms both give 4 + 3 * (3 + 2) = 19 s, and 10 s gives 4 + 3 *
    // (10 + 2) = 40 s.
    for (const Case& entry : {Case{500, 19000}, Case{3000, 19000}, Case{10000, 40000}}) {
        SCOPED_TRACE(entry.recordingMs);
        // The fixture lives through all three rounds, so the counts checked below must start from
        // zero in each.
        store->saved.clear();
        native->cancels.clear();
        started();
        scheduler.advance(entry.recordingMs);
        auto stop = keep(recognition->stop());
        scheduler.advance(entry.boundMs - 1);
        EXPECT_FALSE(stop.isCompleted());
        scheduler.advance(1);
        const auto timeout = test::failureOf<SpeechRecognitionTimeout>(scheduler, stop);
        EXPECT_EQ(timeout.code(), QStringLiteral("speech_recognition_timeout.recognizer_stop"));
        EXPECT_EQ(timeout.waited().count(), entry.boundMs);
        ASSERT_EQ(store->saved.size(), 1u);
        EXPECT_EQ(store->saved[0], timeoutLine("stop", "recognizer_stop", static_cast<int>(entry.boundMs)));
        EXPECT_EQ(native->cancels.size(), 1u);
    }
    // One microsecond above the 3 s floor already counts, which shows that the length is not
    // rounded to milliseconds.
    EXPECT_EQ(SpeechRecognitionLimits::standard().finalizationFor(3'000'001us), 4s + 3 * (3'000'001us + 2s));
}

// The recording's length is measured on the monotonic clock: a wall clock set back (or forward)
// while the learner speaks changes nothing in the stop's bound.
TEST_F(BoundedSpeechRecognitionTest, TheStopBoundMeasuresTheRecordingMonotonically) {
    // Were the forward jump counted, the recording would seem to last 3600.5 s and the limit would
    // be 4 + 3 * 3602.5 = 10811.5 s, so the stop would still be waiting at 19 s.
    for (const std::int64_t jumpMs : {-3'600'000LL, 3'600'000LL}) {
        SCOPED_TRACE(jumpMs);
        started();
        scheduler.advance(500);
        scheduler.setNow(scheduler.now().addMSecs(jumpMs));
        auto stop = keep(recognition->stop());
        scheduler.advance(19000 - 1);
        EXPECT_FALSE(stop.isCompleted());
        scheduler.advance(1);
        EXPECT_EQ(test::failureOf<SpeechRecognitionTimeout>(scheduler, stop).waited().count(), 19000);
    }
}

TEST_F(BoundedSpeechRecognitionTest, ACancelThatNeverAnswersCountsAsDoneAfterFourSeconds) {
    started();
    auto cancel = keep(recognition->cancel());
    scheduler.advance(3999);
    EXPECT_FALSE(cancel.isCompleted());
    scheduler.advance(1);
    // Settling rethrows a future's error, so this also shows that the timed-out cancel ends
    // normally, unlike a timed-out start or stop.
    test::settle(scheduler, cancel);
    ASSERT_EQ(store->saved.size(), 1u);
    EXPECT_EQ(store->saved[0], timeoutLine("cancel", "recognizer_cancel", 4000));
    EXPECT_EQ(native->cancels.size(), 1u) << "not released a second time";
}

TEST_F(BoundedSpeechRecognitionTest, RetriedAttemptsAreRecordedBeforeTheOutcomeIsPassedOn) {
    const std::vector<SpeechRecognitionAttemptRecord> retried{
        {1, "speech_native_error.kAFAssistantErrorDomain.1101"}, {2, "speech_native_error.kAFAssistantErrorDomain.1101"}};
    started();
    // The lines take a while to be written: the stop answers only once they are.
    store->holdingWrites = true;
    auto stop = keep(recognition->stop());
    SpeechRecognitionResult result;
    result.transcript = QStringLiteral("hello");
    result.retriedAttempts = retried;
    native->stops.back()->complete(result);
    scheduler.advance(0);
    std::size_t linesAtResult = 0;
    // Notes how many writes had finished at the moment the result arrived; checking the count only
    // at the end could not prove the order.
    stop.onComplete([&](std::exception_ptr, const SpeechRecognitionResult*) { linesAtResult = store->written; });
    scheduler.advance(0);
    EXPECT_FALSE(stop.isCompleted());
    // Loops because the second write may be asked for only after the first has finished. Each
    // advance lets that next save reach the store.
    while (!store->held.empty()) {
        store->releaseWrites();
        scheduler.advance(0);
    }
    store->holdingWrites = false;
    EXPECT_EQ(test::settle(scheduler, stop).transcript, QStringLiteral("hello"));
    EXPECT_EQ(linesAtResult, 2u);
    ASSERT_EQ(store->saved.size(), 2u);
    for (int index = 0; index < 2; ++index) {
        const auto& line = store->saved[static_cast<std::size_t>(index)];
        EXPECT_EQ(line.attempt, index + 1);
        EXPECT_EQ(line.failure.stage, QStringLiteral("stop"));
        EXPECT_EQ(line.failure.kind, Kind::transient);
        // The number comes from the last part of the attempt's code string, and the attempt number
        // from its record.
        EXPECT_EQ(line.failure.code, 1101);
        EXPECT_FALSE(line.waited);
    }

    // A failed stop records its retried attempts and passes the failure on; failing writes change
    // nothing for the caller.
    store->saved.clear();
    store->failing = true;
    started();
    stop = keep(recognition->stop());
    native->stops.back()->completeError(std::make_exception_ptr(SpeechRecognitionAttemptFailure(
        QStringLiteral("speech_native_error.quorbelRetry.1"), nullptr, 3, retried)));
    scheduler.advance(0);
    // The failure is from attempt 3 and carries the two attempts before it. Only those two are
    // stored, and the store lists them even though it fails both saves.
    EXPECT_EQ(test::failureOf<SpeechRecognitionAttemptFailure>(scheduler, stop).attempt(), 3);
    EXPECT_EQ(store->saved.size(), 2u);
    EXPECT_TRUE(uncaught.errors().empty());
}

TEST_F(BoundedSpeechRecognitionTest, NativeFailuresPassThroughUnrecorded) {
    auto start = keep(recognition->start(EnglishDialect::us));
    native->starts.back()->completeError(
        std::make_exception_ptr(ExternalCapabilityFailure(QStringLiteral("audio_input_busy"))));
    EXPECT_EQ(test::failureOf<ExternalCapabilityFailure>(scheduler, start).code(), QStringLiteral("audio_input_busy"));
    EXPECT_TRUE(store->saved.empty());
    // A start that fails by itself is not followed by a cancel, unlike one that times out.
    EXPECT_TRUE(native->cancels.empty());
}

}  // namespace
}  // namespace quorbel
