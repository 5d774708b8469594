#include "product/widgets/shared/work_area/porcelain_backdrop.h"

#include "product/widgets/shared/painting/box_decoration.h"
#include "product/widgets/shared/r12_tokens.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <random>

namespace quorbel {

qreal GrainTile::shadeAlpha(int bucket) { return (bucket + 1) * 0.09 / 16; }

std::vector<int> GrainTile::shadeBuckets() {
    // mt19937_64 is specified to the bit, so the stream (and the grain) is the same everywhere.
    std::mt19937_64 generator(size);
    std::vector<int> buckets;
    buckets.reserve(static_cast<std::size_t>(size) * size);
    for (int i = 0; i < size * size; ++i) {
        const double v = static_cast<double>(generator() >> 11) * 0x1.0p-53;
        buckets.push_back(std::min(shades - 1, static_cast<int>(std::floor(shades * v))));
    }
    return buckets;
}

QImage GrainTile::render() {
    QImage tile(size, size, QImage::Format_ARGB32);
    if (tile.isNull()) {
        return tile;
    }
    QRgb shade[shades];
    for (int j = 0; j < shades; ++j) {
        shade[j] = qRgba(qRed(shadeColor), qGreen(shadeColor), qBlue(shadeColor),
                         static_cast<int>(std::lround(shadeAlpha(j) * 255)));
    }
    // Each pixel lies in exactly one shade, so setting it is the same as drawing it as a point on
    // a transparent tile.
    const std::vector<int> buckets = shadeBuckets();
    for (int y = 0; y < size; ++y) {
        auto* line = reinterpret_cast<QRgb*>(tile.scanLine(y));
        for (int x = 0; x < size; ++x) {
            line[x] = shade[buckets[static_cast<std::size_t>(y * size + x)]];
        }
    }
    return tile;
}

const QImage& GrainTile::shared() {
    // The backdrop is rendered off the loop as well as painted on it. Once built, the tile never
    // changes, so the reference handed out stays valid.
    static std::mutex lock;
    static QImage tile;
    std::lock_guard guard(lock);
    if (tile.isNull()) {
        tile = render();
    }
    return tile;
}

void PorcelainBackdrop::paint(QPainter& painter, const QRectF& box) { paint(painter, box, box); }

namespace {

constexpr qreal glowRadiusPerSide = 1.1;
constexpr qreal glowEnd = 0.6;

// The three layers over `area`, back to front.
void paintLayers(QPainter& painter, const QRectF& area, const QRectF& design) {
    painter.fillRect(area, QColor::fromRgba(R12Palette::page));
    const qreal shorter = std::min(design.width(), design.height());
    if (shorter > 0) {
        QRadialGradient glow(design.topLeft(), glowRadiusPerSide * shorter);
        glow.setStops({{0, QColor::fromRgba(0xD9FFFFFF)}, {glowEnd, QColor::fromRgba(0x00FFFFFF)}});
        painter.fillRect(area, QBrush(glow));
    }
    if (const QImage& grain = GrainTile::shared(); !grain.isNull()) {
        QBrush brush(grain);
        brush.setTransform(QTransform::fromTranslate(design.left(), design.top()));
        painter.fillRect(area, brush);
    }
}

bool isWhole(qreal value) { return std::abs(value - std::round(value)) < 1e-9; }

int wrapped(long value, int period) {
    const long rest = value % period;
    return static_cast<int>(rest < 0 ? rest + period : rest);
}

}  // namespace

void PorcelainBackdrop::paint(QPainter& painter, const QRectF& area, const QRectF& design) {
    painter.save();
    paintLayers(painter, area, design);
    painter.restore();
}

QImage PorcelainBackdrop::render(const QSize& size, const QRect& design, qreal ratio) {
    QImage image(QSize(static_cast<int>(std::ceil(size.width() * ratio)),
                       static_cast<int>(std::ceil(size.height() * ratio))),
                 QImage::Format_RGB32);
    if (image.isNull()) {
        return image;
    }
    image.setDevicePixelRatio(ratio);
    const QRectF box(QPointF(0, 0), QSizeF(size));
    const QImage& grain = GrainTile::shared();
    const qreal tileExtent = GrainTile::size * ratio;
    // The grain repeats every tile, in whole device pixels only where the tile and the design's
    // origin land on them; anywhere else the painter draws every layer.
    if (grain.isNull() || !isWhole(tileExtent) || !isWhole(design.left() * ratio) || !isWhole(design.top() * ratio)) {
        QPainter painter(&image);
        paintLayers(painter, box, design);
        return image;
    }
    // Outside the glow's reach the page is the page colour under the grain: one tile of it,
    // rendered by the painter and copied across, the grain's origin kept at the design's corner.
    const int tilePixels = static_cast<int>(std::lround(tileExtent));
    QImage tile(tilePixels, tilePixels, QImage::Format_RGB32);
    if (tile.isNull()) {
        return {};
    }
    tile.setDevicePixelRatio(ratio);
    {
        QPainter painter(&tile);
        paintLayers(painter, QRectF(0, 0, GrainTile::size, GrainTile::size), QRectF());
    }
    const long originX = std::lround(design.left() * ratio);
    const long originY = std::lround(design.top() * ratio);
    const int width = image.width();
    for (int y = 0; y < image.height(); ++y) {
        const auto* source = reinterpret_cast<const QRgb*>(tile.constScanLine(wrapped(y - originY, tilePixels)));
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        int x = 0;
        int from = wrapped(-originX, tilePixels);
        while (x < width) {
            const int run = std::min(tilePixels - from, width - x);
            std::memcpy(line + x, source + from, static_cast<std::size_t>(run) * sizeof(QRgb));
            x += run;
            from = 0;
        }
    }
    // Within the glow's reach (a whole-point square around its centre, a little past where it has
    // faded out) all three layers, as paint() draws them there.
    const qreal shorter = std::min(design.width(), design.height());
    if (shorter > 0) {
        const qreal reach = glowEnd * glowRadiusPerSide * shorter + 2;
        const QPointF centre = design.topLeft();
        const QRectF square = QRectF(QPointF(std::floor(centre.x() - reach), std::floor(centre.y() - reach)),
                                     QPointF(std::ceil(centre.x() + reach), std::ceil(centre.y() + reach)))
                                  .intersected(box);
        if (!square.isEmpty()) {
            QPainter painter(&image);
            paintLayers(painter, square, design);
        }
    }
    return image;
}

}  // namespace quorbel
