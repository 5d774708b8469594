/*
 * Checks how a failed live speech recognition is tried again on the recorded audio, from the error
 * codes up to a whole sequence of attempts. The first tests call the policy and the sample buffer
 * directly. The coordinator tests play the live recognizer by calling failed(1, ...), let virtual
 * time pass until the scripted runner is given the next attempt, and then complete that attempt by
 * hand. The last group puts a fake recognizer under the real attempt runner and checks what it is
 * fed and when an attempt ends. Nothing waits in real time: the delays pass when a test advances
 * the scheduler.
 */
#include "host/bridges/speech_recognition_retry.h"

#include "foundation/async/virtual_scheduler.h"
#include "tests/host/doubles/fake_speech_recognizer.h"
#include "host/platform/pocketsphinx_recognizer.h"
#include "tests/host/speech_recognition_test_doubles.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using Record = SpeechRecognitionRetryResult::AttemptRecord;
using test::ScriptedAttemptRunner;

// Letters alone, so the domain appears unchanged inside an error code; code() below relies on
// that.
const QString assistant = QStringLiteral("kAFAssistantErrorDomain");

// Builds the expected text by hand instead of calling nativeErrorCode, so a change in that
// function shows up in the coordinator tests too. code(1107) gives
// "speech_native_error.kAFAssistantErrorDomain.1107".
QString code(std::int64_t number) {
    return QStringLiteral("speech_native_error.kAFAssistantErrorDomain.") + QString::number(number);
}

TEST(SpeechRecognitionRetryPolicyTest, CodesAndTransientErrors) {
    using namespace SpeechRecognitionRetryPolicy;
    EXPECT_EQ(nativeErrorCode({assistant, 203}), QStringLiteral("speech_native_error.kAFAssistantErrorDomain.203"));
    // Dots and spaces in a domain become underscores, which keeps the dot free as the separator
    // between the three parts. The minus sign of the number stays.
    EXPECT_EQ(nativeErrorCode({QStringLiteral("com.apple.x y"), -1}), QStringLiteral("speech_native_error.com_apple_x_y.-1"));
    EXPECT_EQ(nativeErrorCode({QStringLiteral("quorbelRetry"), 1}), QStringLiteral("speech_native_error.quorbelRetry.1"));
    // A recognizer that could not be set up from its models asks for them to be installed again.
    EXPECT_EQ(nativeErrorCode({PocketsphinxRecognizer::errorDomain, PocketsphinxRecognizer::setUpFailed}),
              QStringLiteral("speech_native_error.kLSRErrorDomain.102"));
    // The same domain with the other code keeps its own name, so the translation above depends on
    // the code as well as the domain.
    EXPECT_EQ(nativeErrorCode({PocketsphinxRecognizer::errorDomain, PocketsphinxRecognizer::decodingFailed}),
              QStringLiteral("speech_native_error.pocketsphinx.2"));

    struct Case {
        SpeechRecognizerError error;
        bool transient;
    };
    // The neighbours 1100 and 1110 are refused although 1101 and 1107 pass, so the codes are
    // matched one by one and not as a range. The domain with an added X shows that it must match
    // in full. quorbelRetry 1, the error of an attempt that ran out of time, is final.
    const Case cases[] = {
        {{assistant, 203}, true},
        {{assistant, 1101}, true},
        {{assistant, 1107}, true},
        {{assistant, 1110}, false},
        {{assistant, 1100}, false},
        {{QStringLiteral("kAFAssistantErrorDomainX"), 1101}, false},
        {{QStringLiteral("quorbelRetry"), 1}, false},
        {{PocketsphinxRecognizer::errorDomain, PocketsphinxRecognizer::decodingFailed}, true},
        {{PocketsphinxRecognizer::errorDomain, PocketsphinxRecognizer::setUpFailed}, false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(nativeErrorCode(entry.error).toStdString());
        EXPECT_EQ(isTransient(entry.error), entry.transient);
    }
}

TEST(RecordedAudioBufferTest, KeepsCopiesUntilTheRecordingOutgrowsItsCapacity) {
    // The capacity counts samples, not blocks: two blocks of 4 make 8 and fit into 10.
    RecordedAudioBuffer buffer(10);
    std::vector<std::int16_t> samples{1, 2, 3, 4};
    buffer.append(samples);
    samples[0] = 9;  // the buffer holds its own copy
    buffer.append(samples);
    // An empty block is not stored; the count below stays at 2.
    buffer.append({});
    ASSERT_EQ(buffer.blockCount(), 2u);
    EXPECT_EQ(buffer.sampleCount(), 8);
    EXPECT_EQ(*buffer.copy()[0], (std::vector<std::int16_t>{1, 2, 3, 4}));

    buffer.append(samples);  // 12 > 10: nothing is kept from now on
    EXPECT_TRUE(buffer.overflowed());
    EXPECT_EQ(buffer.blockCount(), 0u);
    // One sample would fit by itself, but an overflow lasts until clear(). Otherwise a retry could
    // get a recording with a gap in it.
    buffer.append(std::vector<std::int16_t>{1});
    EXPECT_EQ(buffer.blockCount(), 0u);

    buffer.clear();
    EXPECT_FALSE(buffer.overflowed());
    buffer.append(std::vector<std::int16_t>{1});
    EXPECT_EQ(buffer.blockCount(), 1u);
}

// Holds one retry sequence at a time. SetUp begins the first, and a test that needs another calls
// begin() again, which replaces the runner, the recording and the coordinator together.
class SpeechRecognitionRetryCoordinatorTest : public ::testing::Test {
protected:
    // Not handed to the coordinator, yet advancing it is what starts the waiting attempts. Being
    // declared first, it also outlives the coordinator.
    VirtualScheduler scheduler;
    std::shared_ptr<ScriptedAttemptRunner> runner = std::make_shared<ScriptedAttemptRunner>();
    std::shared_ptr<RecordedAudioBuffer> audio = std::make_shared<RecordedAudioBuffer>();
    std::shared_ptr<SpeechRecognitionRetryCoordinator> coordinator;
    // A list rather than a single value, so a sequence that reported twice would be noticed.
    std::vector<SpeechRecognitionRetryResult> results;

    void SetUp() override { begin(); }

    // A fresh sequence over a recording of two blocks.
    void begin() {
        runner = std::make_shared<ScriptedAttemptRunner>();
        audio = std::make_shared<RecordedAudioBuffer>();
        results.clear();
        audio->append(std::vector<std::int16_t>(1600, 100));
        audio->append(std::vector<std::int16_t>(1600, -100));
        // The recording is shared, not given away, so a test can see through audio that the
        // coordinator has emptied it.
        coordinator = SpeechRecognitionRetryCoordinator::create(runner, audio);
        coordinator->setCompletion([this](const SpeechRecognitionRetryResult& result) { results.push_back(result); });
    }
};

TEST_F(SpeechRecognitionRetryCoordinatorTest, RetryTable) {
    using Outcome = SpeechRecognitionAttemptOutcome;
    struct Case {
        const char* name;
        // The code attempt 1 fails with. That attempt is the live one and does not pass through
        // the runner, whose first run is therefore attempt 2.
        std::int64_t liveCode;
        // The outcomes of attempts 2, 3 and 4, as many as are run.
        std::vector<Outcome> attempts;
        // An empty transcript is a result and differs from nullopt, which means that the sequence
        // failed.
        std::optional<QString> transcript;
        QString failureCode;
        int finalAttempt;
        // The failures that led to another attempt. The last failure is left out: in the row of
        // four transient failures the list ends with attempt 3, and the fourth code is found in
        // failureCode.
        std::vector<Record> retried;
    };
    const Case cases[] = {
        {"the second attempt recognizes", 1107, {Outcome::recognized("hello")}, QString("hello"), "", 2,
         {{1, code(1107)}}},
        {"an empty transcript ends it too", 1101, {Outcome::recognized("")}, QString(""), "", 2, {{1, code(1101)}}},
        {"the third attempt recognizes", 203, {Outcome::failed({assistant, 1101}), Outcome::recognized("at last")},
         QString("at last"), "", 3, {{1, code(203)}, {2, code(1101)}}},
        {"four transient failures", 1101,
         {Outcome::failed({assistant, 1107}), Outcome::failed({assistant, 203}), Outcome::failed({assistant, 1101})},
         std::nullopt, code(1101), 4, {{1, code(1101)}, {2, code(1107)}, {3, code(203)}}},
        {"a failure that is not transient", 1101, {Outcome::failed({assistant, 1110})}, std::nullopt, code(1110), 2,
         {{1, code(1101)}}},
        {"an attempt out of time", 1101, {Outcome::failed({QStringLiteral("quorbelRetry"), 1})}, std::nullopt,
         QStringLiteral("speech_native_error.quorbelRetry.1"), 2, {{1, code(1101)}}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        begin();
        coordinator->failed(1, {assistant, entry.liveCode});
        for (std::size_t index = 0; index < entry.attempts.size(); ++index) {
            // An attempt starts 2000 ms after the failure before it: at 1999 the runner has seen
            // no new run, one millisecond later it has.
            scheduler.advance(1999);
            EXPECT_EQ(runner->runs().size(), index);
            scheduler.advance(1);
            ASSERT_EQ(runner->runs().size(), index + 1);
            // Index 0 is attempt 2, because attempt 1 was live.
            EXPECT_EQ(runner->runs().back().attempt, static_cast<int>(index) + 2);
            EXPECT_EQ(runner->runs().back().blockCount, 2u) << "every attempt gets the whole recording";
            // Calls the coordinator's completion directly, so its reaction is over when this
            // returns. After a transient failure the next 2000 ms count from here.
            ASSERT_TRUE(runner->complete(entry.attempts[index]));
        }
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].transcript, entry.transcript);
        EXPECT_EQ(results[0].failureCode, entry.failureCode);
        EXPECT_EQ(results[0].finalAttempt, entry.finalAttempt);
        EXPECT_EQ(results[0].retriedAttempts, entry.retried);
        EXPECT_TRUE(coordinator->isFinished());
        EXPECT_EQ(audio->blockCount(), 0u) << "the recording is freed";
        // Long enough for several more delays; a retry left scheduled would show up as a run or a
        // second result.
        scheduler.advance(10000);
        EXPECT_EQ(results.size(), 1u);
    }
}

TEST_F(SpeechRecognitionRetryCoordinatorTest, ALiveFailureThatIsNotTransientEndsAtAttemptOne) {
    coordinator->failed(1, {assistant, 1110});
    // The result is there without advancing the clock: a final failure is reported from inside
    // failed().
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].failureCode, code(1110));
    EXPECT_EQ(results[0].finalAttempt, 1);
    EXPECT_TRUE(results[0].retriedAttempts.empty());
    EXPECT_TRUE(runner->runs().empty());
}

TEST_F(SpeechRecognitionRetryCoordinatorTest, CancelEndsTheSequenceSilently) {
    coordinator->failed(1, {assistant, 1101});
    // Halfway through the 2000 ms delay, so the cancel meets a waiting attempt and not a running
    // one.
    scheduler.advance(1000);
    coordinator->cancel();
    scheduler.advance(10000);
    EXPECT_TRUE(runner->runs().empty()) << "the waiting attempt never starts";
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(audio->blockCount(), 0u);

    // Cancelled while an attempt runs: that attempt is abandoned and its late outcome ignored.
    begin();
    coordinator->failed(1, {assistant, 1101});
    scheduler.advance(2000);
    ASSERT_EQ(runner->runs().size(), 1u);
    coordinator->cancel();
    EXPECT_EQ(runner->cancelCount(), 1);
    // cancel() cleared the runner's current completion, so complete() would return false here. The
    // kept copy stands for a recognizer that reports too late.
    runner->completionOfRun(0)(SpeechRecognitionAttemptOutcome::recognized(QStringLiteral("late")));
    // A late failure must not revive the sequence either, even with a code that would normally be
    // tried again.
    coordinator->failed(2, {assistant, 1101});
    scheduler.advance(10000);
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(runner->runs().size(), 1u);
}

TEST_F(SpeechRecognitionRetryCoordinatorTest, AnOutcomeOfASupersededAttemptIsIgnored) {
    coordinator->failed(1, {assistant, 1101});
    scheduler.advance(2000);
    ASSERT_TRUE(runner->fail(assistant, 1107));
    scheduler.advance(2000);
    ASSERT_EQ(runner->runs().size(), 2u);
    // Attempt 2 reports once more after attempt 3 began.
    runner->completionOfRun(0)(SpeechRecognitionAttemptOutcome::recognized(QStringLiteral("stale")));
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(coordinator->currentAttempt(), 3);
    // The stale report has not used up attempt 3, which can still deliver its own transcript.
    ASSERT_TRUE(runner->complete(SpeechRecognitionAttemptOutcome::recognized(QStringLiteral("current"))));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].transcript, QString("current"));
    EXPECT_EQ(results[0].finalAttempt, 3);
}

class RecognizerAttemptRunnerTest : public ::testing::Test {
protected:
    VirtualScheduler scheduler;
    std::shared_ptr<FakeSpeechRecognizer> recognizer = std::make_shared<FakeSpeechRecognizer>();
    std::shared_ptr<RecognizerAttemptRunner> runner = RecognizerAttemptRunner::create(recognizer);
    std::vector<SpeechRecognitionAttemptOutcome> outcomes;

    // Hands the runner a recording of the given length at 16000 samples a second, in blocks of up
    // to 1600. 1.2 seconds make 19200 samples in 12 blocks, and 0 seconds make no block at all.
    void run(double seconds) {
        std::vector<RecordedAudioBuffer::Block> blocks;
        auto remaining = static_cast<std::int64_t>(seconds * 16000);
        while (remaining > 0) {
            const auto size = std::min<std::int64_t>(remaining, 1600);
            blocks.push_back(std::make_shared<const std::vector<std::int16_t>>(static_cast<std::size_t>(size), 7));
            remaining -= size;
        }
        runner->run(2, blocks, [this](const SpeechRecognitionAttemptOutcome& outcome) { outcomes.push_back(outcome); });
    }
};

TEST_F(RecognizerAttemptRunnerTest, TheRecordingGoesToOneTaskAndItsFinalReportEndsTheAttempt) {
    run(1.0);
    ASSERT_EQ(recognizer->tasks().size(), 1u);
    // The ten blocks arrive complete in a single task, and the audio is already marked as ended
    // before the recognizer reports anything.
    EXPECT_EQ(recognizer->lastTask().samples().size(), 16000u);
    EXPECT_TRUE(recognizer->lastTask().isAudioEnded());
    recognizer->lastTask().partial(QStringLiteral("so far"));
    // Reports are delivered through the scheduler; advancing by 0 lets them through without using
    // up the time limit.
    scheduler.advance(0);
    EXPECT_TRUE(outcomes.empty());
    recognizer->lastTask().finish(QStringLiteral("all of it"));
    scheduler.advance(0);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].transcript, QStringLiteral("all of it"));
    EXPECT_FALSE(outcomes[0].failure);
    scheduler.advance(10000);
    EXPECT_EQ(outcomes.size(), 1u) << "the time limit was cancelled";

    run(1.0);
    recognizer->lastTask().fail(assistant, 1110);
    scheduler.advance(0);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[1].failure, (SpeechRecognizerError{assistant, 1110}));
}

// The rows fit a limit equal to the length of the recording but at least 3000 ms: 1.2 seconds
// still get 3000, 10 seconds get 10000.
TEST_F(RecognizerAttemptRunnerTest, AnAttemptWithoutAFinalResultEndsAtItsTimeLimit) {
    struct Case {
        double seconds;
        std::int64_t limitMs;
    };
    for (const Case& entry : {Case{0.0, 3000}, Case{1.2, 3000}, Case{10.0, 10000}}) {
        SCOPED_TRACE(entry.seconds);
        outcomes.clear();
        run(entry.seconds);
        // A partial text neither ends the attempt nor extends its limit, and it is not used as the
        // transcript once time is up.
        recognizer->lastTask().partial(QStringLiteral("and then nothing"));
        scheduler.advance(entry.limitMs - 1);
        EXPECT_TRUE(outcomes.empty());
        scheduler.advance(1);
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].failure, (SpeechRecognizerError{QStringLiteral("quorbelRetry"), 1}));
        EXPECT_TRUE(recognizer->lastTask().isCancelled());
    }
}

TEST_F(RecognizerAttemptRunnerTest, CancelAndANewRunAbandonTheEarlierAttempt) {
    run(1.0);
    // Refers to the task itself and not to its place in tasks(), so it can still be read after the
    // second run has added another.
    auto& first = *recognizer->tasks().back();
    run(1.0);
    EXPECT_TRUE(first.isCancelled());
    runner->cancel();
    EXPECT_TRUE(recognizer->lastTask().isCancelled());
    // Runs past both time limits: an abandoned attempt must not report a timeout either.
    scheduler.advance(10000);
    EXPECT_TRUE(outcomes.empty());
}

}  // namespace
}  // namespace quorbel
