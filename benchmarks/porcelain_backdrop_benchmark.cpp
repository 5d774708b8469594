// The porcelain backdrop of a 1920 x 1200 window (the design box centred at its top) at device
// pixel ratio 1 and 2: painted layer by layer (what a paint cost before anything was kept), its
// parts rendered (once per size, off the loop) with the bytes they keep, and a paint from the
// parts, of the whole window and of a small repaint.

#include "product/widgets/shared/work_area/porcelain_backdrop.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace quorbel {
namespace {

constexpr QSize window(1920, 1200);
constexpr QRect design(240, 0, 1440, 900);
constexpr QRect smallRepaint(700, 500, 200, 40);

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
        PorcelainBackdrop::paint(painter, QRectF(QPointF(0, 0), window), QRectF(design));
    }
}
BENCHMARK(BM_PaintLayers)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderParts(benchmark::State& state) {
    const qreal ratio = static_cast<qreal>(state.range(0));
    qsizetype kept = 0;
    for (auto _ : state) {
        const PorcelainBackdropParts parts = PorcelainBackdrop::render(window, design, ratio);
        kept = parts.bytes();
        benchmark::DoNotOptimize(kept);
    }
    state.counters["kept_bytes"] = static_cast<double>(kept);
}
BENCHMARK(BM_RenderParts)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void paintParts(benchmark::State& state, const QRect& clip) {
    const qreal ratio = static_cast<qreal>(state.range(0));
    const PorcelainBackdropParts parts = PorcelainBackdrop::render(window, design, ratio);
    QImage image = target(ratio);
    for (auto _ : state) {
        QPainter painter(&image);
        painter.setClipRect(clip);
        parts.paint(painter, QPointF(0, 0));
    }
}

void BM_PaintPartsWhole(benchmark::State& state) { paintParts(state, QRect(QPoint(0, 0), window)); }
BENCHMARK(BM_PaintPartsWhole)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PaintPartsSmall(benchmark::State& state) { paintParts(state, smallRepaint); }
BENCHMARK(BM_PaintPartsSmall)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();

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
