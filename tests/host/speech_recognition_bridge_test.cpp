/*
 * Drives the speech recognition bridge through its method and update channels on a virtual clock,
 * with fakes for the audio input, recognizer and permissions. A test installs the bridge, makes
 * calls, delivers audio blocks or recognizer results by hand, and moves the scheduler to the exact
 * millisecond at which an answer is due. Answers are read from the futures without running the
 * loop, so a call that is still waiting can be told apart from one that failed. The fakes are
 * shared between the fixture and the installed bridge, which lets a test change a device or
 * permission after installation. Tests that retry or restart check both sides of a time limit,
 * typically one advance to the last millisecond before it and one of a single millisecond more.
 */
#include "host/bridges/speech_recognition_bridge.h"

#include "foundation/async/virtual_scheduler.h"
#include "foundation/channels/event_channel.h"
#include "foundation/channels/method_channel.h"
#include "foundation/files/diagnostic_writes.h"
#include "foundation/files/file_operations.h"
#include "tests/host/doubles/fake_audio_input.h"
#include "tests/host/doubles/fake_permission_authority.h"
#include "tests/host/doubles/fake_speech_recognizer.h"
#include "tests/host/speech_recognition_test_doubles.h"
#include "tests/support/async_test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <deque>
#include <functional>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using State = SpeechRecognitionBridge::State;
using test::ScriptedAttemptRunner;

// Together with a number this domain makes up a native failure code: domain and 1100 give the text
// in `conflict`, the code that makes a start wait and try again.
const QString assistant = QStringLiteral("kAFAssistantErrorDomain");
const QString conflict = QStringLiteral("speech_native_error.kAFAssistantErrorDomain.1100");

// What a call was answered with, read without running the loop.
struct Answer {
    // Stays false while the call is pending, and then the empty code does not mean success.
    bool answered = false;
    ChannelValue value;
    QString code;
    ChannelValue details;

    // Needs both conditions, because a pending call has an empty code too.
    bool succeeded() const { return answered && code.isEmpty(); }
};

// Turns a future into plain values in three ways: pending gives the default Answer, a failure
// gives its code and details, and a success gives its value. It never advances the scheduler, so a
// test must do that first if it expects an answer.
Answer answerOf(const Future<ChannelValue>& future) {
    Answer answer;
    if (!future.isCompleted()) {
        return answer;
    }
    answer.answered = true;
    if (auto error = future.error()) {
        try {
            // The future holds its failure as an exception_ptr, so it has to be thrown again
            // before the code and details can be read.
            std::rethrow_exception(error);
        } catch (const PlatformException& failure) {
            answer.code = failure.code();
            answer.details = failure.details();
        } catch (...) {
            // A failure of another type still gets a non-empty code, so succeeded() is false and a
            // comparison with an expected code shows the mismatch.
            answer.code = QStringLiteral("(other failure)");
        }
    } else {
        answer.value = future.value();
    }
    return answer;
}

// Builds one element of the `retryAttempts` list, in the shape the bridge sends: the number of the
// failed attempt, counted from 1, and its code.
ChannelMap attemptEntry(int attempt, const QString& code) {
    return ChannelMap{{QStringLiteral("attempt"), attempt}, {QStringLiteral("code"), code}};
}

// Holds the bridge's collaborators and the helpers that call it. The members are public because
// the case tables reach them through a reference to this class, which protected access would not
// allow from a derived test. Members are destroyed in reverse order of declaration, so the
// scheduler and the registry outlive the channel, the subscription and this class's pointer to the
// bridge.
class SpeechRecognitionBridgeTest : public ::testing::Test {
public:
    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    ChannelRegistry registry;
    QTemporaryDir directory;
    std::shared_ptr<FakeAudioInput> input = std::make_shared<FakeAudioInput>();
    std::shared_ptr<FakeSpeechRecognizer> recognizer = std::make_shared<FakeSpeechRecognizer>();
    std::shared_ptr<FakePermissionAuthority> permissions = std::make_shared<FakePermissionAuthority>();
    std::shared_ptr<AudioInputLease> lease = std::make_shared<AudioInputLease>();
    std::shared_ptr<SpeechRecognitionBridge> bridge;
    MethodChannel channel{QStringLiteral("quorbel/speech_recognition"), registry};
    std::vector<ChannelMap> updates;
    ChannelSubscription subscription;
    // Keeps each call made through call(), so a test can look at one whose future it did not
    // store, as the shut-down test does with calls.back().
    std::vector<Future<ChannelValue>> calls;

    // Registers a new bridge built from the members as they are now. Replace a fake, or set
    // afterFirstFrame, before calling this; changing the state of a fake afterwards works, since
    // the bridge holds the same object. A test may install several times to get a bridge with
    // fresh records.
    void install(SpeechRecognitionBridge::Hooks hooks = {},
                 std::int64_t capacity = RecordedAudioBuffer::defaultCapacitySamples) {
        SpeechRecognitionBridge::Dependencies dependencies;
        dependencies.audioInput = input;
        // Notes each locale asked for, so tests can check how a dialect maps to it ("uk" gives
        // "en-GB"), and has no recognizer for other locales.
        dependencies.recognizers = [this](const QString& locale) -> std::shared_ptr<SpeechRecognizer> {
            locales.append(locale);
            return locale == QLatin1String("en-US") || locale == QLatin1String("en-GB") ? recognizer : nullptr;
        };
        dependencies.permissions = permissions;
        dependencies.lease = lease;
        dependencies.conflictRecoveryPath = recoveryFile();
        dependencies.recordedAudioCapacitySamples = capacity;
        dependencies.hooks = std::move(hooks);
        dependencies.afterFirstFrame = afterFirstFrame;
        bridge = SpeechRecognitionBridge::registerOn(registry, std::move(dependencies));
        // The old subscription ends before the list is emptied, so `updates` holds just what
        // arrives after this installation.
        subscription.cancel();
        updates.clear();
        subscription = EventChannel(QStringLiteral("quorbel/speech_recognition/updates"), registry)
                           .receiveBroadcastStream()
                           .listen([this](const ChannelValue& event) { updates.push_back(event.asMap()); });
    }

    void TearDown() override {
        // Nothing may still wait for an answer once a test has settled its calls.
        subscription.cancel();
    }

    QString recoveryFile() const { return directory.filePath(QStringLiteral("speech-conflict-recovery.json")); }

    Future<ChannelValue> call(const QString& method, ChannelValue arguments = {}) {
        auto future = channel.invokeMethod(method, std::move(arguments));
        future.ignore();
        calls.push_back(future);
        return future;
    }
    Future<ChannelValue> startCall(const char* dialect = "us") {
        return call(QStringLiteral("start"), ChannelMap{{QStringLiteral("dialect"), dialect}});
    }
    // Starts and settles the start; returns the start's answer.
    Answer start(const char* dialect = "us") {
        // Advancing by 0 runs what is due now without moving the clock. A start that has to wait,
        // for the device or for the one-second restart, therefore comes back with `answered`
        // false.
        auto future = startCall(dialect);
        scheduler.advance(0);
        return answerOf(future);
    }
    Answer callNow(const QString& method, ChannelValue arguments = {}) {
        // As with start(), a call that needs time to pass is returned unanswered; use call() and
        // answerOf() when the test has to look at it again later.
        auto future = call(method, std::move(arguments));
        scheduler.advance(0);
        return answerOf(future);
    }

    // One block of 1024 frames at 48 kHz (21.3 ms).
    void speak(float sample = 0.01f, int blocks = 1) {
        // Delivering audio does not move the virtual clock, so the amount of audio and the elapsed
        // time are set independently: 47 blocks are about a second of sound, yet the elapsed time
        // stays at 0 until the scheduler advances. A failed assertion here leaves this helper but
        // not the calling test.
        for (int i = 0; i < blocks; ++i) {
            ASSERT_TRUE(input->deliver(std::vector<float>(1024, sample)));
        }
    }

    // Once the diagnostic thread has written what was asked for so far.
    QJsonObject recoveryDocument() const {
        // The file is written on another thread, which the virtual scheduler does not control;
        // reading without this wait would race with the write.
        DiagnosticWriteQueue::shared().waitUntilWritten();
        const auto bytes = readFileBytes(recoveryFile());
        // A missing file reads as an empty object, so the expectations on its fields fail instead
        // of dereferencing nothing.
        return bytes ? QJsonDocument::fromJson(*bytes).object() : QJsonObject();
    }
    // Gives one list per record, oldest first. Within a list the first entry is the outcome of the
    // first try and the second, if there is one, that of the restart.
    QList<QStringList> recordedOutcomes() const {
        QList<QStringList> outcomes;
        for (const auto& record : bridge->conflictRecoveryRecords()) {
            outcomes.append(record.outcomes);
        }
        return outcomes;
    }

    // Grows with each recognizer lookup in the test and is not cleared by install().
    QStringList locales;
    // Copied into the dependencies by install(), so it must be set before that. Left empty unless
    // a test wants to hold the deferred work back.
    std::function<void(std::function<void()>)> afterFirstFrame;
};

// Each refusal has to leave the bridge idle and the input untouched, and must not count as a
// failed start, which would have written a recovery record.
TEST_F(SpeechRecognitionBridgeTest, StartRefusalsChangeNothingAndWriteNoRecoveryRecord) {
    struct Case {
        const char* name;
        std::function<void(SpeechRecognitionBridgeTest&)> arrange;
        ChannelValue arguments;
        QString code;
    };
    const ChannelValue us = ChannelMap{{QStringLiteral("dialect"), "us"}};
    // An empty `arrange` means that the arguments alone cause the refusal. The other cases send a
    // valid dialect and spoil one condition each, so the expected code can come from that
    // condition alone.
    const Case cases[] = {
        {"no arguments", {}, ChannelValue(), "invalid_speech_dialect"},
        {"a dialect in capitals", {}, ChannelMap{{QStringLiteral("dialect"), "UK"}}, "invalid_speech_dialect"},
        {"a dialect that is not text", {}, ChannelMap{{QStringLiteral("dialect"), 1}}, "invalid_speech_dialect"},
        {"recognition not authorized", [](auto& test) { test.permissions->setSpeechRecognition(2); }, us,
         "speech_recognition_permission_required"},
        {"microphone not authorized", [](auto& test) { test.permissions->setMicrophone(2); }, us,
         "microphone_permission_required"},
        // Told as a model to install again: its package repairs it.
        {"recognizer unavailable", [](auto& test) { test.recognizer->setAvailable(false); }, us,
         "speech_native_error.kLSRErrorDomain.102"},
        {"no input device", [](auto& test) { test.input->setHasDevice(false); }, us, "microphone_device_unavailable"},
        {"the microphone holds the input", [](auto& test) { test.lease->acquire(QUuid::createUuid()); }, us,
         "audio_input_busy"},
        {"an unusable input format", [](auto& test) { test.input->setFormat({0.0, 1}); }, us,
         "microphone_native_error.invalid_audio_format.0"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // The cases alter their fakes, so each one gets new ones; otherwise a missing permission
        // from one case would hide the refusal the next case is about.
        input = std::make_shared<FakeAudioInput>();
        recognizer = std::make_shared<FakeSpeechRecognizer>();
        permissions = std::make_shared<FakePermissionAuthority>();
        lease = std::make_shared<AudioInputLease>();
        install();
        if (entry.arrange) {
            entry.arrange(*this);
        }
        // In the busy case another owner already holds the lease, and a refused start must not
        // release it. Comparing with the owner before the call covers that case and the ones
        // without an owner.
        const auto leaseOwner = lease->owner();
        const Answer answer = callNow(QStringLiteral("start"), entry.arguments);
        EXPECT_EQ(answer.code, entry.code);
        // A refused start carries no details, unlike a failed recognition, which reports its
        // attempt number and the retried attempts.
        EXPECT_TRUE(answer.details.isNull());
        EXPECT_EQ(bridge->state(), State::idle);
        EXPECT_EQ(lease->owner(), leaseOwner);
        EXPECT_FALSE(input->isRunning());
        EXPECT_FALSE(input->hasTap());
        EXPECT_TRUE(bridge->conflictRecoveryRecords().empty());
        EXPECT_FALSE(QFile::exists(recoveryFile()));
    }
}

TEST_F(SpeechRecognitionBridgeTest, RecordingFeedsTheRecognizerAt16kHzAndSendsUpdatesEveryHalfSecond) {
    install();
    ASSERT_TRUE(start("uk").succeeded());
    EXPECT_EQ(locales.last(), QStringLiteral("en-GB"));
    EXPECT_EQ(bridge->state(), State::recording);
    // The bridge takes the lease under its own id, so anyone else who wants the input can see it
    // is in use.
    EXPECT_EQ(lease->owner(), bridge->leaseId());
    EXPECT_EQ(input->tapFrames(), 1024);
    EXPECT_EQ(callNow(QStringLiteral("start")).code, QStringLiteral("speech_recognition_already_active"));

    // 47 blocks of 1024 frames are 48 128 frames, which at a third of the rate make about 16 043
    // samples. The tolerance of 20 leaves room for the resampler's delay, about 16 samples at 16
    // kHz.
    speak(0.01f, 47);  // about one second at 48 kHz
    const auto samples = recognizer->lastTask().samples();
    // 48 128 frames become a third as many, less the resampler's delay of about 1 ms.
    EXPECT_NEAR(static_cast<double>(samples.size()), 48128.0 / 3.0, 20.0);
    // The recording kept for retries must match what the recognizer was given, since a later
    // attempt is fed from it instead of from the microphone.
    EXPECT_EQ(bridge->recordedAudio().sampleCount(), static_cast<std::int64_t>(samples.size()));

    recognizer->lastTask().partial(QStringLiteral(" good morning"));
    // A new partial transcript does not send an update by itself. It waits for the half-second
    // tick, so nothing may arrive at 499 ms even though the partial is already there.
    scheduler.advance(499);
    EXPECT_TRUE(updates.empty());
    scheduler.advance(1);
    ASSERT_EQ(updates.size(), 1u);
    // Live updates pass the transcript on as it is, with its leading space; trimming happens in
    // the answer to the stop.
    EXPECT_EQ(updates[0].value(QStringLiteral("transcript")), ChannelValue(" good morning"));
    EXPECT_EQ(updates[0].value(QStringLiteral("elapsedMilliseconds")), ChannelValue(500));
    EXPECT_GT(updates[0].value(QStringLiteral("level")).asDouble(), 0.0);
    EXPECT_GT(updates[0].value(QStringLiteral("peak")).asDouble(), 0.0);
    // One more second brings the ticks at 1000 and 1500 ms, which makes three updates in total.
    scheduler.advance(1000);
    EXPECT_EQ(updates.size(), 3u);
    EXPECT_EQ(updates[2].value(QStringLiteral("elapsedMilliseconds")), ChannelValue(1500));
}

TEST_F(SpeechRecognitionBridgeTest, TheStartIsAnsweredWhenTheDeviceHasOpenedAndACancelMeanwhileOvertakesIt) {
    install();
    // Keeps the device's answer back, so the start is caught between opening the input and
    // recording.
    input->holdStartAnswers();
    Future<ChannelValue> started = startCall();
    scheduler.advance(0);
    EXPECT_FALSE(answerOf(started).answered);
    EXPECT_EQ(bridge->state(), State::starting);
    // The lease is already taken while the device is still opening, so nobody else can claim the
    // input in that gap.
    EXPECT_EQ(lease->owner(), bridge->leaseId());
    EXPECT_EQ(callNow(QStringLiteral("start")).code, QStringLiteral("speech_recognition_already_active"));
    // A stop needs a running recording. While the bridge is still starting there is nothing to
    // finish, and only a cancel ends the wait.
    EXPECT_EQ(callNow(QStringLiteral("stop")).code, QStringLiteral("speech_recognition_not_active"));

    // A cancel answers the waiting start, then itself, and frees the input at once.
    EXPECT_TRUE(callNow(QStringLiteral("cancel")).succeeded());
    EXPECT_EQ(answerOf(started).code, QStringLiteral("speech_recognition_cancelled"));
    EXPECT_EQ(bridge->state(), State::idle);
    EXPECT_EQ(lease->owner(), std::nullopt);
    EXPECT_FALSE(input->isRunning());
    EXPECT_FALSE(input->hasTap());
    // The device's late answer finds nothing to start.
    input->releaseStartAnswers();
    // One second covers two update ticks, so if the late answer had started a recording after all,
    // updates would show up here.
    scheduler.advance(1000);
    EXPECT_EQ(bridge->state(), State::idle);
    EXPECT_TRUE(updates.empty());

    // Answered once the device runs: recording from then on.
    input->holdStartAnswers();
    Future<ChannelValue> second = startCall();
    scheduler.advance(0);
    EXPECT_FALSE(answerOf(second).answered);
    input->releaseStartAnswers();
    scheduler.advance(0);
    // The same sequence without a cancel shows that the earlier one left nothing behind: the new
    // start gets its own answer from the device.
    EXPECT_TRUE(answerOf(second).succeeded());
    EXPECT_EQ(bridge->state(), State::recording);
    EXPECT_TRUE(input->isRunning());

    // A device that refuses after a while: the start's answer carries its code, recorded as a
    // failed start, and the bridge ends idle with the input free.
    EXPECT_TRUE(callNow(QStringLiteral("cancel")).succeeded());
    input->holdStartAnswers();
    // The error is set while the answers are held, so the bridge first reaches `starting` and
    // hears of the refusal only on release.
    input->setStartError(AudioInputError{QStringLiteral("QAudio"), 1, {}});
    Future<ChannelValue> refused = startCall();
    scheduler.advance(0);
    EXPECT_EQ(bridge->state(), State::starting);
    input->releaseStartAnswers();
    scheduler.advance(0);
    EXPECT_EQ(answerOf(refused).code, QStringLiteral("speech_native_error.QAudio.1"));
    EXPECT_EQ(bridge->state(), State::idle);
    EXPECT_EQ(lease->owner(), std::nullopt);
    EXPECT_FALSE(input->hasTap());
    // One record for the whole test: the cancelled first start and the successful second one added
    // none, so this comes from the refusal alone.
    EXPECT_EQ(bridge->conflictRecoveryRecords().size(), 1u);
}

TEST_F(SpeechRecognitionBridgeTest, StopAnswersTheTrimmedFinalTranscriptAndCleansUp) {
    install();
    ASSERT_TRUE(start().succeeded());
    speak(0.01f, 3);
    // Fixes the duration the answer must report. The 300 ms that pass later, before the final
    // result, must not be added to it.
    scheduler.advance(1200);
    auto stop = call(QStringLiteral("stop"));
    scheduler.advance(0);
    EXPECT_EQ(bridge->state(), State::stopping);
    // The recognizer is told that the audio has ended as soon as the stop arrives; only then can
    // it work out a final transcript. The input is let go at the same moment, while the answer
    // still waits.
    EXPECT_TRUE(recognizer->lastTask().isAudioEnded());
    EXPECT_FALSE(input->isRunning());
    EXPECT_FALSE(input->hasTap());
    EXPECT_FALSE(answerOf(stop).answered);
    // The first stop keeps its claim to the answer; a second one is refused and does not replace
    // it.
    EXPECT_EQ(callNow(QStringLiteral("stop")).code, QStringLiteral("speech_recognition_not_active"));

    scheduler.advance(300);
    recognizer->lastTask().finish(QStringLiteral("  good morning \n"));
    scheduler.advance(0);
    const Answer answer = answerOf(stop);
    ASSERT_TRUE(answer.succeeded());
    const ChannelMap& result = answer.value.asMap();
    EXPECT_EQ(result.value(QStringLiteral("transcript")), ChannelValue("good morning"));
    // From the start to the stop call, not to the answer.
    EXPECT_EQ(result.value(QStringLiteral("elapsedMilliseconds")), ChannelValue(1200));
    EXPECT_GT(result.value(QStringLiteral("peak")).asDouble(), 0.0);
    // The key is left out when the first attempt succeeded, so a receiver must not expect an empty
    // list here.
    EXPECT_FALSE(result.contains(QStringLiteral("retryAttempts")));
    EXPECT_EQ(bridge->state(), State::idle);
    EXPECT_FALSE(lease->owner().has_value());
    // The recorded audio is needed for retries alone, so it is dropped once the stop has its
    // answer.
    EXPECT_EQ(bridge->recordedAudio().blockCount(), 0u);

    // Nothing late changes the answer, and a new recording starts.
    scheduler.advance(3000);
    EXPECT_TRUE(start().succeeded());
}

TEST_F(SpeechRecognitionBridgeTest, WithoutAFinalResultTheStopIsAnsweredAfterTwoSecondsWithTheLatestPartial) {
    install();
    ASSERT_TRUE(start().succeeded());
    recognizer->lastTask().partial(QStringLiteral(" I would like "));
    scheduler.advance(600);
    auto stop = call(QStringLiteral("stop"));
    // The clock now stands at 600 + 1999 = 2599 ms after the start. Update ticks have fallen at
    // 500, 1000, 1500, 2000 and 2500 ms, which is why five updates are expected below.
    scheduler.advance(1999);
    EXPECT_FALSE(answerOf(stop).answered);
    // Updates go on while the stop waits.
    EXPECT_EQ(updates.size(), 5u);
    scheduler.advance(1);
    const Answer answer = answerOf(stop);
    ASSERT_TRUE(answer.succeeded());
    // The fallback goes through the same trimming as a final transcript.
    EXPECT_EQ(answer.value.asMap().value(QStringLiteral("transcript")), ChannelValue("I would like"));
    EXPECT_EQ(answer.value.asMap().value(QStringLiteral("elapsedMilliseconds")), ChannelValue(600));
    // The recognizer is still working when the bridge gives up on it, so its task has to be
    // cancelled and not just forgotten.
    EXPECT_TRUE(recognizer->lastTask().isCancelled());
}

// A busy machine: the recognizer is still working through the recording's last words when the
// stop comes. The stop waits for them, however long past 2.0 s, and answers the whole sentence.
TEST_F(SpeechRecognitionBridgeTest, TheStopWaitsForTheRecognizerToHearEveryCapturedSample) {
    install();
    ASSERT_TRUE(start().succeeded());
    FakeSpeechRecognizer::Task& task = recognizer->lastTask();
    // From here on the task takes audio in without working on it until processUpTo() is called.
    // That gap between received and processed samples is what the stop has to wait out.
    task.lag();
    speak(0.01f, 40);
    const std::int64_t captured = task.progress().receivedSamples;
    task.processUpTo(captured / 3);
    task.partial(QStringLiteral("every morning i"));
    scheduler.advance(500);
    auto stop = call(QStringLiteral("stop"));
    // Each round stays below the 2.0 s limit and then moves the recognizer, to two thirds of the
    // audio and then to the end. Every such move starts the limit afresh.
    for (const std::int64_t share : {2, 3}) {
        scheduler.advance(1900);
        task.processUpTo(captured * share / 3);
        task.partial(share == 2 ? QStringLiteral("every morning i listen to music") : QStringLiteral(""));
    }
    // It is now 3 × 1900 = 5700 ms after the stop, far beyond 2.0 s, but only 1900 ms after the
    // last move, so the stop still waits for the final transcript.
    scheduler.advance(1900);
    EXPECT_FALSE(answerOf(stop).answered) << "the recognizer moved within the last 2.0 s";
    EXPECT_EQ(bridge->state(), State::stopping);
    task.finish(QStringLiteral("every morning i listen to music and drink a cup of tea"));
    scheduler.advance(0);
    const Answer answer = answerOf(stop);
    ASSERT_TRUE(answer.succeeded());
    EXPECT_EQ(answer.value.asMap().value(QStringLiteral("transcript")),
              ChannelValue("every morning i listen to music and drink a cup of tea"));
    // The long wait does not count: this is the time from the start to the stop call.
    EXPECT_EQ(answer.value.asMap().value(QStringLiteral("elapsedMilliseconds")), ChannelValue(500));
    EXPECT_EQ(bridge->state(), State::idle);
}

// Without a final result the stop is answered with the latest partial transcript 2.0 s after the
// recognizer last moved (caught up at the stop: 2.0 s after it, above): stuck behind the audio, once
// its models have loaded, or once its work on the final transcript has ended without one.
TEST_F(SpeechRecognitionBridgeTest, WithoutAFinalResultTheStopIsAnsweredTwoSecondsAfterTheRecognizerLastMoved) {
    struct Case {
        const char* name;
        // Runs on the task from the stop on; answers when the recognizer last moved, in ms after the stop.
        std::function<std::int64_t(SpeechRecognitionBridgeTest&, FakeSpeechRecognizer::Task&)> afterStop;
    };
    const Case cases[] = {
        {"stuck behind the audio",
         [](SpeechRecognitionBridgeTest& test, FakeSpeechRecognizer::Task& task) -> std::int64_t {
             // The recognizer moves 700 ms after the stop, but the bridge counts the move from 800
             // ms. The answer is therefore due at 2800 ms, and a test that expected 2700 ms would
             // fail.
             test.scheduler.advance(700);
             task.processUpTo(task.progress().receivedSamples / 2);
             return 800;
         }},
        {"loading its models for 5 s, then stuck",
         [](SpeechRecognitionBridgeTest& test, FakeSpeechRecognizer::Task& task) -> std::int64_t {
             // While the models load, no audio is processed, yet that is not being stuck. The
             // limit runs from the end of the loading, so the answer comes at 5000 + 2000 = 7000
             // ms after the stop.
             task.setPreparing(true);
             test.scheduler.advance(5000);
             task.setPreparing(false);
             return 5000;
         }},
        {"working out the final transcript for 5 s, then stuck",
         [](SpeechRecognitionBridgeTest& test, FakeSpeechRecognizer::Task& task) -> std::int64_t {
             // With every sample processed, the `finishing` flag is the one thing that still shows
             // work in progress. It holds the limit off for 5 s, and the 2.0 s start when it goes
             // away without a result.
             task.processUpTo(task.progress().receivedSamples);
             task.setFinishing(true);
             test.scheduler.advance(5000);
             task.setFinishing(false);
             return 5000;
         }},
    };
    // One bridge serves all the cases, so each case after the first also shows that a recording
    // can start after a stop that ended without a final result.
    install();
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        ASSERT_TRUE(start().succeeded());
        FakeSpeechRecognizer::Task& task = recognizer->lastTask();
        task.lag();
        speak(0.01f, 10);
        task.partial(QStringLiteral(" I would like "));
        scheduler.advance(600);
        const std::int64_t stoppedAt = scheduler.nowMs();
        auto stop = call(QStringLiteral("stop"));
        const std::int64_t lastMoved = entry.afterStop(*this, task);
        // Moves to 1 ms before the answer is due, whatever time the case has already used. In the
        // first case 700 ms are gone, so this advances by 800 + 1999 - 700 = 2099 ms.
        scheduler.advance(stoppedAt + lastMoved + 1999 - scheduler.nowMs());
        EXPECT_FALSE(answerOf(stop).answered);
        scheduler.advance(1);
        const Answer answer = answerOf(stop);
        ASSERT_TRUE(answer.succeeded());
        EXPECT_EQ(answer.value.asMap().value(QStringLiteral("transcript")), ChannelValue("I would like"));
        EXPECT_EQ(answer.value.asMap().value(QStringLiteral("elapsedMilliseconds")), ChannelValue(600));
        EXPECT_TRUE(task.isCancelled());
    }
}

TEST_F(SpeechRecognitionBridgeTest, AResultBeforeTheStopAnswersTheStopAtOnce) {
    struct Case {
        const char* name;
        std::function<void(FakeSpeechRecognizer::Task&)> report;
        QString transcript;
        QString code;
    };
    // The last case shows how a domain is written into a code: its dots become underscores, so
    // that dots separate only the parts of the code, and a negative number keeps its sign.
    const Case cases[] = {
        {"final transcript", [](auto& task) { task.finish(QStringLiteral("hello there ")); }, "hello there", ""},
        {"no speech", [](auto& task) { task.fail(assistant, 1110); }, "",
         "speech_native_error.kAFAssistantErrorDomain.1110"},
        {"a recognizer error in a domain with dots", [](auto& task) { task.fail(QStringLiteral("org.sphinx"), -3); },
         "", "speech_native_error.org_sphinx.-3"},
    };
    install();
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        ASSERT_TRUE(start().succeeded());
        speak();
        entry.report(recognizer->lastTask());
        scheduler.advance(0);
        // The bridge holds on to the result until somebody asks for it. A result alone neither
        // ends the recording nor frees the input; the stop does both.
        EXPECT_EQ(bridge->state(), State::completed);
        EXPECT_TRUE(input->isRunning()) << "capture goes on until the stop";
        const Answer answer = callNow(QStringLiteral("stop"));
        ASSERT_TRUE(answer.answered);
        EXPECT_EQ(answer.code, entry.code);
        if (entry.code.isEmpty()) {
            EXPECT_EQ(answer.value.asMap().value(QStringLiteral("transcript")), ChannelValue(entry.transcript));
        } else {
            // These failures are not tried again, although audio was recorded: the answer names
            // attempt 1 and an empty list of retried attempts.
            EXPECT_EQ(answer.details, ChannelValue(ChannelMap{{QStringLiteral("attempt"), 1},
                                                              {QStringLiteral("retryAttempts"), ChannelList()}}));
        }
        EXPECT_EQ(bridge->state(), State::idle);
        EXPECT_FALSE(lease->owner().has_value());
    }
}

TEST_F(SpeechRecognitionBridgeTest, StopWithoutARecordingIsRefusedAndOtherMethodsAreNotImplemented) {
    install();
    EXPECT_EQ(callNow(QStringLiteral("stop")).code, QStringLiteral("speech_recognition_not_active"));
    // answerOf() does not keep the type of an exception, so this call goes to the channel directly
    // and settle() lets the exception through.
    EXPECT_THROW(test::settle(scheduler, channel.invokeMethod(QStringLiteral("pause"))), MissingPluginException);
}

TEST_F(SpeechRecognitionBridgeTest, ATransientFailureIsRecognizedAgainOverTheRecordedAudio) {
    install();
    ASSERT_TRUE(start().succeeded());
    speak(0.01f, 10);
    // A copy of what the live attempt heard, to compare with what the second attempt is given.
    const auto liveSamples = recognizer->lastTask().samples();
    scheduler.advance(500);
    ASSERT_EQ(updates.size(), 1u);
    auto stop = call(QStringLiteral("stop"));
    scheduler.advance(100);
    recognizer->lastTask().fail(assistant, 1101);
    scheduler.advance(0);
    // The failure does not reach the caller. The stop stays open, and the second task is not
    // created until the wait is over.
    EXPECT_TRUE(bridge->isRetrying());
    EXPECT_EQ(recognizer->tasks().size(), 1u);

    // No updates while retrying; the next attempt starts 2.0 s after the failure.
    scheduler.advance(1999);
    // The clock has gone from 600 to 2599 ms after the start. Without the pause, the ticks at
    // 1000, 1500, 2000 and 2500 ms would have added four updates.
    EXPECT_EQ(updates.size(), 1u);
    EXPECT_EQ(recognizer->tasks().size(), 1u);
    scheduler.advance(1);
    ASSERT_EQ(recognizer->tasks().size(), 2u);
    // The microphone is long closed, so the new attempt hears the kept recording from its first
    // sample, followed at once by the end of the audio.
    EXPECT_EQ(recognizer->lastTask().samples(), liveSamples);
    EXPECT_TRUE(recognizer->lastTask().isAudioEnded());
    EXPECT_FALSE(answerOf(stop).answered);

    recognizer->lastTask().finish(QStringLiteral(" the same words "));
    scheduler.advance(0);
    const Answer answer = answerOf(stop);
    ASSERT_TRUE(answer.succeeded());
    EXPECT_EQ(answer.value.asMap().value(QStringLiteral("transcript")), ChannelValue("the same words"));
    // A success after a retry still reports the failures on the way, with the attempt they belong
    // to.
    EXPECT_EQ(answer.value.asMap().value(QStringLiteral("retryAttempts")),
              ChannelValue(ChannelList{attemptEntry(1, "speech_native_error.kAFAssistantErrorDomain.1101")}));
    EXPECT_EQ(bridge->state(), State::idle);
    EXPECT_FALSE(bridge->isRetrying());
    EXPECT_FALSE(lease->owner().has_value());
}

TEST_F(SpeechRecognitionBridgeTest, ATransientFailureWithoutKeptAudioIsAnsweredAtOnce) {
    struct Case {
        const char* name;
        std::int64_t capacity;
        int blocks;
    };
    // 10 blocks of 1024 frames at 48 kHz are about 3 400 samples at 16 kHz.
    const Case cases[] = {{"nothing was recorded", RecordedAudioBuffer::defaultCapacitySamples, 0},
                          {"the recording outgrew the bound", 2000, 10}};
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // The capacity is fixed when the bridge is registered, so each case needs its own
        // installation.
        install({}, entry.capacity);
        ASSERT_TRUE(start().succeeded());
        speak(0.01f, entry.blocks);
        auto stop = call(QStringLiteral("stop"));
        scheduler.advance(0);
        recognizer->lastTask().fail(assistant, 1101);
        scheduler.advance(0);
        const Answer answer = answerOf(stop);
        // With 10 blocks the recording exceeds the 2000 samples allowed, and with 0 blocks there
        // is none. In both cases nothing complete is left to listen to again, so even a failure
        // that is otherwise retried is answered without the 2.0 s wait.
        EXPECT_EQ(answer.code, QStringLiteral("speech_native_error.kAFAssistantErrorDomain.1101"));
        EXPECT_EQ(answer.details, ChannelValue(ChannelMap{{QStringLiteral("attempt"), 1},
                                                          {QStringLiteral("retryAttempts"), ChannelList()}}));
        EXPECT_EQ(bridge->state(), State::idle);
    }
}

TEST_F(SpeechRecognitionBridgeTest, RetriesThatAllFailEndWithTheLastCodeAndEveryRetriedAttempt) {
    install();
    ASSERT_TRUE(start().succeeded());
    speak(0.01f, 4);
    auto stop = call(QStringLiteral("stop"));
    scheduler.advance(0);
    recognizer->lastTask().fail(assistant, 1107);
    // The live attempt is number 1 and has already failed. Each round waits 2.0 s for the next
    // attempt, checks that exactly one task was added, and makes it fail too.
    for (int attempt = 2; attempt <= 4; ++attempt) {
        scheduler.advance(2000);
        ASSERT_EQ(recognizer->tasks().size(), static_cast<std::size_t>(attempt));
        recognizer->lastTask().fail(assistant, attempt == 4 ? 203 : 1101);
    }
    scheduler.advance(0);
    const Answer answer = answerOf(stop);
    EXPECT_EQ(answer.code, QStringLiteral("speech_native_error.kAFAssistantErrorDomain.203"));
    // The last attempt appears as `attempt`, not in the list: `retryAttempts` holds the failures
    // that were followed by another try, here attempts 1 to 3.
    EXPECT_EQ(answer.details,
              ChannelValue(ChannelMap{
                  {QStringLiteral("attempt"), 4},
                  {QStringLiteral("retryAttempts"),
                   ChannelList{attemptEntry(1, "speech_native_error.kAFAssistantErrorDomain.1107"),
                               attemptEntry(2, "speech_native_error.kAFAssistantErrorDomain.1101"),
                               attemptEntry(3, "speech_native_error.kAFAssistantErrorDomain.1101")}}}));
    // Long enough for five more waits of 2.0 s, so a fifth attempt would show up.
    scheduler.advance(10000);
    EXPECT_EQ(recognizer->tasks().size(), 4u);
}

TEST_F(SpeechRecognitionBridgeTest, CancelAnswersAWaitingStopAndLeavesEverythingIdle) {
    struct Case {
        const char* name;
        // Brings the stop into the moment the cancel comes.
        std::function<void(SpeechRecognitionBridgeTest&)> arrange;
    };
    // The retry wait lasts 2.0 s: 1000 ms after the failure falls in the middle of it, and 2000 ms
    // is the moment the second attempt begins.
    const Case cases[] = {
        {"waiting for the final result", [](auto&) {}},
        {"waiting for the next attempt",
         [](auto& test) {
             test.recognizer->lastTask().fail(assistant, 1101);
             test.scheduler.advance(1000);
         }},
        {"an attempt running",
         [](auto& test) {
             test.recognizer->lastTask().fail(assistant, 1101);
             test.scheduler.advance(2000);
         }},
    };
    install();
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        ASSERT_TRUE(start().succeeded());
        speak(0.01f, 2);
        auto stop = call(QStringLiteral("stop"));
        scheduler.advance(0);
        entry.arrange(*this);
        // The recognizer is shared by the cases and its list of tasks keeps growing, so the count
        // is taken just before the cancel and not compared with a fixed number.
        const std::size_t tasks = recognizer->tasks().size();
        const auto generation = bridge->generation();
        EXPECT_TRUE(callNow(QStringLiteral("cancel")).succeeded());
        EXPECT_EQ(answerOf(stop).code, QStringLiteral("speech_recognition_cancelled"));
        // Each cancel raises the generation by exactly one, whichever stage the stop was in.
        EXPECT_EQ(bridge->generation(), generation + 1);
        EXPECT_EQ(bridge->state(), State::idle);
        EXPECT_TRUE(recognizer->lastTask().isCancelled());
        EXPECT_FALSE(lease->owner().has_value());
        // Passes the end of any retry wait that was pending, to show that the cancel took it away.
        scheduler.advance(10000);
        EXPECT_EQ(recognizer->tasks().size(), tasks) << "no attempt after the cancel";
    }
    const auto generation = bridge->generation();
    // A cancel with nothing to cancel is no error. It still raises the generation, and a new
    // recording can start afterwards.
    EXPECT_TRUE(callNow(QStringLiteral("cancel")).succeeded());
    EXPECT_EQ(bridge->generation(), generation + 1);
    EXPECT_TRUE(start().succeeded());
}

// Quitting with a stop pending: the shut-down answers the stop, lets the recognition and the input
// go, and leaves nothing that waits for the loop (no timer, no unanswered call, no task).
TEST_F(SpeechRecognitionBridgeTest, AShutDownAnswersAPendingStopAndLetsEverythingGo) {
    install();
    ASSERT_TRUE(start().succeeded());
    speak(0.01f, 2);
    auto stop = call(QStringLiteral("stop"));
    scheduler.advance(0);
    ASSERT_FALSE(stop.isCompleted());
    // Called directly and not through the channel. The pending stop gets its answer once the
    // scheduler has run what is due.
    bridge->shutDown();
    scheduler.advance(0);
    EXPECT_EQ(answerOf(stop).code, QStringLiteral("speech_recognition_cancelled"));
    EXPECT_TRUE(recognizer->lastTask().isCancelled());
    EXPECT_FALSE(bridge->isTapInstalled());
    EXPECT_FALSE(input->isRunning());
    EXPECT_FALSE(lease->owner().has_value());
    // The update ticks and the limit on the stop both ran on this scheduler; a count of 0 shows
    // that neither is left.
    EXPECT_EQ(scheduler.pendingTimerCount(), 0);
    // A start after the shut-down is not answered within the call itself. The answer comes with
    // the next turn of the loop and says that it was cancelled.
    EXPECT_EQ(answerOf(startCall()).answered, false);
    scheduler.advance(0);
    // The start's future was not stored, so it is read from the list of calls. This must come
    // before the next callNow(), which adds another entry at the end.
    EXPECT_EQ(answerOf(calls.back()).code, QStringLiteral("speech_recognition_cancelled"));
    EXPECT_EQ(callNow(QStringLiteral("stop")).code, QStringLiteral("speech_recognition_not_active"));
    // Still the one task from before the shut-down: the late start never reached the recognizer.
    EXPECT_EQ(recognizer->tasks().size(), 1u);
}

// "prepare" is answered at once and readies the dialect's recognizer, but only once the window's
// first frame is out; an unknown dialect is refused; after the quit it does nothing.
TEST_F(SpeechRecognitionBridgeTest, PrepareReadiesTheRecognizerAfterTheFirstFrame) {
    std::vector<std::function<void()>> heldBack;
    // Stands in for the window: it collects the work instead of running it, and the test decides
    // when the first frame is out. It must be set before install(), which copies it.
    afterFirstFrame = [&heldBack](std::function<void()> work) { heldBack.push_back(std::move(work)); };
    install();
    const Answer prepared = callNow(QStringLiteral("prepare"), ChannelMap{{QStringLiteral("dialect"), "uk"}});
    EXPECT_TRUE(prepared.succeeded());
    EXPECT_EQ(prepared.value, ChannelValue());
    // The recognizer is looked up at once, for the British locale here; only the loading of its
    // models is put off.
    EXPECT_EQ(locales, QStringList{QStringLiteral("en-GB")});
    EXPECT_EQ(recognizer->prepareCount(), 0);
    ASSERT_EQ(heldBack.size(), 1u);
    // Running the held work is what prepares the recognizer, once.
    heldBack.front()();
    EXPECT_EQ(recognizer->prepareCount(), 1);

    for (const ChannelValue& arguments : {ChannelValue(), ChannelValue(ChannelMap{{QStringLiteral("dialect"), "fr"}})}) {
        EXPECT_EQ(callNow(QStringLiteral("prepare"), arguments).code, SpeechRecognitionBridge::invalidDialectCode);
    }
    // A refused dialect must not leave any work for later.
    EXPECT_EQ(heldBack.size(), 1u);
    // Starting cold works as well: the recognizer loads what it needs itself.
    EXPECT_TRUE(start().succeeded());
    EXPECT_EQ(bridge->state(), State::recording);
    bridge->shutDown();
    EXPECT_TRUE(callNow(QStringLiteral("prepare"), ChannelMap{{QStringLiteral("dialect"), "us"}}).succeeded());
    // After the shut-down "prepare" still succeeds, so a caller sees no error, but no work is
    // added.
    EXPECT_EQ(heldBack.size(), 1u);
}

TEST_F(SpeechRecognitionBridgeTest, ConflictAtStartRestartsOnceAfterOneSecondAndRecordsTheRecovery) {
    struct Case {
        const char* name;
        // One entry for each try to start: a code makes that try fail, an empty optional lets it
        // succeed.
        std::vector<std::optional<QString>> startCodes;
        QString answer;  // empty: started
        QStringList outcomes;
    };
    // Only a conflict leads to a restart, and only to one. When that fails, the start is answered
    // with the restart's code, which may differ from the first. A failure of another kind is
    // answered and recorded at once, with a single outcome.
    const Case cases[] = {
        {"the restart succeeds", {conflict, std::nullopt}, "", {conflict, "success"}},
        {"the restart meets the conflict again", {conflict, conflict}, conflict, {conflict, conflict}},
        {"the restart fails otherwise", {conflict, QStringLiteral("speech_native_error.audio.5")},
         "speech_native_error.audio.5", {conflict, "speech_native_error.audio.5"}},
        {"a failure that is no conflict", {QStringLiteral("speech_native_error.audio.7")},
         "speech_native_error.audio.7", {"speech_native_error.audio.7"}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // The cases share one directory, so the file of the previous case has to go before this
        // one is checked.
        QFile::remove(recoveryFile());
        // Held by a shared pointer because std::function copies the lambda, and the copies must
        // take their codes from one queue. It needs an entry for every try, since front() on an
        // empty deque is undefined.
        auto codes = std::make_shared<std::deque<std::optional<QString>>>(entry.startCodes.begin(),
                                                                           entry.startCodes.end());
        SpeechRecognitionBridge::Hooks hooks;
        hooks.controlledStartErrorCode = [codes]() -> std::optional<QString> {
            auto code = codes->front();
            codes->pop_front();
            return code;
        };
        hooks.controlledReceiptPath = directory.filePath(QStringLiteral("receipt/recovery.json"));
        install(std::move(hooks));
        auto start = startCall();
        scheduler.advance(0);
        // Two codes mean a restart. The start stays unanswered for 999 ms of the wait and is
        // answered when the full second has passed.
        if (entry.startCodes.size() == 2) {
            scheduler.advance(999);
            EXPECT_FALSE(answerOf(start).answered);
            scheduler.advance(1);
        }
        const Answer answer = answerOf(start);
        ASSERT_TRUE(answer.answered);
        EXPECT_EQ(answer.code, entry.answer);
        EXPECT_TRUE(answer.details.isNull());
        EXPECT_EQ(bridge->state(), entry.answer.isEmpty() ? State::recording : State::idle);
        // Both tries end up in one record. The new installation begins with no records, so earlier
        // cases do not show here.
        ASSERT_EQ(recordedOutcomes(), QList<QStringList>{entry.outcomes});

        const QJsonObject document = recoveryDocument();
        EXPECT_EQ(document.value(QStringLiteral("kind")).toString(), QStringLiteral("speech_conflict_recovery"));
        const QJsonObject record = document.value(QStringLiteral("attempts")).toArray().at(0).toObject();
        EXPECT_EQ(record.value(QStringLiteral("apple_code")).toString(), conflict);
        EXPECT_EQ(record.value(QStringLiteral("stage")).toString(), QStringLiteral("start"));
        EXPECT_EQ(record.value(QStringLiteral("kind")).toString(), QStringLiteral("automatic"));
        // The fields checked around this one have the same values in all four cases; the outcomes
        // are what tells the cases apart in the file.
        EXPECT_EQ(record.value(QStringLiteral("outcomes")).toVariant().toStringList(), entry.outcomes);
        EXPECT_EQ(record.value(QStringLiteral("events")).toVariant().toStringList(),
                  (QStringList{"cancel", "wait_1s", "start"}));
        // When a receipt path is given, the same bytes are written there as well. Its directory
        // does not exist beforehand, as this test does not create it.
        EXPECT_EQ(readFileBytes(directory.filePath(QStringLiteral("receipt/recovery.json"))),
                  readFileBytes(recoveryFile()));
        // Ends the recording in the case that succeeded, and does no harm in the others, which are
        // idle already.
        EXPECT_TRUE(callNow(QStringLiteral("cancel")).succeeded());
    }
}

TEST_F(SpeechRecognitionBridgeTest, ALaterConflictOfTheRunIsRecordedAsManual) {
    // The first start uses up the first code. The second start takes the conflict and then, after
    // the wait, the empty entry that lets the restart succeed.
    auto codes = std::make_shared<std::deque<std::optional<QString>>>(
        std::deque<std::optional<QString>>{QStringLiteral("speech_native_error.audio.7"), conflict, std::nullopt});
    SpeechRecognitionBridge::Hooks hooks;
    hooks.controlledStartErrorCode = [codes]() -> std::optional<QString> {
        auto code = codes->front();
        codes->pop_front();
        return code;
    };
    install(std::move(hooks));
    EXPECT_EQ(start().code, QStringLiteral("speech_native_error.audio.7"));
    auto second = startCall();
    // Covers the first try, the one-second wait and the restart in a single step.
    scheduler.advance(1000);
    EXPECT_TRUE(answerOf(second).succeeded());
    const QJsonArray attempts = recoveryDocument().value(QStringLiteral("attempts")).toArray();
    ASSERT_EQ(attempts.size(), 2);
    EXPECT_EQ(attempts.at(0).toObject().value(QStringLiteral("kind")).toString(), QStringLiteral("automatic"));
    // The kind depends on the position in the run: the first record is "automatic", and a later
    // one is "manual" even though its restart ran by itself.
    EXPECT_EQ(attempts.at(1).toObject().value(QStringLiteral("kind")).toString(), QStringLiteral("manual"));
}

TEST_F(SpeechRecognitionBridgeTest, TheRecoveryRecordsKeepOnlyTheNewestAndTheFileFollows) {
    // Failures of the input that repeat for a long time: memory and file stay bounded.
    install();
    // Ten more than are kept, so the oldest ten must have been dropped by the end.
    const int failures = static_cast<int>(SpeechConflictRecoveryDiagnostics::retainedRecords) + 10;
    for (int i = 0; i < failures; ++i) {
        // The number of the failure goes into the code, which makes it possible to see below which
        // records were kept.
        input->setStartError(AudioInputError{QStringLiteral("qt.audio"), i, QString()});
        ASSERT_EQ(start().code, QStringLiteral("speech_native_error.qt_audio.%1").arg(i));
    }
    scheduler.runUntilIdle();
    const QList<QStringList> outcomes = recordedOutcomes();
    ASSERT_EQ(outcomes.size(), static_cast<qsizetype>(SpeechConflictRecoveryDiagnostics::retainedRecords));
    // Failures 0 to 9 are gone, so the oldest record left is number 10 and the newest is the last
    // failure.
    EXPECT_EQ(outcomes.front(), QStringList{QStringLiteral("speech_native_error.qt_audio.10")});
    EXPECT_EQ(outcomes.back(), QStringList{QStringLiteral("speech_native_error.qt_audio.%1").arg(failures - 1)});
    const QJsonArray attempts = recoveryDocument().value(QStringLiteral("attempts")).toArray();
    ASSERT_EQ(attempts.size(), outcomes.size());
    // The one "automatic" record was the first of the run and has been dropped. The kind stays as
    // it was recorded, so the oldest one left does not become "automatic".
    EXPECT_EQ(attempts.first().toObject().value(QStringLiteral("kind")).toString(), QStringLiteral("manual"));
    EXPECT_EQ(attempts.last().toObject().value(QStringLiteral("outcomes")).toVariant().toStringList(), outcomes.back());
}

TEST_F(SpeechRecognitionBridgeTest, AnInputThatRefusesToStartIsAStartFailureOfTheRecognizer) {
    install();
    // This domain and number produce the conflict code, so a refusal by the input takes the same
    // restart path as a scripted one.
    input->setStartError(AudioInputError{QStringLiteral("kAFAssistantErrorDomain"), 1100, QString()});
    auto first = startCall();
    scheduler.advance(0);
    EXPECT_FALSE(answerOf(first).answered);
    EXPECT_FALSE(lease->owner().has_value()) << "cleaned up for the wait";
    // The device recovers during the wait, before the restart tries it again.
    input->setStartError(std::nullopt);
    scheduler.advance(1000);
    EXPECT_TRUE(answerOf(first).succeeded());
    EXPECT_EQ(bridge->state(), State::recording);
    EXPECT_EQ(recordedOutcomes(), (QList<QStringList>{{conflict, "success"}}));
    EXPECT_TRUE(callNow(QStringLiteral("cancel")).succeeded());

    input->setStartError(AudioInputError{QStringLiteral("qt.audio"), 3, QString()});
    // No conflict, so the start is answered without any time passing, and the lease and the tap
    // are released as well.
    EXPECT_EQ(start().code, QStringLiteral("speech_native_error.qt_audio.3"));
    EXPECT_FALSE(lease->owner().has_value());
    EXPECT_FALSE(input->hasTap());
}

TEST_F(SpeechRecognitionBridgeTest, AnOvertakenRestartAnswersItsStartAsCancelled) {
    struct Case {
        const char* name;
        bool cancel;
    };
    for (const Case& entry : {Case{"a cancel in the wait", true}, Case{"a newer start in the wait", false}}) {
        SCOPED_TRACE(entry.name);
        // A new bridge for each case, so the check for an empty list of records is not affected by
        // the case before.
        install();
        input->setStartError(AudioInputError{QStringLiteral("kAFAssistantErrorDomain"), 1100, QString()});
        auto first = startCall();
        // 400 ms into the one-second wait, the restart is still to come.
        scheduler.advance(400);
        input->setStartError(std::nullopt);
        if (entry.cancel) {
            EXPECT_TRUE(callNow(QStringLiteral("cancel")).succeeded());
        } else {
            // The newer start takes over at once and does not wait for the rest of the second; the
            // older one is answered as cancelled.
            EXPECT_TRUE(start().succeeded());
        }
        EXPECT_EQ(answerOf(first).code, QStringLiteral("speech_recognition_cancelled"));
        // Goes well past the moment the first restart was due. It must neither start a recording
        // after the cancel nor disturb the newer one.
        scheduler.advance(2000);
        EXPECT_EQ(bridge->state(), entry.cancel ? State::idle : State::recording);
        // The remembered conflict is recorded with the next start failure or restart; nothing yet.
        EXPECT_TRUE(bridge->conflictRecoveryRecords().empty());
        EXPECT_TRUE(callNow(QStringLiteral("cancel")).succeeded());
    }
}

TEST_F(SpeechRecognitionBridgeTest, AScriptedStartRunsWithoutAudioAndSendsOneUpdate) {
    SpeechRecognitionBridge::Hooks hooks;
    // Having this hook at all makes the start a scripted one: an empty code means success, and
    // neither the input nor the lease is used.
    hooks.controlledStartErrorCode = []() -> std::optional<QString> { return std::nullopt; };
    install(std::move(hooks));
    const auto generation = bridge->generation();
    ASSERT_TRUE(start().succeeded());
    EXPECT_EQ(bridge->state(), State::recording);
    // Unlike a cancel, a scripted start leaves the generation alone.
    EXPECT_EQ(bridge->generation(), generation);
    EXPECT_FALSE(input->isRunning());
    EXPECT_FALSE(lease->owner().has_value());
    ASSERT_EQ(updates.size(), 1u);
    // The single update has fixed values, so 1000 ms is reported although no virtual time has
    // passed.
    EXPECT_EQ(updates[0], (ChannelMap{{QStringLiteral("transcript"), QString()},
                                      {QStringLiteral("elapsedMilliseconds"), 1000},
                                      {QStringLiteral("level"), 0.7},
                                      {QStringLiteral("peak"), 0.7}}));
    // Ten ticks of half a second would fit in here, so this shows that no update timer is running.
    scheduler.advance(5000);
    EXPECT_EQ(updates.size(), 1u);
}

TEST_F(SpeechRecognitionBridgeTest, AScriptedRunnerAndAForcedFailureGoThroughOneRetryPerRecording) {
    auto runner = std::make_shared<ScriptedAttemptRunner>();
    SpeechRecognitionBridge::Hooks hooks;
    hooks.controlledStartErrorCode = []() -> std::optional<QString> { return std::nullopt; };
    // Gives the bridge the test's own runner each time, so the test can complete the attempts of
    // both recordings by hand.
    hooks.controlledAttemptRunner = [runner] { return runner; };
    // Turns the first attempt into a failure with code 1107 whatever the runner reports, so the
    // word "first" below never reaches an answer.
    hooks.forcedFirstAttemptFailure = true;
    install(std::move(hooks));
    // The second round shows that the forced failure applies to every recording and that attempts
    // are counted from 1 again.
    for (int recording = 1; recording <= 2; ++recording) {
        SCOPED_TRACE(recording);
        ASSERT_TRUE(start().succeeded());
        auto stop = call(QStringLiteral("stop"));
        scheduler.advance(0);
        ASSERT_TRUE(runner->complete(SpeechRecognitionAttemptOutcome::recognized(QStringLiteral("first"))));
        // The forced failure is treated like a real one: the next attempt starts after the usual
        // 2.0 s.
        scheduler.advance(2000);
        ASSERT_TRUE(runner->isRunning());
        EXPECT_EQ(runner->runs().back().attempt, 2);
        ASSERT_TRUE(runner->complete(SpeechRecognitionAttemptOutcome::recognized(QStringLiteral(" second "))));
        scheduler.advance(0);
        const Answer settled = answerOf(stop);
        ASSERT_TRUE(settled.succeeded());
        EXPECT_EQ(settled.value.asMap().value(QStringLiteral("transcript")), ChannelValue("second"));
        // Start and stop happen at the same virtual time, and the wait for the retry is not
        // counted.
        EXPECT_EQ(settled.value.asMap().value(QStringLiteral("elapsedMilliseconds")), ChannelValue(0));
        EXPECT_EQ(settled.value.asMap().value(QStringLiteral("retryAttempts")),
                  ChannelValue(ChannelList{attemptEntry(1, "speech_native_error.kAFAssistantErrorDomain.1107")}));
    }
}

}  // namespace
}  // namespace quorbel
