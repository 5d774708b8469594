// Speech recognition of a spoken sentence (6.2 s, the host tests' fixture) on pocketsphinx with the
// Debian en-us models:
// - Finalisation: from the end of the audio (every block already decoded, as when the learner
//   stops after a pause) to the final transcript reaching the loop: what the learner waits for
//   after pressing stop.
// - Decoding: the whole sentence from its first block to its final transcript; the counter
//   real_time_factor is that time over the sentence's length (below 1: faster than speech).
// - Resampling: one second of 48 kHz microphone audio to 16 kHz, the capture thread's share.
#include "host/platform/pocketsphinx_recognizer.h"
#include "host/platform/speech_audio_resampler.h"
#include "tests/host/speech_fixture.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

namespace quorbel {
namespace {

const test::RecognizerBlocks& blocks() {
    static const auto decoded = test::recognizerBlocks(test::speechFixturePath(QStringLiteral(QUORBEL_SOURCE_DIR)));
    return decoded;
}

void Finalisation(benchmark::State& state) {
    for (auto _ : state) {
        state.SetIterationTime(test::recognizeTimed(*PocketsphinxRecognizer::shared(), blocks()).finalisation.count());
    }
}
BENCHMARK(Finalisation)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);

void Decoding(benchmark::State& state) {
    double seconds = 0;
    for (auto _ : state) {
        const double elapsed = test::recognizeTimed(*PocketsphinxRecognizer::shared(), blocks()).whole.count();
        state.SetIterationTime(elapsed);
        seconds += elapsed;
    }
    state.counters["real_time_factor"] =
        benchmark::Counter(seconds / (test::audioSeconds(blocks()) * static_cast<double>(state.iterations())));
}
BENCHMARK(Decoding)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);

void ResamplingOneSecondAt48kHz(benchmark::State& state) {
    std::vector<float> input(48000);
    for (std::size_t i = 0; i < input.size(); ++i) {
        input[i] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / 48000.0));
    }
    std::vector<std::int16_t> output;
    for (auto _ : state) {
        SpeechAudioResampler resampler(48000.0);
        output.clear();
        for (std::size_t start = 0; start < input.size(); start += 1024) {
            resampler.process(std::span<const float>(input).subspan(start, std::min<std::size_t>(1024, input.size() - start)),
                              output);
        }
        benchmark::DoNotOptimize(output.data());
    }
}
BENCHMARK(ResamplingOneSecondAt48kHz)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorbel

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // The decoder is set up once per run of the application, ahead of the first recognition.
    quorbel::PocketsphinxRecognizer::shared()->prepare();
    quorbel::PocketsphinxRecognizer::shared()->waitUntilIdle();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
