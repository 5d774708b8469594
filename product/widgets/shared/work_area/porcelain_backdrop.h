#pragma once

#include <QImage>
#include <QRectF>

class QPainter;

namespace quorbel {

// The fine grain of the page: a 180 × 180 tile in which every pixel is one of eight faint shades
// of a warm brown, drawn from a generator seeded with 180, so the grain is the same on every run.
class GrainTile {
public:
    static constexpr int size = 180;
    static constexpr int shades = 8;
    static constexpr QRgb shadeColor = 0xFF59452E;

    // The alpha of shade `bucket` (0 … 7): (bucket + 1) × 0.09 / 16, so 0.005625 … 0.045.
    static qreal shadeAlpha(int bucket);
    // The shade of every pixel, row by row: 32,400 draws of a uniform value v in [0, 1) with 53
    // bits of precision, pixel in shade floor(8 v).
    static std::vector<int> shadeBuckets();
    // Renders the tile (a null image when it cannot be allocated).
    static QImage render();
    // The tile of this run: rendered at its first use and then held. Null while it cannot be
    // built; the next call tries again. Safe from any thread.
    static const QImage& shared();
};

struct PorcelainBackdropParts;

// The porcelain look of the page, back to front: the page colour, a soft white glow from the
// top-left corner (D9FFFFFF fading to transparent at 0.6 of a radius of 1.1 × the box's shorter
// side), and the grain tiled from the box's origin, unscaled. Decoration only: without a grain
// tile the page and the glow still show.
struct PorcelainBackdrop {
    // Paints the backdrop of `box` (only what the painter's clip lets through is touched, so a
    // partial repaint costs its own area).
    static void paint(QPainter& painter, const QRectF& box);
    // Paints `area` with the backdrop of `design` carried on past its edges: the glow keeps its
    // place and size from `design` and fades on outside it, and the grain continues from the same
    // origin, so a window larger than the design shows one seamless page.
    static void paint(QPainter& painter, const QRectF& area, const QRectF& design);
    // The backdrop of a box of `size` at the origin with `design` in the box's coordinates, at
    // `ratio` device pixels per point, made ready to paint (see PorcelainBackdropParts). Safe from
    // any thread.
    static PorcelainBackdropParts render(const QSize& size, const QRect& design, qreal ratio);
};

// The backdrop of one box, rendered once so that each paint of it only copies pixels. Outside the
// glow's reach the page is the page colour under the grain, which repeats every grain tile: that
// is one small opaque tile, laid from the design's corner. Within the glow's reach (a square round
// the design's corner, cut to the box) all three layers are rendered into one opaque image. So the
// memory follows the glow's reach, not the box. Where the tile does not land on whole device
// pixels (some fractional ratios) there is no tile and the "glow" image is the whole box.
// Rectangles are in the box's device pixels.
struct PorcelainBackdropParts {
    qreal ratio = 1;
    QRect box;  // the device pixels the backdrop covers, from (0, 0)
    QImage tile;
    QPoint tileOrigin;  // where a tile begins
    QImage glow;
    QRect glowArea;

    bool isNull() const { return tile.isNull() && glow.isNull(); }
    qsizetype bytes() const { return tile.sizeInBytes() + glow.sizeInBytes(); }

    // Paints the box with its top-left corner at `origin`, touching only what the painter's clip
    // lets through. The painter must map points to device pixels by `ratio`, with `origin` on a
    // whole device pixel; then the result is the same as PorcelainBackdrop::paint().
    void paint(QPainter& painter, QPointF origin) const;
};

}  // namespace quorbel
