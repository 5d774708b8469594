// The porcelain backdrop of a 1440 x 900 window at device pixel ratio 1 and 2: painted layer by
// layer (what every paint of a work area cost before its image was kept), rendered into its image
// (once per size, off the loop), and the image copied into a window-sized picture (each paint now).

#include "product/widgets/shared/work_area/porcelain_backdrop.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace quorbel {
namespace {

constexpr QSize window(1440, 900);

QImage target(qreal ratio) {
    QImage image(window * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    return image;
}

void BM_PaintLayers(benchmark::State& state) {
    const qreal ratio = static_cast<qreal>(state.range(0));
    QImage image = target(ratio);
    for (auto _ : state) {
        QPainter painter(&image);
        PorcelainBackdrop::paint(painter, QRectF(QPointF(0, 0), window));
    }
}
BENCHMARK(BM_PaintLayers)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderImage(benchmark::State& state) {
    const qreal ratio = static_cast<qreal>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(PorcelainBackdrop::render(window, QRect(QPoint(0, 0), window), ratio));
    }
}
BENCHMARK(BM_RenderImage)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyImage(benchmark::State& state) {
    const qreal ratio = static_cast<qreal>(state.range(0));
    const QImage backdrop = PorcelainBackdrop::render(window, QRect(QPoint(0, 0), window), ratio);
    QImage image = target(ratio);
    for (auto _ : state) {
        QPainter painter(&image);
        painter.drawImage(QPoint(0, 0), backdrop);
    }
}
BENCHMARK(BM_CopyImage)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quorbel

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
