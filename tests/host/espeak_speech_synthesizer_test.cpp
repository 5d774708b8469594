/*
 * Runs the espeak speech synthesizer with the real engine, on its own and behind the method
 * channel bridge, and checks what is heard, what is reported and when. Playback goes to a fake PCM
 * output that counts and collects frames, except where a Qt output without a device is wanted. Two
 * clocks are at work: rendering takes real time, while playback, lead-ins and stall limits follow
 * a virtual scheduler that moves only when a test advances it. A test therefore calls speak, then
 * either flushes microtasks for immediate outcomes or loops in runUntil for outcomes that need
 * rendered audio. The recording delegate turns the callbacks into an ordered list that the tests
 * compare as a whole.
 */
#include "host/bridges/speech_synthesis_bridge.h"
#include "host/platform/espeak_engine.h"
#include "host/platform/espeak_speech_synthesizer.h"
#include "tests/host/doubles/fake_pcm_output.h"
#include "host/platform/qt_pcm_output.h"

#include "foundation/async/virtual_scheduler.h"
#include "foundation/channels/method_channel.h"
#include "product/implementations/macos_speech_synthesis_adapter.h"
#include "product/services/speech/speech_output_service.h"
#include "tests/product/models/qstring_printer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>

namespace quorbel {
namespace {

using namespace std::chrono_literals;

// The duration bounds, the stall and the stop cases rely on this taking some seconds to speak; a
// much shorter text could end before they reach their point.
const QString sentence = QStringLiteral("The weather is lovely today, so let us take a long walk in the park.");

// Real waits are for events, with a bound only against a hang.
constexpr qint64 hangGuardMs = 60'000;

// Reports as "start", "word", "finish", "cancel", "fail unavailable", "fail failed", with the
// virtual time of each.
class RecordingDelegate final : public SpeechSynthesizerDelegate {
public:
    // The utterance is ignored in each callback, so with several utterances queued only the order
    // and number of reports tell them apart.
    void speechDidStart(const SpeechUtterancePtr&) override { add(QStringLiteral("start")); }
    void speechWillSpeakWord(const SpeechUtterancePtr&) override { add(QStringLiteral("word")); }
    void speechDidFinish(const SpeechUtterancePtr&) override { add(QStringLiteral("finish")); }
    void speechDidCancel(const SpeechUtterancePtr&) override { add(QStringLiteral("cancel")); }
    void speechDidFail(const SpeechUtterancePtr&, SpeechOutputFailure failure) override {
        // A failure that is neither of the two named kinds is recorded as "fail failed", so a
        // further enumerator would show up under that text too.
        add(failure == SpeechOutputFailure::outputUnavailable ? QStringLiteral("fail unavailable")
            : failure == SpeechOutputFailure::voiceUnavailable ? QStringLiteral("fail voice")
                                                               : QStringLiteral("fail failed"));
    }

    // Both lists grow together in add, so timesMs[i] is the moment of reports[i].
    QStringList reports;
    std::vector<std::int64_t> timesMs;

private:
    void add(const QString& report) {
        reports.append(report);
        // The tests subtract readings of their own VirtualScheduler from these times, so one has
        // to be the current scheduler whenever a report arrives.
        timesMs.push_back(Scheduler::current().nowMs());
    }
};

SpeechUtterancePtr utterance(const QString& text, const QString& voiceId, Milliseconds lead = 0ms) {
    auto result = std::make_shared<SpeechUtterance>();
    result->text = text;
    result->voiceId = voiceId;
    result->preUtteranceDelay = lead;
    return result;
}

class EspeakSpeechSynthesizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so a machine without the engine
        // gets this one message instead of a series of misleading ones.
        ASSERT_TRUE(engine->isAvailable()) << "espeak-ng or its data is missing";
        synthesizer->setDelegate(delegate);
    }

    // Plays in virtual time, 10 ms a step, while rendering goes on in real time.
    void runUntil(const std::function<bool()>& done) {
        // The guard measures real time. Virtual time has no bound here and may run far ahead while
        // the engine is still rendering.
        QElapsedTimer guard;
        guard.start();
        while (!done() && guard.elapsed() < hangGuardMs) {
            // Both steps are needed in each round: the first handles what is queued for this
            // thread's Qt event loop, the second runs the scheduler's work that falls due in the
            // next 10 ms.
            QCoreApplication::processEvents();
            scheduler.advance(10);
        }
        // The condition is evaluated once more here, so it must have no side effects. The
        // assertion leaves only this helper; the calling test carries on after it.
        ASSERT_TRUE(done()) << "no end within the hang guard";
    }

    // Renders into memory and returns the samples.
    std::vector<std::int16_t> render(const QString& voiceId, const QString& text = sentence) {
        struct Collected {
            std::mutex lock;
            std::vector<std::int16_t> samples;
            std::atomic<bool> ended{false};
            int sampleRate = 0;
        };
        // The callback shares ownership of the collection, so a buffer that arrives after the wait
        // below has timed out still finds live memory.
        auto collected = std::make_shared<Collected>();
        synthesizer->write(utterance(text, voiceId), [collected](const SpeechAudioBuffer& buffer) {
            std::lock_guard lock(collected->lock);
            collected->sampleRate = buffer.sampleRate;
            // An empty buffer marks the end. The flag is set while the lock is held, so a reader
            // that sees it and then takes the lock waits until this last call is done with the
            // data.
            if (buffer.samples.empty()) {
                collected->ended = true;
            }
            collected->samples.insert(collected->samples.end(), buffer.samples.begin(), buffer.samples.end());
        });
        QElapsedTimer guard;
        guard.start();
        // This wait neither processes Qt events nor advances the virtual clock, so a rendering
        // into memory has to reach its end marker without either. The flag is atomic because it is
        // polled here without the lock.
        while (!collected->ended && guard.elapsed() < hangGuardMs) {
            QThread::msleep(1);
        }
        EXPECT_TRUE(collected->ended);
        std::lock_guard lock(collected->lock);
        // This holds for a rendering without a single sample as well, since the end marker carries
        // the sample rate too.
        EXPECT_EQ(collected->sampleRate, engine->sampleRate());
        // The copy is made before the lock is released.
        return collected->samples;
    }

    // The order of these members matters. The synthesizer's initializer uses the engine and the
    // output, and since destruction runs in reverse, the scheduler outlives everything that may
    // still refer to it.
    VirtualScheduler scheduler;
    std::shared_ptr<EspeakEngine> engine = EspeakEngine::shared();
    std::shared_ptr<FakePcmOutput> output = std::make_shared<FakePcmOutput>();
    std::shared_ptr<EspeakSpeechSynthesizer> synthesizer = EspeakSpeechSynthesizer::create(engine, output);
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(EspeakSpeechSynthesizerTest, KnowsTheEnglishVoicesByTheirIds) {
    struct Case {
        const char* id;
        bool installed;
    };
    // The accepted form is the prefix "espeak-ng:", a lower-case language and at most one known
    // variant after a plus sign. An id fails without the prefix, in upper case, with an empty or
    // unknown variant, or with a second one.
    const Case cases[] = {
        {"espeak-ng:en-us", true},         {"espeak-ng:en-gb", true},        {"espeak-ng:en-us+f3", true},
        {"espeak-ng:en-gb+m3", true},      {"espeak-ng:en-gb-x-rp+f5", true}, {"espeak-ng:en-us+nope", false},
        {"espeak-ng:en-zz", false},        {"en-us", false},                  {"espeak-ng:EN-US", false},
        {"espeak-ng:en-us+f3+m1", false},  {"espeak-ng:en-us+", false},       {"espeak-ng:", false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.id);
        EXPECT_EQ(engine->hasVoice(QString::fromUtf8(entry.id)), entry.installed);
    }
    // The language part is mapped to the engine's own voice name, while the variant is carried
    // over unchanged: en-gb+f3 becomes gmw/en+f3.
    EXPECT_EQ(engine->voiceName(QStringLiteral("espeak-ng:en-gb+f3")), QByteArray("gmw/en+f3"));
}

TEST_F(EspeakSpeechSynthesizerTest, RendersASentenceInTheUsAndTheUkVoiceIntoMemory) {
    const auto us = render(QStringLiteral("espeak-ng:en-us"));
    const auto uk = render(QStringLiteral("espeak-ng:en-gb+f3"));
    for (const auto* samples : {&us, &uk}) {
        // Fourteen words at a speaking pace: some seconds of audio, and clearly not silence.
        const double seconds = static_cast<double>(samples->size()) / engine->sampleRate();
        EXPECT_GT(seconds, 2.0);
        EXPECT_LT(seconds, 8.0);
        double energy = 0;
        for (const std::int16_t sample : *samples) {
            energy += static_cast<double>(sample) * sample;
        }
        // This is the root mean square of the samples. Silence gives 0, and 500 is about 1.5
        // percent of the 16-bit full scale of 32767.
        EXPECT_GT(std::sqrt(energy / static_cast<double>(samples->size())), 500.0);
    }
    // Equal samples would mean that the voice id had no effect on the rendering.
    EXPECT_NE(us, uk);
    // Nothing was played.
    EXPECT_EQ(output->shared->openCount, 0);
    // write hands its result to the callback alone; the delegate hears only of utterances passed
    // to speak.
    EXPECT_TRUE(delegate->reports.isEmpty());
}

TEST_F(EspeakSpeechSynthesizerTest, StartsWithTheLeadInReachesTheFirstWordAndFinishesWhenDrained) {
    const std::int64_t began = scheduler.nowMs();
    synthesizer->speak(utterance(QStringLiteral("Good morning."), QStringLiteral("espeak-ng:en-us"), 250ms));
    // The synthesizer counts as speaking as soon as speak returns, before any event has been
    // processed or any audio rendered.
    EXPECT_TRUE(synthesizer->isSpeaking());
    runUntil([&] { return delegate->reports.contains(QStringLiteral("finish")); });
    // The text has two words but there is one "word" report: only the first word of an utterance
    // is announced.
    EXPECT_EQ(delegate->reports, (QStringList{"start", "word", "finish"}));
    EXPECT_FALSE(synthesizer->isSpeaking());
    // The lead-in is silence at the head of the audio; the first word comes after it.
    const auto& appended = output->shared->appended;
    // A quarter of the rate is the 250 ms lead-in in frames, rounded down: at 22050 Hz, for
    // instance, 5512 frames.
    const std::size_t leadFrames = static_cast<std::size_t>(engine->sampleRate() / 4);
    // The iterator arithmetic below would run past the end of a shorter recording, so this check
    // has to be fatal.
    ASSERT_GT(appended.size(), leadFrames);
    EXPECT_TRUE(std::all_of(appended.begin(), appended.begin() + leadFrames, [](std::int16_t s) { return s == 0; }));
    EXPECT_GE(delegate->timesMs[1] - began, 250);
    // Finish must wait until the audio has been played, not merely handed over. 44100 frames at
    // 22050 Hz last 2000 ms, so the report may come no earlier than 1980 ms; the 20 ms of slack
    // are two steps of runUntil.
    EXPECT_GE(delegate->timesMs[2] - began,
              static_cast<std::int64_t>(appended.size()) * 1000 / engine->sampleRate() - 20);
}

TEST_F(EspeakSpeechSynthesizerTest, AStopDropsThePlaybackAtOnce) {
    synthesizer->speak(utterance(sentence, QStringLiteral("espeak-ng:en-gb")));
    synthesizer->speak(utterance(QStringLiteral("Queued."), QStringLiteral("espeak-ng:en-gb")));
    runUntil([&] { return delegate->reports.contains(QStringLiteral("word")); });
    EXPECT_TRUE(synthesizer->stopSpeaking());
    EXPECT_FALSE(synthesizer->isSpeaking());
    EXPECT_EQ(output->shared->stopCount, 1);
    scheduler.flushMicrotasks();
    // One cancel is for the utterance being played and one for the queued utterance, which never
    // began and so has no start of its own.
    EXPECT_EQ(delegate->reports, (QStringList{"start", "word", "cancel", "cancel"}));
    // Five more virtual seconds and a round of events give leftover timers and late rendering
    // results the chance to report; after the cancels nothing more may come.
    scheduler.advance(5000);
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate->reports.size(), 4);
}

TEST_F(EspeakSpeechSynthesizerTest, WithoutASoundDeviceOrWhenItStallsTheUtteranceFails) {
    output->shared->hasDevice = false;
    synthesizer->speak(utterance(QStringLiteral("Hello."), QStringLiteral("espeak-ng:en-us")));
    // Flushing microtasks is enough, because a missing device is reported without waiting for
    // rendered audio and without a start.
    scheduler.flushMicrotasks();
    EXPECT_EQ(delegate->reports, QStringList{"fail unavailable"});
    EXPECT_FALSE(synthesizer->isSpeaking());

    // The same synthesizer is used again, so a failed utterance must not keep a later one from
    // starting.
    output->shared->hasDevice = true;
    output->shared->stallAfterFrames = 2000;
    synthesizer->speak(utterance(sentence, QStringLiteral("espeak-ng:en-us")));
    // Four reports are the one from the first utterance plus start, word and failure of the
    // second.
    runUntil([&] { return delegate->reports.size() == 4; });
    EXPECT_EQ(delegate->reports, (QStringList{"fail unavailable", "start", "word", "fail failed"}));
    // 2000 frames are under 0.1 s of audio; then the device takes nothing for the stall limit.
    EXPECT_GE(delegate->timesMs[3] - delegate->timesMs[1], EspeakSpeechSynthesizer::stallLimit.count());
    EXPECT_FALSE(synthesizer->isSpeaking());
}

TEST_F(EspeakSpeechSynthesizerTest, TheBridgeAnswersItsCodeOnAMachineWithoutSoundDevice) {
    ChannelRegistry registry;
    // The real output, asked for the machine's device, finds none (as on a machine without a card).
    auto noDevice = std::make_shared<QtPcmOutput>([] { return QAudioDevice(); });
    SpeechSynthesisBridge::Dependencies dependencies;
    dependencies.makeSynthesizer = [this, noDevice]() -> std::shared_ptr<SpeechSynthesizing> {
        return EspeakSpeechSynthesizer::create(engine, noDevice);
    };
    dependencies.voices = engine;
    dependencies.trace = std::make_shared<SpeechSynthesisTrace>(std::nullopt);
    // The warmer gets the same factory as the bridge. It has to be built before the dependencies
    // are moved away in the next statement.
    dependencies.voiceWarmer = SilentVoiceWarmer::create(dependencies.makeSynthesizer);
    // The returned bridge is not kept, so the registration alone has to be enough for the call to
    // be answered.
    SpeechSynthesisBridge::registerOn(registry, std::move(dependencies));
    auto answer = MethodChannel(SpeechSynthesisBridge::channelName, registry)
                      .invokeMethod(QStringLiteral("speak"), ChannelMap{{"text", "Hello."}, {"voiceId", "espeak-ng:en-us"}});
    answer.ignore();
    runUntil([&] { return answer.isCompleted(); });
    try {
        // Rethrowing gives access to the typed error and its code. An exception of another type
        // passes the catch and fails the test.
        std::rethrow_exception(answer.error());
    } catch (const PlatformException& error) {
        EXPECT_EQ(error.code(), QStringLiteral("speech_synthesis_output_unavailable"));
    }
}

TEST_F(EspeakSpeechSynthesizerTest, APlanFromTheAppIsSpokenPartByPartThroughTheBridge) {
    ChannelRegistry registry;
    SpeechSynthesisBridge::Dependencies dependencies;
    dependencies.makeSynthesizer = [this]() -> std::shared_ptr<SpeechSynthesizing> {
        return EspeakSpeechSynthesizer::create(engine, output);
    };
    dependencies.voices = engine;
    dependencies.trace = std::make_shared<SpeechSynthesisTrace>(std::nullopt);
    dependencies.voiceWarmer = SilentVoiceWarmer::create(dependencies.makeSynthesizer);
    auto bridge = SpeechSynthesisBridge::registerOn(registry, std::move(dependencies));
    // Service, adapter and bridge meet in this one registry: a plan goes from the service through
    // the adapter and the channel to the bridge, and from there to a synthesizer on the fake
    // output.
    auto speech = SpeechOutputService::create(std::make_shared<MacosSpeechSynthesisAdapter>(registry));

    const std::int64_t began = scheduler.nowMs();
    auto played = speech->playPlan(SpeechPlan::texts({QStringLiteral("Good morning."), QStringLiteral("How are you?")}),
                                   QStringLiteral("espeak-ng:en-gb+f3"));
    runUntil([&] { return played.isCompleted(); });
    EXPECT_FALSE(played.hasError());
    EXPECT_FALSE(speech->isBusy());
    EXPECT_EQ(bridge->state(), SpeechSynthesisBridge::State::idle);
    // Two playbacks; the first without lead-in, the second after its own lead-in of 0.25 s.
    EXPECT_EQ(output->shared->openCount, 2);
    const auto& appended = output->shared->appended;
    const std::size_t quarterSecond = static_cast<std::size_t>(engine->sampleRate() / 4);
    ASSERT_GT(appended.size(), quarterSecond);
    // Sound within the first quarter second shows that the first part had no lead-in; with one,
    // this stretch would be all zeros as in the lead-in test.
    EXPECT_TRUE(std::any_of(appended.begin(), appended.begin() + quarterSecond, [](std::int16_t s) { return s != 0; }));
    // The fake output collects the frames of both playbacks in one list, so this is the length of
    // the whole plan, including the second lead-in. Parts played over each other would take less
    // virtual time than that.
    const double heardSeconds = static_cast<double>(appended.size()) / engine->sampleRate();
    EXPECT_GE(static_cast<double>(scheduler.nowMs() - began) / 1000, heardSeconds);
}

}  // namespace
}  // namespace quorbel

namespace quorbel {
namespace {

// An unknown voice is a voice failure, not an output failure; a rendering into memory ends with
// its end marker whatever its outcome, so a voice warm-up always completes and lets its renderer go.
TEST_F(EspeakSpeechSynthesizerTest, AnUnknownVoiceFailsAsSuchAndEveryRenderingEnds) {
    synthesizer->speak(utterance(QStringLiteral("Hello."), QStringLiteral("espeak-ng:en-zz")));
    scheduler.flushMicrotasks();
    EXPECT_EQ(delegate->reports, QStringList{"fail voice"});
    EXPECT_FALSE(synthesizer->isSpeaking());

    // render also checks that the end marker arrived, so an empty result here means a rendering
    // that ended, not one that hung.
    EXPECT_TRUE(render(QStringLiteral("espeak-ng:en-zz")).empty());

    auto warmer = SilentVoiceWarmer::create([this] { return EspeakSpeechSynthesizer::create(engine, output); });
    int completions = 0;
    warmer->warm(QStringLiteral("espeak-ng:en-zz"), [&completions] { ++completions; });
    warmer->warm(QStringLiteral("espeak-ng:en-us"), [&completions] { ++completions; });
    // The comparison is exact, so each warm-up has to call back once, the failing one included; a
    // third call arriving early would leave the loop waiting until the hang guard.
    runUntil([&] { return completions == 2; });
    EXPECT_EQ(warmer->activeCount(), 0u);

    // Through the bridge: a voice that is gone by the hand-over is answered as unavailable.
    ChannelRegistry registry;
    SpeechSynthesisBridge::Dependencies dependencies;
    dependencies.makeSynthesizer = [this]() -> std::shared_ptr<SpeechSynthesizing> {
        return EspeakSpeechSynthesizer::create(engine, output);
    };
    // Claiming that every voice exists gets the request past a check against the voice list, so
    // the failure has to come from the synthesizer itself.
    struct EveryVoice final : SpeechVoices {
        bool hasVoice(const QString&) override { return true; }
    };
    dependencies.voices = std::make_shared<EveryVoice>();
    dependencies.trace = std::make_shared<SpeechSynthesisTrace>(std::nullopt);
    dependencies.voiceWarmer = warmer;
    SpeechSynthesisBridge::registerOn(registry, std::move(dependencies));
    auto answer = MethodChannel(SpeechSynthesisBridge::channelName, registry)
                      .invokeMethod(QStringLiteral("speak"), ChannelMap{{"text", "Hello."}, {"voiceId", "espeak-ng:en-zz"}});
    answer.ignore();
    runUntil([&] { return answer.isCompleted(); });
    try {
        std::rethrow_exception(answer.error());
    } catch (const PlatformException& error) {
        // The code differs from the one for a missing sound device, so a caller can tell the two
        // failures apart.
        EXPECT_EQ(error.code(), QStringLiteral("speech_synthesis_voice_unavailable"));
    }
}

// A NUL or another character the engine cannot speak no longer cuts the text short: all of it is
// heard, as the call's success says.
TEST_F(EspeakSpeechSynthesizerTest, CharactersTheEngineCannotSpeakAreRemovedBeforeSynthesis) {
    // Control characters become one space each, so words on either side do not run together: 0x7f
    // followed by 0x85 leaves two spaces. Tab and newline stay. Lone surrogates and noncharacters
    // such as U+FFFE or U+10FFFF vanish without a space, while a valid surrogate pair, here the
    // emoji, is kept.
    const struct {
        QString text;
        QString speakable;
    } cases[] = {
        {QStringLiteral("one two") + QChar(u'\0') + QStringLiteral("three"), QStringLiteral("one two three")},
        {QStringLiteral("a") + QChar(0x01) + QStringLiteral("b") + QChar(0x7f) + QChar(0x85) + QStringLiteral("c\td\ne"),
         QStringLiteral("a b  c\td\ne")},
        {QStringLiteral("x") + QChar(0xD800) + QStringLiteral("y") + QChar(0xDC00), QStringLiteral("xy")},
        {QStringLiteral("x\uFFFEy\uFDD0z"), QStringLiteral("xyz")},
        {QString::fromUcs4(U"caf\u00e9 \U0001F600 \U0010FFFF"), QString::fromUcs4(U"caf\u00e9 \U0001F600 ")},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(EspeakEngine::speakableText(entry.text), entry.speakable) << entry.text.toStdString();
    }
    const QString words = QStringLiteral("one two three four five six");
    QString withNul = words;
    // Index 7 is the space after "two". The NUL is turned back into a space before synthesis, so
    // both texts should sound alike.
    withNul[7] = QChar(u'\0');
    const auto whole = render(QStringLiteral("espeak-ng:en-us"), words);
    const auto heard = render(QStringLiteral("espeak-ng:en-us"), withNul);
    // Text cut off at the NUL would leave two words of six, far below nine tenths of the full
    // length.
    EXPECT_GT(static_cast<double>(heard.size()), 0.9 * static_cast<double>(whole.size()));
}

// A long text is rendered only a window ahead of playback: the output never holds much more than
// the window unplayed, whatever the length of the text.
TEST_F(EspeakSpeechSynthesizerTest, RenderingRunsOnlyAWindowAheadOfPlayback) {
    constexpr Milliseconds window{1000};
    auto windowed = EspeakSpeechSynthesizer::create(engine, output, window);
    // This is a second synthesizer next to the fixture's, which stays idle here, so the delegate
    // and the output see only the windowed one.
    windowed->setDelegate(delegate);
    QString text;
    for (int round = 0; round < 20; ++round) {
        text += sentence + QLatin1Char(' ');
    }
    windowed->speak(utterance(text, QStringLiteral("espeak-ng:en-us")));
    runUntil([&] { return delegate->reports.contains(QStringLiteral("finish")); });
    // With a window of 1000 ms this equals the sample rate, so 60 windows are one minute of audio.
    // At 22050 Hz the limit on unplayed frames below would be 2 * 22050 + 2205 = 46305.
    const std::int64_t windowFrames = window.count() * engine->sampleRate() / 1000;
    // 20 sentences are well over a minute of speech, all of it played.
    EXPECT_GT(static_cast<std::int64_t>(output->shared->appended.size()), 60 * windowFrames);
    // At most the window, plus what the engine rendered while the output was full, plus a block.
    EXPECT_LE(output->shared->mostUnplayed, 2 * windowFrames + engine->sampleRate() / 10);
}

// libespeak-ng is loaded when the engine starts. One that cannot be loaded, or that lacks a
// function the engine calls, leaves the engine unavailable with a reason that names the library and
// how to repair it; an utterance then fails as one in a voice that is not there.
TEST(EspeakEngineLibraryTest, ALibraryThatCannotBeLoadedLeavesTheEngineUnavailableAndNamesIt) {
    // The package to reinstall is derived from the file name by dropping ".so.", so
    // libquorbel-absent.so.1 gives libquorbel-absent1. The second library does load and fails only
    // when its functions are looked up.
    const struct {
        QString library;
        QStringList said;
    } cases[] = {
        {QStringLiteral("libquorbel-absent.so.1"),
         {QStringLiteral("The library libquorbel-absent.so.1 could not be loaded"),
          QStringLiteral("sudo apt-get install --reinstall libquorbel-absent1")}},
        // A library that loads, but is not espeak-ng.
        {QStringLiteral("libm.so.6"), {QStringLiteral("The library libm.so.6 lacks the function espeak_Initialize")}},
    };
    for (const auto& [library, said] : cases) {
        SCOPED_TRACE(library.toStdString());
        // Only the library name differs from the regular data, so the failure can be put down to
        // it.
        EspeakEngine::Data data = EspeakEngine::debianData();
        data.library = library;
        // A separate engine is built instead of the shared one, which the fixture's tests need in
        // working order.
        auto engine = std::make_shared<EspeakEngine>(data);
        EXPECT_FALSE(engine->isAvailable());
        for (const QString& words : said) {
            EXPECT_TRUE(engine->unavailableReason().contains(words)) << engine->unavailableReason().toStdString();
        }
        // An unavailable engine has a rate of 0, so code that divides by the rate must check for
        // availability first.
        EXPECT_EQ(engine->sampleRate(), 0);
        EXPECT_TRUE(engine->listVoices().languageVoices.empty());

        VirtualScheduler scheduler;
        // The output is a working fake, so the failure below stems from the engine and not from a
        // missing device.
        auto synthesizer = EspeakSpeechSynthesizer::create(engine, std::make_shared<FakePcmOutput>());
        auto delegate = std::make_shared<RecordingDelegate>();
        synthesizer->setDelegate(delegate);
        synthesizer->speak(utterance(sentence, QStringLiteral("espeak-ng:en-us")));
        scheduler.flushMicrotasks();
        EXPECT_EQ(delegate->reports, QStringList{"fail voice"});
    }
}

}  // namespace
}  // namespace quorbel
