// From a tutor reply of 40 words handed to the speech synthesizer to its first audio frame handed
// to the sound output (how long the learner waits, beyond the lead-in, before the tutor is heard),
// and the whole reply rendered into memory, for each speech engine and voice, each paired with a
// bare call of the engine's own library on the same text:
//
//   TextToFirstAudioFrame/<voice>   the synthesizer on the engine (what the program does)
//   BareFirstSample/<voice>         the library's synthesis call, to its first samples
//   WholeReplyIntoMemory/<voice>    the engine rendering the whole reply
//   BareWholeReply/<voice>          the library's synthesis call, to its end
//
// The bare calls drive each library's process-wide state themselves, so they run in a process of
// their own (--benchmark_filter=Bare), apart from the others (--benchmark_filter=-Bare);
// scripts/bench/speech_synthesis.sh runs both and pairs the figures. The sound output only notes
// when audio reaches it, so the figures hold on a machine without a sound device.
#include "foundation/async/qt_scheduler.h"
#include "host/platform/engine_speech_synthesizer.h"
#include "host/platform/espeak_engine.h"
#include "host/platform/espeak_library.h"
#include "host/platform/flite_engine.h"
#include "host/platform/flite_library.h"
#include "host/platform/speech_engines.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <optional>

namespace quorbel {
namespace {

using Clock = std::chrono::steady_clock;

const QString reply = QStringLiteral(
    "That sounds like a wonderful weekend. Walking along the coast early in the morning is one of my favourite "
    "things. Did you bring anything to eat on the way, or did you stop at a cafe somewhere near the harbour?");

struct Voice {
    const char* id;
    // The library's own name of the voice: espeak-ng's voice name, or Flite's voice.
    const char* bareName;
};
const Voice voices[] = {
    {"espeak-ng:en-us+f3", "gmw/en-US+f3"},
    {"espeak-ng:en-gb", "gmw/en"},
    {"flite:cmu_us_slt", "cmu_us_slt"},
    {"flite:cmu_us_rms", "cmu_us_rms"},
    {"flite:cmu_us_kal16", "cmu_us_kal16"},
    {"flite:cmu_us_awb", "cmu_us_awb"},
};

bool isFlite(const Voice& voice) {
    return QString::fromLatin1(voice.id).startsWith(FliteEngine::voiceIdPrefix);
}

// The program's engines, started once for the process.
SpeechEngines& engines() {
    static SpeechEngines instance({std::make_shared<EspeakEngine>(), std::make_shared<FliteEngine>()});
    return instance;
}

// A sound output that notes when the first frame of a playback arrives.
class FirstFrameOutput final : public PcmOutput {
public:
    class Playback final : public PcmPlayback {
    public:
        explicit Playback(FirstFrameOutput* output) : output_(output) {}
        void append(std::span<const std::int16_t> frames) override {
            if (!frames.empty() && !output_->firstFrame) {
                output_->firstFrame = Clock::now();
            }
        }
        void endOfStream() override {}
        void stop() override {}
        std::int64_t playedFrames() override { return 0; }
        PcmPlaybackState state() override { return PcmPlaybackState::playing; }

    private:
        FirstFrameOutput* output_;
    };

    std::unique_ptr<PcmPlayback> open(int, float) override { return std::make_unique<Playback>(this); }

    std::optional<Clock::time_point> firstFrame;
};

SpeechUtterancePtr utterance(const Voice& voice) {
    auto result = std::make_shared<SpeechUtterance>();
    result->text = reply;
    result->voiceId = QString::fromLatin1(voice.id);
    // The first paragraph of a reply is spoken without lead-in.
    result->preUtteranceDelay = Milliseconds(0);
    return result;
}

void TextToFirstAudioFrame(benchmark::State& state, const Voice& voice) {
    QtScheduler scheduler;
    if (!engines().hasVoice(QString::fromLatin1(voice.id))) {
        state.SkipWithError("the voice is not installed");
        return;
    }
    auto output = std::make_shared<FirstFrameOutput>();
    auto synthesizer = EngineSpeechSynthesizer::create(std::shared_ptr<SpeechEngine>(&engines(), [](auto*) {}), output);
    const SpeechUtterancePtr text = utterance(voice);
    for (auto _ : state) {
        output->firstFrame.reset();
        const Clock::time_point start = Clock::now();
        synthesizer->speak(text);
        while (!output->firstFrame) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        state.SetIterationTime(std::chrono::duration<double>(*output->firstFrame - start).count());
        synthesizer->stopSpeaking();
        QCoreApplication::processEvents();
    }
}

void WholeReplyIntoMemory(benchmark::State& state, const Voice& voice) {
    const QString id = QString::fromLatin1(voice.id);
    if (!engines().hasVoice(id)) {
        state.SkipWithError("the voice is not installed");
        return;
    }
    std::size_t samples = 0;
    for (auto _ : state) {
        auto ended = std::make_shared<std::atomic<bool>>(false);
        auto count = std::make_shared<std::atomic<std::size_t>>(0);
        engines().render(
            reply, id, [count](const SpeechEngine::Block& block) { *count += block.samples.size(); },
            [ended](SpeechEngine::Outcome) { *ended = true; });
        while (!*ended) {
            QThread::yieldCurrentThread();
        }
        samples = *count;
    }
    state.counters["audio_seconds"] = static_cast<double>(samples) / *engines().voiceSampleRate(id);
}

// The bare libraries, each started as its own documentation shows, once for the process.
struct BareEspeak {
    std::unique_ptr<const EspeakLibrary> library;
    static inline std::optional<Clock::time_point> firstSample;
    static inline bool stopAtFirst = false;
    static inline std::size_t samples = 0;

    static int callback(short* wave, int count, espeak_EVENT*) {
        if (wave != nullptr && count > 0) {
            samples += static_cast<std::size_t>(count);
            if (!firstSample) {
                firstSample = Clock::now();
            }
        }
        return stopAtFirst && firstSample ? 1 : 0;
    }
    static BareEspeak& get() {
        static BareEspeak bare = [] {
            BareEspeak made;
            QString failure;
            made.library = EspeakLibrary::load({}, failure);
            if (made.library) {
                made.library->initialize(AUDIO_OUTPUT_SYNCHRONOUS, 50, nullptr, espeakINITIALIZE_DONT_EXIT);
                made.library->setSynthCallback(&callback);
            }
            return made;
        }();
        return bare;
    }
    // Synthesises the reply; the time to its first samples, or to its end.
    std::optional<double> synthesise(const char* voice, bool toFirstSample) {
        if (!library || library->setVoiceByName(voice) != EE_OK) {
            return std::nullopt;
        }
        const QByteArray text = reply.toUtf8();
        firstSample.reset();
        stopAtFirst = toFirstSample;
        samples = 0;
        const Clock::time_point start = Clock::now();
        library->synth(text.constData(), static_cast<std::size_t>(text.size()) + 1, 0, POS_CHARACTER, 0,
                       espeakCHARS_UTF8, nullptr, nullptr);
        const Clock::time_point end = toFirstSample && firstSample ? *firstSample : Clock::now();
        return std::chrono::duration<double>(end - start).count();
    }
};

struct BareFlite {
    std::unique_ptr<const FliteLibrary> library;
    static inline std::optional<Clock::time_point> firstSample;

    static int firstChunk(const cst_wave*, int, int, int, cst_audio_streaming_info*) {
        firstSample = Clock::now();
        return CST_AUDIO_STREAM_STOP;
    }
    static BareFlite& get() {
        static BareFlite bare = [] {
            BareFlite made;
            QString failure;
            made.library = FliteLibrary::load({}, failure);
            if (made.library) {
                made.library->init();
            }
            return made;
        }();
        return bare;
    }
    std::optional<double> synthesise(const char* voiceName, bool toFirstSample) {
        if (!library) {
            return std::nullopt;
        }
        QString failure;
        const auto registerVoice = FliteLibrary::loadVoice(
            FliteLibrary::voiceLibrary(FliteLibrary::builtAgainst(), QString::fromLatin1(voiceName)),
            QString::fromLatin1(voiceName), failure);
        cst_voice* voice = registerVoice != nullptr ? registerVoice(nullptr) : nullptr;
        if (voice == nullptr) {
            return std::nullopt;
        }
        if (toFirstSample) {
            cst_audio_streaming_info* streaming = library->newStreamingInfo();
            streaming->asc = &firstChunk;
            library->setFeature(voice->features, "streaming_info", library->streamingInfoValue(streaming));
        }
        const QByteArray text = reply.toLatin1();
        firstSample.reset();
        const Clock::time_point start = Clock::now();
        cst_utterance* synthesised = library->synthText(text.constData(), voice);
        const Clock::time_point end = toFirstSample && firstSample ? *firstSample : Clock::now();
        library->deleteUtterance(synthesised);
        if (toFirstSample) {
            library->removeFeature(voice->features, "streaming_info");
        }
        return std::chrono::duration<double>(end - start).count();
    }
};

void Bare(benchmark::State& state, const Voice& voice, bool toFirstSample) {
    for (auto _ : state) {
        const auto seconds = isFlite(voice) ? BareFlite::get().synthesise(voice.bareName, toFirstSample)
                                            : BareEspeak::get().synthesise(voice.bareName, toFirstSample);
        if (!seconds) {
            state.SkipWithError("the voice is not installed");
            return;
        }
        state.SetIterationTime(*seconds);
    }
}

void BareFirstSample(benchmark::State& state, const Voice& voice) {
    Bare(state, voice, true);
}

void BareWholeReply(benchmark::State& state, const Voice& voice) {
    Bare(state, voice, false);
}

void registerAll() {
    for (const Voice& voice : voices) {
        const std::string name = voice.id;
        benchmark::RegisterBenchmark(("TextToFirstAudioFrame/" + name).c_str(), TextToFirstAudioFrame, voice)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5);
        benchmark::RegisterBenchmark(("BareFirstSample/" + name).c_str(), BareFirstSample, voice)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5);
        benchmark::RegisterBenchmark(("WholeReplyIntoMemory/" + name).c_str(), WholeReplyIntoMemory, voice)
            ->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);
        benchmark::RegisterBenchmark(("BareWholeReply/" + name).c_str(), BareWholeReply, voice)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);
    }
}

}  // namespace
}  // namespace quorbel

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    quorbel::registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
