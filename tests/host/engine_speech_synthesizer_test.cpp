#include "host/bridges/speech_synthesis_bridge.h"
#include "host/platform/engine_speech_synthesizer.h"
#include "host/platform/qt_pcm_output.h"
#include "tests/host/doubles/fake_pcm_output.h"
#include "tests/host/speech_engine_cases.h"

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

const QString sentence = QStringLiteral("The weather is lovely today, so let us take a long walk in the park.");

// Real waits are for events, with a bound only against a hang.
constexpr qint64 hangGuardMs = 60'000;

// Reports as "start", "word", "finish", "cancel", "fail unavailable", "fail failed", with the
// virtual time of each.
class RecordingDelegate final : public SpeechSynthesizerDelegate {
public:
    void speechDidStart(const SpeechUtterancePtr&) override { add(QStringLiteral("start")); }
    void speechWillSpeakWord(const SpeechUtterancePtr&) override { add(QStringLiteral("word")); }
    void speechDidFinish(const SpeechUtterancePtr&) override { add(QStringLiteral("finish")); }
    void speechDidCancel(const SpeechUtterancePtr&) override { add(QStringLiteral("cancel")); }
    void speechDidFail(const SpeechUtterancePtr&, SpeechOutputFailure failure) override {
        add(failure == SpeechOutputFailure::outputUnavailable ? QStringLiteral("fail unavailable")
            : failure == SpeechOutputFailure::voiceUnavailable ? QStringLiteral("fail voice")
                                                               : QStringLiteral("fail failed"));
    }

    QStringList reports;
    std::vector<std::int64_t> timesMs;

private:
    void add(const QString& report) {
        reports.append(report);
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

// Each behaviour of the synthesizer, on each of the platform's engines.
class EngineSpeechSynthesizerTest : public ::testing::TestWithParam<test::SpeechEngineCase> {
protected:
    void SetUp() override {
        QUORBEL_REQUIRE_SPEECH_ENGINE(GetParam(), *engine);
        synthesizer->setDelegate(delegate);
    }

    int sampleRate() const { return *engine->voiceSampleRate(voice); }
    // The bridge over the engine and the test's sound output.
    std::shared_ptr<SpeechSynthesisBridge> makeBridge(ChannelRegistry& registry, std::shared_ptr<PcmOutput> sound) {
        SpeechSynthesisBridge::Dependencies dependencies;
        dependencies.makeSynthesizer = [this, sound]() -> std::shared_ptr<SpeechSynthesizing> {
            return EngineSpeechSynthesizer::create(engine, sound);
        };
        dependencies.voices = engine;
        dependencies.trace = std::make_shared<SpeechSynthesisTrace>(std::nullopt);
        dependencies.voiceWarmer = SilentVoiceWarmer::create(dependencies.makeSynthesizer);
        return SpeechSynthesisBridge::registerOn(registry, std::move(dependencies));
    }

    // Plays in virtual time, 10 ms a step, while rendering goes on in real time.
    void runUntil(const std::function<bool()>& done) {
        QElapsedTimer guard;
        guard.start();
        while (!done() && guard.elapsed() < hangGuardMs) {
            QCoreApplication::processEvents();
            scheduler.advance(10);
        }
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
        auto collected = std::make_shared<Collected>();
        synthesizer->write(utterance(text, voiceId), [collected](const SpeechAudioBuffer& buffer) {
            std::lock_guard lock(collected->lock);
            collected->sampleRate = buffer.sampleRate;
            if (buffer.samples.empty()) {
                collected->ended = true;
            }
            collected->samples.insert(collected->samples.end(), buffer.samples.begin(), buffer.samples.end());
        });
        QElapsedTimer guard;
        guard.start();
        while (!collected->ended && guard.elapsed() < hangGuardMs) {
            QThread::msleep(1);
        }
        EXPECT_TRUE(collected->ended);
        std::lock_guard lock(collected->lock);
        EXPECT_EQ(collected->sampleRate, engine->voiceSampleRate(voiceId).value_or(0));
        return collected->samples;
    }

    VirtualScheduler scheduler;
    const QString voice = GetParam().voice;
    const QString otherVoice = GetParam().otherVoice;
    std::shared_ptr<SpeechEngine> engine = GetParam().make();
    std::shared_ptr<FakePcmOutput> output = std::make_shared<FakePcmOutput>();
    std::shared_ptr<EngineSpeechSynthesizer> synthesizer = EngineSpeechSynthesizer::create(engine, output);
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

INSTANTIATE_TEST_SUITE_P(Engines, EngineSpeechSynthesizerTest, ::testing::ValuesIn(test::speechEngineCases()),
                         test::engineCaseName);

// espeak-ng speaks any language voice with any variant; the ids are matched exactly.
TEST(EspeakEngineTest, KnowsTheEnglishVoicesByTheirIds) {
    EspeakEngine engine;
    ASSERT_TRUE(engine.isAvailable()) << engine.unavailableReason().toStdString();
    struct Case {
        const char* id;
        bool installed;
    };
    const Case cases[] = {
        {"espeak-ng:en-us", true},         {"espeak-ng:en-gb", true},        {"espeak-ng:en-us+f3", true},
        {"espeak-ng:en-gb+m3", true},      {"espeak-ng:en-gb-x-rp+f5", true}, {"espeak-ng:en-us+nope", false},
        {"espeak-ng:en-zz", false},        {"en-us", false},                  {"espeak-ng:EN-US", false},
        {"espeak-ng:en-us+f3+m1", false},  {"espeak-ng:en-us+", false},       {"espeak-ng:", false},
        {"flite:cmu_us_slt", false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.id);
        EXPECT_EQ(engine.hasVoice(QString::fromUtf8(entry.id)), entry.installed);
    }
    EXPECT_EQ(engine.voiceName(QStringLiteral("espeak-ng:en-gb+f3")), QByteArray("gmw/en+f3"));
    EXPECT_EQ(engine.voiceSampleRate(QStringLiteral("espeak-ng:en-gb+f3")), 22050);
}

// Flite speaks the voices it offers, each a library of libflite1, at their own sample rate.
TEST(FliteEngineTest, KnowsItsVoicesByTheirIds) {
    FliteEngine engine;
    if (!engine.isAvailable()) {
        GTEST_SKIP() << "CMU Flite is not installed (scripts/setup installs libflite1): "
                     << engine.unavailableReason().toStdString();
    }
    const struct {
        const char* id;
        std::optional<int> sampleRate;
    } cases[] = {
        {"flite:cmu_us_slt", 16000}, {"flite:cmu_us_rms", 16000},   {"flite:cmu_us_kal16", 16000},
        {"flite:cmu_us_awb", 16000}, {"flite:cmu_us_kal", {}},      {"flite:CMU_US_SLT", {}},
        {"flite:", {}},              {"cmu_us_slt", {}},            {"espeak-ng:en-us", {}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.id);
        EXPECT_EQ(engine.voiceSampleRate(QString::fromUtf8(entry.id)), entry.sampleRate);
        EXPECT_EQ(engine.hasVoice(QString::fromUtf8(entry.id)), entry.sampleRate.has_value());
    }
    EXPECT_TRUE(engine.ownsVoiceId(QStringLiteral("flite:cmu_us_kal")));
    EXPECT_FALSE(engine.ownsVoiceId(QStringLiteral("espeak-ng:en-us")));
}

// The voice list names Flite's voices as the App's table of better voices knows them: the App
// counts a voice installed when its name, language, gender and quality all match.
TEST(FliteEngineTest, ListsItsVoicesAsEnhancedUnderTheNamesTheAppKnows) {
    FliteEngine engine;
    if (!engine.isAvailable()) {
        GTEST_SKIP() << "CMU Flite is not installed (scripts/setup installs libflite1): "
                     << engine.unavailableReason().toStdString();
    }
    using Gender = PlatformVoiceGender;
    const auto voice = [](const char* id, const char* name, const char* language, Gender gender) {
        return PlatformVoice{QString::fromUtf8(id), QString::fromUtf8(name), QString::fromUtf8(language), gender,
                             PlatformVoiceQuality::enhanced};
    };
    EXPECT_EQ(engine.installedVoices(), (std::vector<PlatformVoice>{
                                            voice("flite:cmu_us_slt", "Flite SLT", "en-US", Gender::female),
                                            voice("flite:cmu_us_rms", "Flite RMS", "en-US", Gender::male),
                                            voice("flite:cmu_us_kal16", "Flite KAL", "en-US", Gender::male),
                                            voice("flite:cmu_us_awb", "Flite AWB", "en-GB", Gender::male),
                                        }));
}

TEST_P(EngineSpeechSynthesizerTest, RendersASentenceInTwoVoicesIntoMemory) {
    const auto first = render(voice);
    const auto second = render(otherVoice);
    for (const auto* samples : {&first, &second}) {
        // Fourteen words at a speaking pace: some seconds of audio, and clearly not silence.
        const double seconds = static_cast<double>(samples->size()) / sampleRate();
        EXPECT_GT(seconds, 2.0);
        EXPECT_LT(seconds, 8.0);
        double energy = 0;
        for (const std::int16_t sample : *samples) {
            energy += static_cast<double>(sample) * sample;
        }
        EXPECT_GT(std::sqrt(energy / static_cast<double>(samples->size())), 500.0);
    }
    EXPECT_NE(first, second);
    // Nothing was played.
    EXPECT_EQ(output->shared->openCount, 0);
    EXPECT_TRUE(delegate->reports.isEmpty());
}

TEST_P(EngineSpeechSynthesizerTest, StartsWithTheLeadInReachesTheFirstWordAndFinishesWhenDrained) {
    const std::int64_t began = scheduler.nowMs();
    synthesizer->speak(utterance(QStringLiteral("Good morning."), voice, 250ms));
    EXPECT_TRUE(synthesizer->isSpeaking());
    runUntil([&] { return delegate->reports.contains(QStringLiteral("finish")); });
    EXPECT_EQ(delegate->reports, (QStringList{"start", "word", "finish"}));
    EXPECT_FALSE(synthesizer->isSpeaking());
    // The lead-in is silence at the head of the audio; the first word comes after it.
    const auto& appended = output->shared->appended;
    const std::size_t leadFrames = static_cast<std::size_t>(sampleRate() / 4);
    ASSERT_GT(appended.size(), leadFrames);
    EXPECT_TRUE(std::all_of(appended.begin(), appended.begin() + leadFrames, [](std::int16_t s) { return s == 0; }));
    EXPECT_GE(delegate->timesMs[1] - began, 250);
    EXPECT_GE(delegate->timesMs[2] - began, static_cast<std::int64_t>(appended.size()) * 1000 / sampleRate() - 20);
}

TEST_P(EngineSpeechSynthesizerTest, AStopDropsThePlaybackAtOnce) {
    synthesizer->speak(utterance(sentence, otherVoice));
    synthesizer->speak(utterance(QStringLiteral("Queued."), otherVoice));
    runUntil([&] { return delegate->reports.contains(QStringLiteral("word")); });
    EXPECT_TRUE(synthesizer->stopSpeaking());
    EXPECT_FALSE(synthesizer->isSpeaking());
    EXPECT_EQ(output->shared->stopCount, 1);
    scheduler.flushMicrotasks();
    EXPECT_EQ(delegate->reports, (QStringList{"start", "word", "cancel", "cancel"}));
    scheduler.advance(5000);
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate->reports.size(), 4);
}

TEST_P(EngineSpeechSynthesizerTest, WithoutASoundDeviceOrWhenItStallsTheUtteranceFails) {
    output->shared->hasDevice = false;
    synthesizer->speak(utterance(QStringLiteral("Hello."), voice));
    scheduler.flushMicrotasks();
    EXPECT_EQ(delegate->reports, QStringList{"fail unavailable"});
    EXPECT_FALSE(synthesizer->isSpeaking());

    output->shared->hasDevice = true;
    // Half a second of audio is played, the first word among it; then the device takes nothing.
    output->shared->stallAfterFrames = sampleRate() / 2;
    synthesizer->speak(utterance(sentence, voice));
    runUntil([&] { return delegate->reports.size() == 4; });
    EXPECT_EQ(delegate->reports, (QStringList{"fail unavailable", "start", "word", "fail failed"}));
    // The half second played (less a step of playback), then the stall limit.
    EXPECT_GE(delegate->timesMs[3] - delegate->timesMs[1], 490 + EngineSpeechSynthesizer::stallLimit.count());
    EXPECT_FALSE(synthesizer->isSpeaking());
}

TEST_P(EngineSpeechSynthesizerTest, TheBridgeAnswersItsCodeOnAMachineWithoutSoundDevice) {
    ChannelRegistry registry;
    // The real output, asked for the machine's device, finds none (as on a machine without a card).
    makeBridge(registry, std::make_shared<QtPcmOutput>([] { return QAudioDevice(); }));
    auto answer = MethodChannel(SpeechSynthesisBridge::channelName, registry)
                      .invokeMethod(QStringLiteral("speak"), ChannelMap{{"text", "Hello."}, {"voiceId", voice}});
    answer.ignore();
    runUntil([&] { return answer.isCompleted(); });
    try {
        std::rethrow_exception(answer.error());
    } catch (const PlatformException& error) {
        EXPECT_EQ(error.code(), QStringLiteral("speech_synthesis_output_unavailable"));
    }
}

TEST_P(EngineSpeechSynthesizerTest, APlanFromTheAppIsSpokenPartByPartThroughTheBridge) {
    ChannelRegistry registry;
    auto bridge = makeBridge(registry, output);
    auto speech = SpeechOutputService::create(std::make_shared<MacosSpeechSynthesisAdapter>(registry));

    const std::int64_t began = scheduler.nowMs();
    auto played =
        speech->playPlan(SpeechPlan::texts({QStringLiteral("Good morning."), QStringLiteral("How are you?")}), otherVoice);
    runUntil([&] { return played.isCompleted(); });
    EXPECT_FALSE(played.hasError());
    EXPECT_FALSE(speech->isBusy());
    EXPECT_EQ(bridge->state(), SpeechSynthesisBridge::State::idle);
    // Two playbacks; the first without lead-in, the second after its own lead-in of 0.25 s.
    EXPECT_EQ(output->shared->openCount, 2);
    const auto& appended = output->shared->appended;
    const std::size_t quarterSecond = static_cast<std::size_t>(sampleRate() / 4);
    ASSERT_GT(appended.size(), quarterSecond);
    EXPECT_TRUE(std::any_of(appended.begin(), appended.begin() + quarterSecond, [](std::int16_t s) { return s != 0; }));
    const double heardSeconds = static_cast<double>(appended.size()) / sampleRate();
    EXPECT_GE(static_cast<double>(scheduler.nowMs() - began) / 1000, heardSeconds);
}

}  // namespace
}  // namespace quorbel

namespace quorbel {
namespace {

// An unknown voice is a voice failure, not an output failure; a rendering into memory ends with
// its end marker whatever its outcome, so a voice warm-up always completes and lets its renderer go.
TEST_P(EngineSpeechSynthesizerTest, AnUnknownVoiceFailsAsSuchAndEveryRenderingEnds) {
    // An id of the engine's form that no voice has.
    const QString unknown = voice.section(QLatin1Char(':'), 0, 0) + QStringLiteral(":zz-none");
    synthesizer->speak(utterance(QStringLiteral("Hello."), unknown));
    scheduler.flushMicrotasks();
    EXPECT_EQ(delegate->reports, QStringList{"fail voice"});
    EXPECT_FALSE(synthesizer->isSpeaking());

    EXPECT_TRUE(render(unknown).empty());

    auto warmer = SilentVoiceWarmer::create([this] { return EngineSpeechSynthesizer::create(engine, output); });
    int completions = 0;
    warmer->warm(unknown, [&completions] { ++completions; });
    warmer->warm(voice, [&completions] { ++completions; });
    runUntil([&] { return completions == 2; });
    EXPECT_EQ(warmer->activeCount(), 0u);

    // Through the bridge: a voice that is gone by the hand-over is answered as unavailable.
    ChannelRegistry registry;
    SpeechSynthesisBridge::Dependencies dependencies;
    dependencies.makeSynthesizer = [this]() -> std::shared_ptr<SpeechSynthesizing> {
        return EngineSpeechSynthesizer::create(engine, output);
    };
    struct EveryVoice final : SpeechVoices {
        bool hasVoice(const QString&) override { return true; }
    };
    dependencies.voices = std::make_shared<EveryVoice>();
    dependencies.trace = std::make_shared<SpeechSynthesisTrace>(std::nullopt);
    dependencies.voiceWarmer = warmer;
    SpeechSynthesisBridge::registerOn(registry, std::move(dependencies));
    auto answer = MethodChannel(SpeechSynthesisBridge::channelName, registry)
                      .invokeMethod(QStringLiteral("speak"), ChannelMap{{"text", "Hello."}, {"voiceId", unknown}});
    answer.ignore();
    runUntil([&] { return answer.isCompleted(); });
    try {
        std::rethrow_exception(answer.error());
    } catch (const PlatformException& error) {
        EXPECT_EQ(error.code(), QStringLiteral("speech_synthesis_voice_unavailable"));
    }
}

// A NUL or another character an engine cannot speak no longer cuts the text short: all of it is
// heard, as the call's success says.
TEST(EspeakEngineTest, CharactersTheEngineCannotSpeakAreRemovedBeforeSynthesis) {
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
}

// Flite reads ASCII: accents go, typographic marks become their ASCII forms, and whatever else it
// cannot read separates words instead of being read as bytes.
TEST(FliteEngineTest, TheTextIsMadeAsciiBeforeSynthesis) {
    const struct {
        QString text;
        QString speakable;
    } cases[] = {
        {QStringLiteral("one two") + QChar(u'\0') + QStringLiteral("three"), QStringLiteral("one two three")},
        {QStringLiteral("caf\u00e9 na\u00efve \u00c5ngstr\u00f6m"), QStringLiteral("cafe naive Angstrom")},
        {QStringLiteral("It\u2019s \u201cfine\u201d \u2013 really\u2026"), QStringLiteral("It's \"fine\" - really...")},
        {QStringLiteral("Stra\u00dfe, \u00e6ther, \u0153uvre, \u00f8l"), QStringLiteral("Strasse, aether, oeuvre, ol")},
        {QString::fromUcs4(U"hi \U0001F600 \u65e5\u672c x\u00a0y"), QStringLiteral("hi      x y")},
        {QStringLiteral("\uff21\uff22 \u2460"), QStringLiteral("AB 1")},
        {QStringLiteral("a\tb\nc"), QStringLiteral("a b c")},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(FliteEngine::speakableText(entry.text), entry.speakable) << entry.text.toStdString();
    }
}

// A text is synthesised sentence by sentence, so that the first sentence is heard while the next
// ones are computed; a title's full stop or an initial ends no sentence, and an overlong sentence
// is cut at a clause break.
TEST(FliteEngineTest, ATextIsSpokenInItsSentences) {
    const QString longClause = QStringLiteral("and then we walked a little further along the river ");
    QString runOn = QStringLiteral("First");
    while (runOn.size() < FliteEngine::maximumPieceLength + 40) {
        runOn += QStringLiteral(", ") + longClause.trimmed();
    }
    runOn += QLatin1Char('.');
    const struct {
        QString text;
        QStringList pieces;
    } cases[] = {
        {QStringLiteral("Good morning. How are you? I'm fine!"),
         {"Good morning.", "How are you?", "I'm fine!"}},
        {QStringLiteral("Mr. Smith met Dr. Jones at 5 p.m. on Main St. today. J. R. R. Tolkien wrote it."),
         {"Mr. Smith met Dr. Jones at 5 p.m. on Main St. today.", "J. R. R. Tolkien wrote it."}},
        {QStringLiteral("It costs 3.50 pounds (or so). \"Really?\" she asked. Yes..."),
         {"It costs 3.50 pounds (or so).", "\"Really?\" she asked.", "Yes..."}},
        {QStringLiteral("I said no. She came 1st. Then we left."), {"I said no.", "She came 1st.", "Then we left."}},
        {QStringLiteral("First line\nSecond line\n\n"), {"First line", "Second line"}},
        {QStringLiteral("   "), {}},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(FliteEngine::utterancePieces(entry.text), entry.pieces) << entry.text.toStdString();
    }
    const QStringList pieces = FliteEngine::utterancePieces(runOn);
    ASSERT_GE(pieces.size(), 2);
    EXPECT_EQ(pieces.join(QLatin1Char(' ')), runOn);
    for (const QString& piece : pieces) {
        EXPECT_LE(piece.size(), FliteEngine::maximumPieceLength);
    }
    EXPECT_TRUE(pieces.front().endsWith(QLatin1Char(','))) << pieces.front().toStdString();
}

TEST_P(EngineSpeechSynthesizerTest, ACharacterTheEngineCannotSpeakDoesNotCutTheTextShort) {
    const QString words = QStringLiteral("one two three four five six");
    QString withNul = words;
    withNul[7] = QChar(u'\0');
    const auto whole = render(voice, words);
    const auto heard = render(voice, withNul);
    EXPECT_GT(static_cast<double>(heard.size()), 0.9 * static_cast<double>(whole.size()));
}

// A long text is rendered only a window ahead of playback: the output never holds much more than
// the window unplayed, whatever the length of the text.
TEST_P(EngineSpeechSynthesizerTest, RenderingRunsOnlyAWindowAheadOfPlayback) {
    constexpr Milliseconds window{1000};
    auto windowed = EngineSpeechSynthesizer::create(engine, output, window);
    windowed->setDelegate(delegate);
    QString text;
    for (int round = 0; round < 8; ++round) {
        text += sentence + QLatin1Char(' ');
    }
    windowed->speak(utterance(text, voice));
    runUntil([&] { return delegate->reports.contains(QStringLiteral("finish")); });
    const std::int64_t windowFrames = window.count() * sampleRate() / 1000;
    // 8 sentences are well over 20 s of speech, all of it played.
    EXPECT_GT(static_cast<std::int64_t>(output->shared->appended.size()), 20 * windowFrames);
    // At most the window, plus what the engine rendered while the output was full, plus a block.
    EXPECT_LE(output->shared->mostUnplayed, 2 * windowFrames + sampleRate() / 10);
}

// An engine whose rendering the test holds: its audio comes when the test releases it, handed
// over from the test's thread as an engine's own thread would.
class HeldSpeechEngine final : public SpeechEngine {
public:
    static constexpr int rate = 10000;

    bool ownsVoiceId(const QString&) const override { return true; }
    void startInBackground() override {}
    bool isAvailable() override { return true; }
    QString unavailableReason() override { return {}; }
    std::optional<int> voiceSampleRate(const QString&) override { return rate; }
    std::shared_ptr<Ticket> render(QString, QString, BlockSink onBlock, EndSink onEnd) override {
        onBlock_ = std::move(onBlock);
        onEnd_ = std::move(onEnd);
        return std::make_shared<Ticket>();
    }
    std::vector<PlatformVoice> installedVoices() override { return {}; }

    // The whole rendering: `frames` of audio with a word at its start, then its end.
    void release(std::size_t frames) {
        const std::vector<std::int16_t> samples(frames, 1000);
        const std::vector<std::int64_t> words{0};
        onBlock_(Block{samples, words});
        onEnd_(Outcome::completed);
    }

private:
    BlockSink onBlock_;
    EndSink onEnd_;
};

// An utterance without a lead-in (the first sentence of a greeting, a replay) has nothing to play
// until its first audio is rendered. When the loop is busy meanwhile for longer than the stall
// limit (as while the conversation screen is built, on a loaded machine), the first look at the
// playback finds the audio just handed over and nothing of it played yet: that is no stalled
// device, and the utterance is heard to its end.
TEST(EngineSpeechSynthesizerStallTest, AudioRenderedWhileTheLoopWasBusyIsPlayedNotTakenForAStalledDevice) {
    VirtualScheduler scheduler;
    const auto engine = std::make_shared<HeldSpeechEngine>();
    const auto output = std::make_shared<FakePcmOutput>();
    const auto synthesizer = EngineSpeechSynthesizer::create(engine, output);
    const auto delegate = std::make_shared<RecordingDelegate>();
    synthesizer->setDelegate(delegate);
    synthesizer->speak(utterance(sentence, QStringLiteral("held")));
    scheduler.advance(50);
    // The clock moves on with nothing run on the loop, while the engine renders one second.
    scheduler.setNow(scheduler.now().addMSecs(EngineSpeechSynthesizer::stallLimit.count() + 500));
    engine->release(HeldSpeechEngine::rate);
    QCoreApplication::processEvents();
    scheduler.advance(1100);
    EXPECT_EQ(delegate->reports, (QStringList{"start", "word", "finish"}));
    EXPECT_EQ(output->shared->stopCount, 0);
    EXPECT_EQ(output->shared->appended.size(), static_cast<std::size_t>(HeldSpeechEngine::rate));
}

// An engine's library is looked for when the engine starts (espeak-ng's is loaded then). One that
// is not installed, cannot be loaded, or lacks a function the engine calls, leaves the engine
// unavailable and without voices, with a reason that names the library and how to install or
// repair it; an utterance then fails as one in a voice that is not there.
TEST(SpeechEngineLibraryTest, ALibraryThatCannotBeLoadedLeavesTheEngineUnavailableAndNamesIt) {
    const auto espeak = [](const QString& library) -> std::shared_ptr<SpeechEngine> {
        EspeakEngine::Data data = EspeakEngine::debianData();
        data.library = library;
        return std::make_shared<EspeakEngine>(data);
    };
    const auto flite = [](const QString& library) -> std::shared_ptr<SpeechEngine> {
        return std::make_shared<FliteEngine>(library);
    };
    const struct {
        std::function<std::shared_ptr<SpeechEngine>(const QString&)> make;
        QString library;
        QString voice;
        QStringList said;
    } cases[] = {
        // Nothing to reinstall: the package that brings it is named to be installed.
        {espeak, QStringLiteral("libquorbel-absent.so.1"), QStringLiteral("espeak-ng:en-us"),
         {QStringLiteral("The library libquorbel-absent.so.1 is not installed"),
          QStringLiteral("Install it: sudo apt-get install libquorbel-absent1")}},
        // A library that loads, but is not the engine's.
        {espeak, QStringLiteral("libm.so.6"), QStringLiteral("espeak-ng:en-us"),
         {QStringLiteral("The library libm.so.6 lacks the function espeak_Initialize")}},
        // Flite's libraries all come with one package, whatever their names.
        {flite, QStringLiteral("libquorbel-absent.so.1"), QStringLiteral("flite:cmu_us_slt"),
         {QStringLiteral("The library libquorbel-absent.so.1 is not installed"),
          QStringLiteral("Install it: sudo apt install libflite1")}},
        // Beside a library that is not Flite's there are no voices (FliteEngineTest has one whose
        // voices are there).
        {flite, QStringLiteral("libm.so.6"), QStringLiteral("flite:cmu_us_slt"),
         {QStringLiteral("Install it: sudo apt install libflite1")}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE((entry.voice + QLatin1Char(' ') + entry.library).toStdString());
        auto engine = entry.make(entry.library);
        EXPECT_FALSE(engine->isAvailable());
        for (const QString& words : entry.said) {
            EXPECT_TRUE(engine->unavailableReason().contains(words)) << engine->unavailableReason().toStdString();
        }
        EXPECT_FALSE(engine->voiceSampleRate(entry.voice).has_value());
        EXPECT_TRUE(engine->installedVoices().empty());

        VirtualScheduler scheduler;
        auto synthesizer = EngineSpeechSynthesizer::create(engine, std::make_shared<FakePcmOutput>());
        auto delegate = std::make_shared<RecordingDelegate>();
        synthesizer->setDelegate(delegate);
        synthesizer->speak(utterance(sentence, entry.voice));
        scheduler.flushMicrotasks();
        EXPECT_EQ(delegate->reports, QStringList{"fail voice"});
    }
}

}  // namespace
}  // namespace quorbel
