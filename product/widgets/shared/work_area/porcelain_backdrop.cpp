#include "product/widgets/shared/work_area/porcelain_backdrop.h"

#include "product/widgets/shared/painting/box_decoration.h"
#include "product/widgets/shared/r12_tokens.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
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
    static QImage tile;
    if (tile.isNull()) {
        tile = render();
    }
    return tile;
}

void PorcelainBackdrop::paint(QPainter& painter, const QRectF& box) { paint(painter, box, box); }

void PorcelainBackdrop::paint(QPainter& painter, const QRectF& area, const QRectF& design) {
    painter.save();
    painter.fillRect(area, QColor::fromRgba(R12Palette::page));
    const qreal shorter = std::min(design.width(), design.height());
    if (shorter > 0) {
        QRadialGradient glow(design.topLeft(), 1.1 * shorter);
        glow.setStops({{0, QColor::fromRgba(0xD9FFFFFF)}, {0.6, QColor::fromRgba(0x00FFFFFF)}});
        painter.fillRect(area, QBrush(glow));
    }
    if (const QImage& grain = GrainTile::shared(); !grain.isNull()) {
        QBrush brush(grain);
        brush.setTransform(QTransform::fromTranslate(design.left(), design.top()));
        painter.fillRect(area, brush);
    }
    painter.restore();
}

}  // namespace quorbel
