// What one captured block of microphone audio costs on its way to a level event in the App:
// the capture thread's work per block (the calibrated level and the smoothing under the lock),
// and the loop's work per event (reading the signal and carrying {"level", "peak"} over the level
// channel to the App's listener on the running Qt loop). The event itself is sent every 0.5 s, so
// a block waits for the next event by design; these are the costs on top of that wait.
#include "foundation/async/qt_scheduler.h"
#include "foundation/channels/event_channel.h"
#include "host/bridges/microphone_level_signal.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cmath>
#include <vector>

namespace quorbel {
namespace {

std::vector<float> speechLikeBlock(std::size_t frames) {
    std::vector<float> block(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        block[i] = static_cast<float>(0.2 * std::sin(0.07 * static_cast<double>(i)) * std::sin(0.003 * static_cast<double>(i)));
    }
    return block;
}

void BM_BlockLevel(benchmark::State& state) {
    const auto block = speechLikeBlock(static_cast<std::size_t>(state.range(0)));
    MicrophoneLevelSignal signal;
    for (auto _ : state) {
        signal.publish(MicrophoneLevelCalibration::level(block));
        benchmark::DoNotOptimize(signal.read());
    }
}
BENCHMARK(BM_BlockLevel)->Arg(1024)->Arg(4096);

class SinkKeeper final : public StreamHandler {
public:
    std::optional<ChannelError> onListen(const ChannelValue&, EventSink sink) override {
        this->sink = std::move(sink);
        return std::nullopt;
    }
    void onCancel(const ChannelValue&) override { sink = EventSink(); }
    EventSink sink;
};

void BM_LevelEventToApp(benchmark::State& state) {
    QtScheduler scheduler;
    ChannelRegistry registry;
    auto handler = std::make_shared<SinkKeeper>();
    registry.setStreamHandler(QStringLiteral("quorbel/microphone/levels"), handler);
    int received = 0;
    auto subscription = EventChannel(QStringLiteral("quorbel/microphone/levels"), registry)
                            .receiveBroadcastStream()
                            .listen([&](const ChannelValue&) { ++received; });
    while (!handler->sink.isActive()) {
        QCoreApplication::processEvents();
    }
    MicrophoneLevelSignal signal;
    signal.publish(0.5);
    for (auto _ : state) {
        const int before = received;
        const auto reading = signal.read();
        handler->sink.success(ChannelMap{{QStringLiteral("level"), reading.level}, {QStringLiteral("peak"), reading.peak}});
        while (received == before) {
            QCoreApplication::processEvents();
        }
    }
    subscription.cancel();
}
BENCHMARK(BM_LevelEventToApp)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorbel

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
