#include "product/widgets/shared/work_area/porcelain_backdrop.h"

#include "product/widgets/shared/painting/box_decoration.h"
#include "product/widgets/shared/r12_tokens.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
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

// The start of the tile of `period` pixels, tiles laid from `origin`, that holds `pixel`.
int tileStart(int pixel, int origin, int period) {
    const int offset = pixel - origin;
    const int steps = offset >= 0 ? offset / period : -((period - 1 - offset) / period);
    return origin + steps * period;
}

}  // namespace

void PorcelainBackdrop::paint(QPainter& painter, const QRectF& area, const QRectF& design) {
    painter.save();
    paintLayers(painter, area, design);
    painter.restore();
}

PorcelainBackdropParts PorcelainBackdrop::render(const QSize& size, const QRect& design, qreal ratio) {
    PorcelainBackdropParts parts;
    parts.ratio = ratio;
    parts.box = QRect(0, 0, static_cast<int>(std::ceil(size.width() * ratio)),
                      static_cast<int>(std::ceil(size.height() * ratio)));
    if (parts.box.isEmpty()) {
        return parts;
    }
    const QRectF box(QPointF(0, 0), QSizeF(size));
    const QImage& grain = GrainTile::shared();
    const qreal tileExtent = GrainTile::size * ratio;
    // The grain repeats every tile, in whole device pixels only where the tile and the design's
    // origin land on them; anywhere else the whole box is rendered layer by layer.
    if (grain.isNull() || !isWhole(tileExtent) || !isWhole(design.left() * ratio) || !isWhole(design.top() * ratio)) {
        QImage image(parts.box.size(), QImage::Format_RGB32);
        if (image.isNull()) {
            return parts;
        }
        image.setDevicePixelRatio(ratio);
        {
            QPainter painter(&image);
            paintLayers(painter, box, design);
        }
        parts.glow = std::move(image);
        parts.glowArea = parts.box;
        return parts;
    }
    // Outside the glow's reach: the page colour under the grain, one tile of it.
    const int tilePixels = static_cast<int>(std::lround(tileExtent));
    QImage tile(tilePixels, tilePixels, QImage::Format_RGB32);
    if (tile.isNull()) {
        return parts;
    }
    tile.setDevicePixelRatio(ratio);
    {
        QPainter painter(&tile);
        paintLayers(painter, QRectF(0, 0, GrainTile::size, GrainTile::size), QRectF());
    }
    parts.tileOrigin = QPoint(static_cast<int>(std::lround(design.left() * ratio)),
                              static_cast<int>(std::lround(design.top() * ratio)));
    // Within the glow's reach (a square round its centre, a little past where it has faded out,
    // in whole device pixels, cut to the box) all three layers, as paint() draws them there. The
    // square reaches back to the box's left edge: the painter works the glow out along each row
    // from where the row starts, so a row begun anywhere else could differ in its last bit.
    const qreal shorter = std::min(design.width(), design.height());
    if (shorter > 0) {
        const qreal reach = glowEnd * glowRadiusPerSide * shorter + 2;
        const QPointF centre = design.topLeft();
        const QPoint from(0, static_cast<int>(std::floor((centre.y() - reach) * ratio)));
        const QPoint to(static_cast<int>(std::ceil((centre.x() + reach) * ratio)),
                        static_cast<int>(std::ceil((centre.y() + reach) * ratio)));
        const bool reachesTheBox = (centre.x() - reach) * ratio < parts.box.right() + 1;
        const QRect square = reachesTheBox ? QRect(from, to - QPoint(1, 1)).intersected(parts.box) : QRect();
        if (!square.isEmpty()) {
            QImage glow(square.size(), QImage::Format_RGB32);
            if (glow.isNull()) {
                return {};
            }
            glow.setDevicePixelRatio(ratio);
            {
                QPainter painter(&glow);
                if (square.top() != 0) {
                    painter.translate(0, -square.top() / ratio);
                }
                paintLayers(painter, box, design);
            }
            parts.glow = std::move(glow);
            parts.glowArea = square;
        }
    }
    parts.tile = std::move(tile);
    return parts;
}

void PorcelainBackdropParts::paint(QPainter& painter, QPointF origin) const {
    // What the clip lets through, in the box's device pixels.
    QRect area = box;
    if (painter.hasClipping()) {
        const QRectF clip = painter.clipBoundingRect().translated(-origin);
        area &= QRectF(clip.topLeft() * ratio, clip.size() * ratio).toAlignedRect();
    }
    if (area.isEmpty()) {
        return;
    }
    const auto at = [&](QPoint devicePixel) { return origin + QPointF(devicePixel) / ratio; };
    if (!tile.isNull()) {
        // Tiles from the design's corner over the area; those the glow covers whole are left out.
        const int extent = tile.width();
        for (int y = tileStart(area.top(), tileOrigin.y(), extent); y <= area.bottom(); y += extent) {
            for (int x = tileStart(area.left(), tileOrigin.x(), extent); x <= area.right(); x += extent) {
                const QRect shown = QRect(x, y, extent, extent) & area;
                if (!glowArea.contains(shown)) {
                    painter.drawImage(at(QPoint(x, y)), tile);
                }
            }
        }
    }
    if (!glow.isNull() && glowArea.intersects(area)) {
        painter.drawImage(at(glowArea.topLeft()), glow);
    }
}

}  // namespace quorbel
