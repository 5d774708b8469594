/*
 * Runs the microphone's path from sample blocks to level events, part by part and then as a whole.
 * A block becomes a mean square, then a level from 0 to 1, which the signal smooths and keeps a
 * peak for; the bridge sends the latest reading to the stream every half second while it runs.
 * Starting checks permission, device and lease, in that order, before the input is opened, and a
 * stop or a refusing device gives the lease back. Fakes stand in for the input and the
 * permissions, and the bridge tests move time by advancing the scheduler.
 */
#include "host/bridges/audio_input_lease.h"
#include "host/bridges/microphone_bridge.h"
#include "host/bridges/microphone_level_signal.h"
#include "host/bridges/native_error_code.h"
#include "tests/host/doubles/fake_audio_input.h"
#include "tests/host/doubles/fake_permission_authority.h"

#include "foundation/async/virtual_scheduler.h"
#include "foundation/channels/event_channel.h"
#include "foundation/channels/method_channel.h"
#include "tests/support/async_test_support.h"

#include <QThread>

#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using test::settle;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// A block of 1024 equal samples, whose rms is the sample's size.
std::vector<float> constantBlock(float sample, std::size_t frames = 1024) {
    return std::vector<float>(frames, sample);
}

TEST(MicrophoneLevelCalibrationTest, LevelTable) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        double level;
    };
    // A sine of amplitude a has the rms a / sqrt(2).
    std::vector<float> sine(1024);
    for (std::size_t i = 0; i < sine.size(); ++i) {
        // 64 samples make one period, so the 1024 samples hold 16 whole periods and the mean of
        // the squares is a * a / 2. The amplitude 0.0085 * sqrt(2) is about 0.01202.
        sine[i] = static_cast<float>(0.0085 * std::sqrt(2.0) * std::sin(2.0 * M_PI * static_cast<double>(i) / 64.0));
    }
    // The level is (rms - 0.002) / 0.013, held between 0 and 1: an rms of 0.0085 gives 0.0065 /
    // 0.013 = 0.5, 0.015 gives 1 and 0.02 would give about 1.38. One NaN or infinite sample spoils
    // the sum, and the whole block then reads 0.
    const Case cases[] = {
        {"no samples", {}, 0.0},
        {"silence", constantBlock(0.0f), 0.0},
        {"rms at the silence floor", constantBlock(0.002f), 0.0},
        {"rms 0.0085 reads half", constantBlock(0.0085f), 0.5},
        {"a sine of rms 0.0085, either sign", sine, 0.5},
        {"negative samples", constantBlock(-0.0085f), 0.5},
        {"rms 0.015 is full level", constantBlock(0.015f), 1.0},
        {"rms 0.02 is clamped", constantBlock(0.02f), 1.0},
        {"clipping samples", constantBlock(1.0f), 1.0},
        {"one loud sample among silence", [] {
             auto block = constantBlock(0.0f);
             block[0] = 0.32f;  // mean square 0.1024 / 1024 = 1e-4: rms 0.01
             return block;
         }(), (0.01 - 0.002) / 0.013},
        {"NaN samples read as silence", {std::numeric_limits<float>::quiet_NaN(), 0.5f}, 0.0},
        {"infinite samples read as silence", {std::numeric_limits<float>::infinity()}, 0.0},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_NEAR(MicrophoneLevelCalibration::level(entry.samples), entry.level, 1e-6);
    }
}

TEST(MicrophoneLevelCalibrationTest, TheFloorIsTheSingleSquareOfTheSilenceRms) {
    EXPECT_EQ(MicrophoneLevelCalibration::meanSquareFloor, 4.000000444648322e-6);
    // Squaring in single precision puts the floor a little above 4.0e-6. A block of samples at
    // 0.002f gets the same rounded square, so it meets the floor exactly and reads 0.
    EXPECT_GT(MicrophoneLevelCalibration::meanSquareFloor, 4.0e-6);
    // Squares in single precision, the sum in double precision.
    const float sample = 0.1f;
    // 0.1f squared is rounded to single precision before it is widened, and the mean of two equal
    // squares is that square. Squaring in double precision would give another value and fail the
    // exact comparison.
    EXPECT_EQ(MicrophoneLevelCalibration::meanSquare(std::vector<float>{sample, sample}),
              static_cast<double>(sample * sample));

    EXPECT_EQ(MicrophoneLevelCalibration::levelOfMeanSquare(4.000000444648322e-6), 0.0);
    // The next double above the floor already counts, but as less than 1e-6: the level starts from
    // zero without a jump, and the floor itself belongs to silence.
    const double justAbove = std::nextafter(4.000000444648322e-6, 1.0);
    EXPECT_GT(MicrophoneLevelCalibration::levelOfMeanSquare(justAbove), 0.0);
    EXPECT_LT(MicrophoneLevelCalibration::levelOfMeanSquare(justAbove), 1e-6);
    EXPECT_EQ(MicrophoneLevelCalibration::levelOfMeanSquare(4.0e-6), 0.0);
    EXPECT_EQ(MicrophoneLevelCalibration::levelOfMeanSquare(nan), 0.0);
    EXPECT_EQ(MicrophoneLevelCalibration::levelOfMeanSquare(infinity), 0.0);
    EXPECT_EQ(MicrophoneLevelCalibration::levelOfMeanSquare(-1.0), 0.0);
}

TEST(MicrophoneLevelSignalTest, RisesFastFallsSlowlyAndKeepsThePeakUntilReset) {
    MicrophoneLevelSignal signal;
    EXPECT_EQ(signal.read().level, 0.0);
    EXPECT_EQ(signal.read().peak, 0.0);

    signal.publish(0.5);
    // Rising, the level covers 72 % of the gap to the new value: 0 + 0.5 * 0.72 = 0.36, then 0.36
    // + 0.14 * 0.72 = 0.4608. The peak takes the value before smoothing, so it reads 0.5 at once.
    EXPECT_DOUBLE_EQ(signal.read().level, 0.36);
    EXPECT_DOUBLE_EQ(signal.read().peak, 0.5);
    signal.publish(0.5);
    EXPECT_DOUBLE_EQ(signal.read().level, 0.4608);
    signal.publish(1.0);
    EXPECT_DOUBLE_EQ(signal.read().level, 0.4608 + (1.0 - 0.4608) * 0.72);
    EXPECT_DOUBLE_EQ(signal.read().peak, 1.0);

    // Falling: 28 % of the gap per value; the peak stays.
    double expected = signal.read().level;
    // Three steps down from 0.849024: about 0.6113, 0.4401 and 0.3169. The expected value is
    // worked out step by step in the same way, because the comparison allows only a few units of
    // rounding.
    for (int i = 0; i < 3; ++i) {
        signal.publish(0.0);
        expected -= expected * 0.28;
        EXPECT_DOUBLE_EQ(signal.read().level, expected);
        EXPECT_DOUBLE_EQ(signal.read().peak, 1.0);
    }

    signal.reset();
    EXPECT_EQ(signal.read().level, 0.0);
    EXPECT_EQ(signal.read().peak, 0.0);
}

TEST(MicrophoneLevelSignalTest, ValuesOutsideTheRangeAreClampedAndNonFiniteOnesCountAsSilence) {
    struct Case {
        const char* name;
        double value;
        double level;
        double peak;
    };
    // 1.7 is clamped to 1 before smoothing, so the level is 0.72 and not 1.224. Infinity is not
    // clamped to 1: like NaN it is read as 0 and leaves the peak alone.
    const Case cases[] = {
        {"above one", 1.7, 0.72, 1.0},
        {"below zero", -0.2, 0.0, 0.0},
        {"NaN", nan, 0.0, 0.0},
        {"infinity", infinity, 0.0, 0.0},
        {"minus infinity", -infinity, 0.0, 0.0},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        MicrophoneLevelSignal signal;
        signal.publish(entry.value);
        EXPECT_DOUBLE_EQ(signal.read().level, entry.level);
        EXPECT_DOUBLE_EQ(signal.read().peak, entry.peak);
    }
}

TEST(AudioInputLeaseTest, OneHolderAtATimeAndNotReentrant) {
    AudioInputLease lease;
    const QUuid microphone = QUuid::createUuid();
    const QUuid recognition = QUuid::createUuid();

    EXPECT_TRUE(lease.acquire(microphone));
    // A second acquire with the holder's own id is refused too, so a successful acquire means that
    // the lease was free.
    EXPECT_FALSE(lease.acquire(microphone));
    EXPECT_FALSE(lease.acquire(recognition));
    // Releasing a lease one does not hold changes nothing.
    lease.release(recognition);
    EXPECT_EQ(lease.owner(), microphone);
    lease.release(microphone);
    EXPECT_EQ(lease.owner(), std::nullopt);
    lease.release(microphone);
    EXPECT_TRUE(lease.acquire(recognition));
    EXPECT_FALSE(lease.acquire(microphone));

    EXPECT_EQ(AudioInputLease::shared(), AudioInputLease::shared());
    EXPECT_EQ(AudioInputLease::busyCode, QStringLiteral("audio_input_busy"));
}

TEST(AudioInputLeaseTest, ThreadsRacingForTheLeaseGetItOnceEachRound) {
    AudioInputLease lease;
    constexpr int threads = 4;
    constexpr int rounds = 2000;
    std::atomic<int> acquired{0};
    std::atomic<int> overlapping{0};
    std::atomic<int> holders{0};
    std::vector<QThread*> workers;
    for (int t = 0; t < threads; ++t) {
        workers.push_back(QThread::create([&] {
            const QUuid self = QUuid::createUuid();
            for (int round = 0; round < rounds; ++round) {
                // A refused acquire is not repeated, so a round may pass without a hold: the total
                // lies somewhere up to 4 * 2000 = 8000, and the test asks only that it is above 0.
                if (lease.acquire(self)) {
                    if (holders.fetch_add(1) != 0) {
                        overlapping.fetch_add(1);
                    }
                    acquired.fetch_add(1);
                    // The count goes down before the lease is released. The other way round,
                    // another thread could take the lease and still find 1 in `holders`, which
                    // would be counted as an overlap that did not happen.
                    holders.fetch_sub(1);
                    lease.release(self);
                }
            }
        }));
        workers.back()->start();
    }
    for (auto* worker : workers) {
        worker->wait();
        delete worker;
    }
    EXPECT_EQ(overlapping.load(), 0);
    EXPECT_GT(acquired.load(), 0);
    EXPECT_EQ(lease.owner(), std::nullopt);
}

TEST(NativeErrorCodeTest, DomainCharactersOutsideTheCodeAlphabetBecomeUnderscores) {
    struct Case {
        const char* name;
        QString domain;
        std::int64_t code;
        QString expected;
    };
    // The parts are joined with dots, so a dot inside the domain is replaced as well, while the
    // dash is kept. U+1F3A4 takes two UTF-16 units in a QString but gives one underscore, so its
    // domain of three characters becomes three underscores.
    const Case cases[] = {
        {"dots and a negative code", QStringLiteral("a.b-c"), -50, QStringLiteral("microphone_native_error.a_b-c.-50")},
        {"spaces", QStringLiteral("Audio Engine"), 7, QStringLiteral("microphone_native_error.Audio_Engine.7")},
        {"kept as it is", QStringLiteral("QAudio"), 1, QStringLiteral("microphone_native_error.QAudio.1")},
        {"one underscore per character", QStringLiteral("é\U0001F3A4/"), 0, QStringLiteral("microphone_native_error.___.0")},
        {"empty domain", QString(), 3, QStringLiteral("microphone_native_error..3")},
        {"large code", QStringLiteral("x"), 560557684, QStringLiteral("microphone_native_error.x.560557684")},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(nativeErrorCode(QStringLiteral("microphone_native_error"), entry.domain, entry.code), entry.expected);
    }
    EXPECT_EQ(nativeErrorCode(QStringLiteral("speech_native_error"), QStringLiteral("kAFAssistantErrorDomain"), 1110),
              QStringLiteral("speech_native_error.kAFAssistantErrorDomain.1110"));
}

class MicrophoneBridgeTest : public ::testing::Test {
protected:
    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    ChannelRegistry registry;
    std::shared_ptr<FakeAudioInput> input = std::make_shared<FakeAudioInput>();
    std::shared_ptr<FakePermissionAuthority> permissions = std::make_shared<FakePermissionAuthority>();
    std::shared_ptr<AudioInputLease> lease = std::make_shared<AudioInputLease>();
    // Members are built in the order written: the bridge needs the registry, input, permissions
    // and lease above it, and the channels use the registry it is registered on. The lease is a
    // new one and not AudioInputLease::shared(), so tests do not meet each other's holds.
    std::shared_ptr<MicrophoneBridge> bridge = MicrophoneBridge::registerOn(registry, input, permissions, lease);
    MethodChannel channel{QStringLiteral("quorbel/microphone"), registry};
    EventChannel levels{QStringLiteral("quorbel/microphone/levels"), registry};
    std::vector<ChannelValue> events;
    ChannelSubscription subscription;

    void listen() {
        subscription = levels.receiveBroadcastStream().listen([this](const ChannelValue& event) {
            events.push_back(event);
        });
        scheduler.flushMicrotasks();
    }

    ChannelValue call(const QString& method, ChannelValue arguments = {}) {
        return settle(scheduler, channel.invokeMethod(method, std::move(arguments)));
    }

    PlatformException startError() {
        return test::failureOf<PlatformException>(scheduler, channel.invokeMethod(QStringLiteral("start")));
    }

    // The level and peak of an event, checking its shape on the way.
    static std::pair<double, double> levelAndPeak(const ChannelValue& event) {
        const ChannelMap& values = event.asMap();
        EXPECT_EQ(values.size(), 2u);
        return {values.value(QStringLiteral("level")).asDouble(), values.value(QStringLiteral("peak")).asDouble()};
    }
};

TEST_F(MicrophoneBridgeTest, StartsOnTheInputsFormatAndSendsSmoothedLevelsEveryHalfSecond) {
    input->setFormat({44100.0, 2});
    listen();
    EXPECT_TRUE(call(QStringLiteral("start"), ChannelMap{{QStringLiteral("ignored"), true}}).isNull());
    EXPECT_TRUE(bridge->isActive());
    EXPECT_EQ(input->tapFormat(), (AudioInputFormat{44100.0, 2}));
    EXPECT_EQ(input->tapFrames(), 1024);
    EXPECT_EQ(lease->owner(), bridge->leaseId());

    // Nothing at start; the first event half a second later.
    scheduler.advance(499);
    EXPECT_TRUE(events.empty());
    scheduler.advance(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], ChannelValue(ChannelMap{{QStringLiteral("level"), 0.0}, {QStringLiteral("peak"), 0.0}}));

    ASSERT_TRUE(input->deliver(constantBlock(0.0085f)));
    scheduler.advance(500);
    ASSERT_EQ(events.size(), 2u);
    auto [level, peak] = levelAndPeak(events[1]);
    EXPECT_NEAR(level, 0.36, 1e-6);
    EXPECT_NEAR(peak, 0.5, 1e-6);

    input->deliver(constantBlock(0.0085f));
    scheduler.advance(500);
    std::tie(level, peak) = levelAndPeak(events[2]);
    EXPECT_NEAR(level, 0.4608, 1e-6);
    EXPECT_NEAR(peak, 0.5, 1e-6);

    // A loud block, then silence: the peak stays at 1 until stop.
    input->deliver(constantBlock(0.02f));
    // Each delivered block is a smoothing step of its own, but the event shows just the state at
    // the tick: 0.4608 rises to 0.849024 and falls to about 0.6113 before it is sent.
    input->deliver(constantBlock(0.0f));
    scheduler.advance(500);
    std::tie(level, peak) = levelAndPeak(events[3]);
    const double loud = 0.4608 + (1.0 - 0.4608) * 0.72;
    EXPECT_NEAR(level, loud - loud * 0.28, 1e-6);
    EXPECT_EQ(peak, 1.0);
    // Ten more silent blocks multiply the level by 0.72 ten times, about 0.037 in all, so 0.6113
    // falls to about 0.023.
    for (int i = 0; i < 10; ++i) {
        input->deliver(constantBlock(0.0f));
    }
    scheduler.advance(500);
    std::tie(level, peak) = levelAndPeak(events[4]);
    EXPECT_LT(level, 0.05);
    EXPECT_EQ(peak, 1.0);

    EXPECT_TRUE(call(QStringLiteral("stop")).isNull());
    EXPECT_FALSE(bridge->isActive());
    EXPECT_FALSE(input->isRunning());
    EXPECT_FALSE(input->hasTap());
    EXPECT_EQ(lease->owner(), std::nullopt);
    // No event at stop, none after.
    scheduler.advance(2000);
    EXPECT_EQ(events.size(), 5u);
}

TEST_F(MicrophoneBridgeTest, SilenceSendsZeroLevelAndPeakInEveryEvent) {
    listen();
    call(QStringLiteral("start"));
    // 80 blocks go in and four events come out: events follow the clock, not the blocks.
    for (int tick = 0; tick < 4; ++tick) {
        for (int block = 0; block < 20; ++block) {
            input->deliver(constantBlock(0.0f));
        }
        scheduler.advance(500);
    }
    ASSERT_EQ(events.size(), 4u);
    for (const auto& event : events) {
        EXPECT_EQ(event, ChannelValue(ChannelMap{{QStringLiteral("level"), 0.0}, {QStringLiteral("peak"), 0.0}}));
    }
}

TEST_F(MicrophoneBridgeTest, EveryStartErrorInCheckOrderLeavesTheBridgeIdle) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString code;
        ChannelValue details;
        bool installsTap;
    };
    const QUuid recognition = QUuid::createUuid();
    // Two cases set up two obstacles at once to fix the order of the checks: permission answers
    // before device, and device before lease. A bad format is reported with the domain
    // invalid_audio_format, the code 0 and no details, and no tap is installed for it.
    const Case cases[] = {
        {"never decided", [&] { permissions->setMicrophone(0); }, QStringLiteral("microphone_permission_required"), {},
         false},
        {"restricted", [&] { permissions->setMicrophone(1); }, QStringLiteral("microphone_permission_required"), {},
         false},
        {"denied", [&] { permissions->setMicrophone(2); }, QStringLiteral("microphone_permission_required"), {}, false},
        {"unknown authorization", [&] { permissions->setMicrophone(7); },
         QStringLiteral("microphone_permission_required"), {}, false},
        {"permission before device", [&] {
             permissions->setMicrophone(2);
             input->setHasDevice(false);
         }, QStringLiteral("microphone_permission_required"), {}, false},
        {"no input device", [&] { input->setHasDevice(false); }, QStringLiteral("microphone_device_unavailable"), {},
         false},
        {"device before lease", [&] {
             input->setHasDevice(false);
             lease->acquire(recognition);
         }, QStringLiteral("microphone_device_unavailable"), {}, false},
        {"recognition holds the input", [&] { lease->acquire(recognition); }, QStringLiteral("audio_input_busy"), {},
         false},
        {"no sample rate", [&] { input->setFormat({0.0, 1}); },
         QStringLiteral("microphone_native_error.invalid_audio_format.0"), {}, false},
        {"negative sample rate", [&] { input->setFormat({-48000.0, 1}); },
         QStringLiteral("microphone_native_error.invalid_audio_format.0"), {}, false},
        {"NaN sample rate", [&] { input->setFormat({nan, 1}); },
         QStringLiteral("microphone_native_error.invalid_audio_format.0"), {}, false},
        {"infinite sample rate", [&] { input->setFormat({infinity, 1}); },
         QStringLiteral("microphone_native_error.invalid_audio_format.0"), {}, false},
        {"no channels", [&] { input->setFormat({48000.0, 0}); },
         QStringLiteral("microphone_native_error.invalid_audio_format.0"), {}, false},
        {"the input refuses to start", [&] {
             // The error code has the dots and the blank of the domain replaced, while the details
             // carry the domain and the number as the input gave them.
             input->setStartError(AudioInputError{QStringLiteral("com.example.audio engine"), -50, {}});
         }, QStringLiteral("microphone_native_error.com_example_audio_engine.-50"),
         ChannelMap{{QStringLiteral("domain"), "com.example.audio engine"}, {QStringLiteral("code"), -50}}, true},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Puts back what the case before arranged, so that one obstacle does not hide the next;
        // the lease, for one, would still be held by recognition.
        permissions->setMicrophone(PermissionAuthority::authorized);
        input->setHasDevice(true);
        input->setFormat({48000.0, 1});
        input->setStartError(std::nullopt);
        lease->release(recognition);
        const int installs = input->installCount();
        entry.arrange();

        const PlatformException error = startError();
        EXPECT_EQ(error.code(), entry.code);
        EXPECT_FALSE(error.hasMessage());
        EXPECT_EQ(error.details(), entry.details);
        // With no details expected the left side must be false too, and && keeps asMap() from
        // being called on a value that is no map. With a map expected, the code in it must be an
        // integer.
        EXPECT_EQ(error.details().isMap() && error.details().asMap().value(QStringLiteral("code")).isInt(),
                  entry.details.isMap());

        EXPECT_FALSE(bridge->isActive());
        EXPECT_FALSE(bridge->isTapInstalled());
        EXPECT_FALSE(input->isRunning());
        EXPECT_FALSE(input->hasTap());
        // When the input refuses, the tap was installed once and is gone again, as hasTap() has
        // just shown; the other cases end before it. The fake counts over the whole table, hence
        // the difference.
        EXPECT_EQ(input->installCount() - installs, entry.installsTap ? 1 : 0);
        // Not compared with nullopt, because in some cases recognition still holds the lease.
        EXPECT_NE(lease->owner(), bridge->leaseId());
    }
    // After all of them, a start succeeds.
    lease->release(recognition);
    permissions->setMicrophone(PermissionAuthority::authorized);
    input->setHasDevice(true);
    input->setFormat({48000.0, 1});
    input->setStartError(std::nullopt);
    EXPECT_TRUE(call(QStringLiteral("start")).isNull());
}

TEST_F(MicrophoneBridgeTest, SecondStartFailsAndTheFirstRunContinues) {
    listen();
    call(QStringLiteral("start"));
    input->deliver(constantBlock(0.02f));
    // The refused start must not clean up as other failed starts do, since the input, the tap and
    // the lease belong to the first run.
    EXPECT_EQ(startError().code(), QStringLiteral("microphone_already_active"));
    EXPECT_TRUE(bridge->isActive());
    EXPECT_TRUE(input->isRunning());
    EXPECT_EQ(input->startCount(), 1);
    EXPECT_EQ(lease->owner(), bridge->leaseId());
    scheduler.advance(500);
    ASSERT_EQ(events.size(), 1u);
    // The loud block came before the refused start, so a peak of 1 shows that the refused start
    // did not reset the signal.
    EXPECT_EQ(levelAndPeak(events[0]).second, 1.0);
}

TEST_F(MicrophoneBridgeTest, WhileTheDeviceOpensTheLoopGoesOnAndAStopIsAnsweredAfterTheStart) {
    // The fake keeps back its answer to the start, which leaves the bridge in the state between
    // idle and active until releaseStartAnswers().
    input->holdStartAnswers();
    QStringList answered;
    Future<ChannelValue> started = channel.invokeMethod(QStringLiteral("start"));
    started.onComplete([&](std::exception_ptr error, const ChannelValue*) {
        answered.push_back(error ? QStringLiteral("start failed") : QStringLiteral("start"));
    });
    scheduler.flushMicrotasks();
    EXPECT_FALSE(started.isCompleted());
    // A start under way already counts against a second one: the call below is refused although
    // isActive() is still false.
    EXPECT_TRUE(bridge->isStarting());
    EXPECT_FALSE(bridge->isActive());
    // Meanwhile a second start is refused, and a stop waits for the first start's answer.
    EXPECT_EQ(startError().code(), QStringLiteral("microphone_already_active"));
    Future<ChannelValue> stopped = channel.invokeMethod(QStringLiteral("stop"));
    stopped.onComplete([&](std::exception_ptr error, const ChannelValue*) {
        answered.push_back(error ? QStringLiteral("stop failed") : QStringLiteral("stop"));
    });
    scheduler.flushMicrotasks();
    EXPECT_TRUE(answered.empty());

    input->releaseStartAnswers();
    scheduler.flushMicrotasks();
    EXPECT_EQ(answered, (QStringList{QStringLiteral("start"), QStringLiteral("stop")}));
    EXPECT_FALSE(bridge->isStarting());
    EXPECT_FALSE(bridge->isActive());
    EXPECT_FALSE(input->isRunning());
    EXPECT_FALSE(input->hasTap());
    EXPECT_EQ(lease->owner(), std::nullopt);
    // No level events from a run that was stopped.
    listen();
    scheduler.advance(1000);
    EXPECT_TRUE(events.empty());

    // A device that refuses after a while: the error comes with the start's answer, and ends idle.
    input->holdStartAnswers();
    input->setStartError(AudioInputError{QStringLiteral("QAudio"), 1, {}});
    Future<ChannelValue> refused = channel.invokeMethod(QStringLiteral("start"));
    refused.ignore();
    scheduler.flushMicrotasks();
    // The lease is taken before the device has answered, so recognition cannot slip in while it
    // opens; the refusal gives it back.
    EXPECT_EQ(lease->owner(), bridge->leaseId());
    input->releaseStartAnswers();
    EXPECT_EQ(test::failureOf<PlatformException>(scheduler, refused).code(), QStringLiteral("microphone_native_error.QAudio.1"));
    EXPECT_FALSE(bridge->isStarting());
    EXPECT_FALSE(input->hasTap());
    EXPECT_EQ(lease->owner(), std::nullopt);
}

TEST_F(MicrophoneBridgeTest, BusyWhileRecognitionHoldsTheLeaseAndFreeAfterItsCleanUp) {
    const QUuid recognition = QUuid::createUuid();
    ASSERT_TRUE(lease->acquire(recognition));
    EXPECT_EQ(startError().code(), QStringLiteral("audio_input_busy"));
    // The busy check comes before the input is touched, and the failed start leaves recognition's
    // hold as it was.
    EXPECT_EQ(input->installCount(), 0);
    EXPECT_EQ(input->startCount(), 0);
    EXPECT_EQ(lease->owner(), recognition);

    lease->release(recognition);
    EXPECT_TRUE(call(QStringLiteral("start")).isNull());
    // And the other way round: recognition is refused while the microphone runs.
    EXPECT_FALSE(lease->acquire(recognition));
    call(QStringLiteral("stop"));
    EXPECT_TRUE(lease->acquire(recognition));
}

TEST_F(MicrophoneBridgeTest, StopAnswersNullWhateverTheState) {
    EXPECT_TRUE(call(QStringLiteral("stop")).isNull());
    EXPECT_TRUE(call(QStringLiteral("stop")).isNull());
    call(QStringLiteral("start"));
    EXPECT_TRUE(call(QStringLiteral("stop")).isNull());
    EXPECT_TRUE(call(QStringLiteral("stop")).isNull());
    // Four stops, one run: the input is stopped and the tap removed once, for the stop that ended
    // the run.
    EXPECT_EQ(input->stopCount(), 1);
    EXPECT_EQ(input->removeCount(), 1);
    EXPECT_TRUE(uncaught.errors().empty());
}

TEST_F(MicrophoneBridgeTest, TheStreamIsIndependentOfTheMicrophone) {
    // Listening does not start the microphone.
    listen();
    EXPECT_FALSE(bridge->isActive());
    scheduler.advance(1000);
    EXPECT_TRUE(events.empty());

    call(QStringLiteral("start"));
    scheduler.advance(500);
    EXPECT_EQ(events.size(), 1u);

    // Cancelling does not stop it, and nothing is sent meanwhile.
    subscription.cancel();
    scheduler.flushMicrotasks();
    // Three ticks pass without a listener. They are not stored: the next listen brings one new
    // event and not four.
    scheduler.advance(1500);
    EXPECT_TRUE(bridge->isActive());
    EXPECT_EQ(events.size(), 1u);

    // A new listen receives the events of the same run.
    input->deliver(constantBlock(0.0085f));
    // The block came before the new listen and still counts in the next event: levels are kept up
    // to date without a listener.
    listen();
    scheduler.advance(500);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_NEAR(levelAndPeak(events[1]).first, 0.36, 1e-6);

    // The sink stays after stop: the next run's events arrive without a new listen.
    call(QStringLiteral("stop"));
    call(QStringLiteral("start"));
    scheduler.advance(500);
    EXPECT_EQ(events.size(), 3u);
}

TEST_F(MicrophoneBridgeTest, ASecondRunBeginsFromSilence) {
    listen();
    call(QStringLiteral("start"));
    input->deliver(constantBlock(0.02f));
    scheduler.advance(500);
    EXPECT_EQ(levelAndPeak(events.back()).second, 1.0);
    call(QStringLiteral("stop"));
    // The reading is back at zero right after the stop, before a new start could have reset it.
    EXPECT_EQ(bridge->currentReading().level, 0.0);
    EXPECT_EQ(bridge->currentReading().peak, 0.0);

    call(QStringLiteral("start"));
    scheduler.advance(500);
    EXPECT_EQ(events.back(), ChannelValue(ChannelMap{{QStringLiteral("level"), 0.0}, {QStringLiteral("peak"), 0.0}}));
}

TEST_F(MicrophoneBridgeTest, OtherMethodsAreNotImplemented) {
    // "levels" is the last part of the stream's channel name and not a method, and "Start" shows
    // that the case of a name counts.
    for (const char* method : {"Start", "pause", "levels", ""}) {
        SCOPED_TRACE(method);
        EXPECT_THROW(call(QString::fromUtf8(method)), MissingPluginException);
    }
    EXPECT_FALSE(bridge->isActive());
}

TEST_F(MicrophoneBridgeTest, ABridgeDestroyedWhileRunningStopsTheInputAndFreesTheLease) {
    call(QStringLiteral("start"));
    // The handlers are taken off the registry before the fixture's pointer is dropped, so that
    // nothing registered there keeps the bridge alive or calls it later.
    registry.setMethodCallHandler(QStringLiteral("quorbel/microphone"), {});
    registry.setStreamHandler(QStringLiteral("quorbel/microphone/levels"), nullptr);
    bridge.reset();
    EXPECT_FALSE(input->isRunning());
    EXPECT_FALSE(input->hasTap());
    EXPECT_EQ(lease->owner(), std::nullopt);
    // A level timer left behind would fire twice in this time, after its bridge is gone.
    scheduler.advance(1000);
    EXPECT_TRUE(uncaught.errors().empty());
}

}  // namespace
}  // namespace quorbel
