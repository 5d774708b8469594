// From a tutor reply of 40 words handed to the speech synthesizer to its first audio frame handed
// to the sound output: how long the learner waits, beyond the lead-in, before the tutor is heard.
// The synthesizer is the real one on espeak-ng; the sound output only notes when audio reaches it,
// so the figure holds on a machine without a sound device. The whole reply rendered into memory
// is measured beside it, for scale.
#include "foundation/async/qt_scheduler.h"
#include "host/platform/espeak_engine.h"
#include "host/platform/espeak_speech_synthesizer.h"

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
    "things. Did you bring anything to eat on the way, or did you stop at a café somewhere near the harbour?");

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

SpeechUtterancePtr utterance() {
    auto result = std::make_shared<SpeechUtterance>();
    result->text = reply;
    result->voiceId = QStringLiteral("espeak-ng:en-us+f3");
    // The first paragraph of a reply is spoken without lead-in.
    result->preUtteranceDelay = Milliseconds(0);
    return result;
}

void TextToFirstAudioFrame(benchmark::State& state) {
    QtScheduler scheduler;
    auto output = std::make_shared<FirstFrameOutput>();
    auto synthesizer = EspeakSpeechSynthesizer::create(EspeakEngine::shared(), output);
    const SpeechUtterancePtr text = utterance();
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
BENCHMARK(TextToFirstAudioFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(15);

void WholeReplyIntoMemory(benchmark::State& state) {
    auto synthesizer = EspeakSpeechSynthesizer::create(EspeakEngine::shared(), std::make_shared<FirstFrameOutput>());
    const SpeechUtterancePtr text = utterance();
    std::size_t samples = 0;
    for (auto _ : state) {
        auto ended = std::make_shared<std::atomic<bool>>(false);
        auto count = std::make_shared<std::atomic<std::size_t>>(0);
        synthesizer->write(text, [ended, count](const SpeechAudioBuffer& buffer) {
            *count += buffer.samples.size();
            if (buffer.samples.empty()) {
                *ended = true;
            }
        });
        while (!*ended) {
            QThread::yieldCurrentThread();
        }
        samples = *count;
    }
    state.counters["audio_seconds"] = static_cast<double>(samples) / EspeakEngine::shared()->sampleRate();
}
BENCHMARK(WholeReplyIntoMemory)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(15);

}  // namespace
}  // namespace quorbel

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // espeak-ng starts once per process; the figures are for a running application.
    quorbel::EspeakEngine::shared()->isAvailable();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
