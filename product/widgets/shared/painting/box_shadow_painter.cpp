/*
 * Draws the shadow of a box, directly when it has no blur and otherwise from a small blurred model
 * of its shape. `paint` derives the shape, looks the model up in Qt's shared QPixmapCache and
 * calls `render` on a miss; `render` draws a coverage mask, has blurAlpha soften it and then
 * colours it. The model is cut into up to nine slices, of which the corners keep their size and
 * the middles stretch. The cache is the only state kept between calls, and an entry dropped from
 * it is rendered again.
 */
#include "product/widgets/shared/painting/box_shadow_painter.h"

#include <QByteArray>
#include <QPaintDevice>
#include <QPainter>
#include <QPixmapCache>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace quorbel {

namespace {

// Box widths of three passes whose sum approximates a Gaussian of sigma (the "boxes for Gauss"
// construction): n boxes of width wl or wl + 2, all odd.
std::array<int, 3> boxWidthsFor(qreal sigma) {
    constexpr int n = 3;
    // The width at which three equal boxes would have the Gaussian's variance. It is rarely an odd
    // integer, so `m` passes take the odd width below and the rest the one above. For sigma 6:
    // 12.04, so wl is 11 and wu 13; mIdeal is 1.5, m is 2, and the passes are 11, 11 and 13 wide.
    const qreal ideal = std::sqrt((12 * sigma * sigma / n) + 1);
    int wl = static_cast<int>(std::floor(ideal));
    // Only an odd width has a centre pixel, with equal reach on both sides; an even one would
    // shift the shadow.
    if (wl % 2 == 0) {
        --wl;
    }
    const int wu = wl + 2;
    const qreal mIdeal = (12 * sigma * sigma - n * wl * wl - 4 * n * wl - 3 * n) / (-4 * wl - 4);
    const int m = static_cast<int>(std::round(mIdeal));
    std::array<int, 3> widths{};
    for (int i = 0; i < n; ++i) {
        widths[static_cast<std::size_t>(i)] = i < m ? wl : wu;
    }
    return widths;
}

// One box pass of radius r along a line of `count` values `stride` apart, from src into dst.
void boxPass(const float* src, float* dst, int count, int stride, int r) {
    // A width of 1 changes nothing, but the values must still reach dst, where the next pass reads
    // them.
    if (r <= 0) {
        for (int i = 0; i < count; ++i) {
            dst[i * stride] = src[i * stride];
        }
        return;
    }
    const float scale = 1.0f / static_cast<float>(2 * r + 1);
    float sum = 0;
    // Values outside the line count as 0 (transparent).
    for (int i = 0; i <= r && i < count; ++i) {
        sum += src[i * stride];
    }
    // A sliding window: each step adds one value and drops one, so the cost does not grow with r.
    // With r = 1, the values 3, 6, 0 become 3, 3, 2. src and dst must be separate, because values
    // already passed are read again when they leave the window.
    for (int i = 0; i < count; ++i) {
        dst[i * stride] = sum * scale;
        const int add = i + r + 1;
        const int remove = i - r;
        if (add < count) {
            sum += src[add * stride];
        }
        if (remove >= 0) {
            sum -= src[remove * stride];
        }
    }
}

struct Slices {
    int left;
    int right;
    int top;
    int bottom;
};

QString cacheKey(const QSizeF& size, const BorderRadii& r, qreal sigma, const QColor& color, qreal dpr) {
    // The exact values as bytes: built for every shadow of every frame, so no number formatting.
    const double values[] = {size.width(), size.height(), r.topLeft, r.topRight, r.bottomRight, r.bottomLeft, sigma,
                             static_cast<double>(color.rgba()), dpr};
    // The raw bytes are wrapped without a copy, which is fine because the encoding is done before
    // `values` goes out of scope.
    return QStringLiteral("quorbel-shadow:") +
           QString::fromLatin1(QByteArray::fromRawData(reinterpret_cast<const char*>(values), sizeof(values)).toBase64());
}

}  // namespace

qreal BoxShadowPainter::blurExtent(qreal sigma) { return std::ceil(3 * sigma); }

void BoxShadowPainter::blurAlpha(QImage& alpha, qreal sigmaPixels) {
    if (sigmaPixels <= 0 || alpha.isNull()) {
        return;
    }
    const int width = alpha.width();
    const int height = alpha.height();
    // Floats carry the values through all the passes, so rounding to bytes happens once, at the
    // end.
    std::vector<float> a(static_cast<std::size_t>(width) * height);
    std::vector<float> b(a.size());
    for (int y = 0; y < height; ++y) {
        const uchar* line = alpha.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            a[static_cast<std::size_t>(y) * width + x] = line[x];
        }
    }
    // Each round blurs the rows from `a` into `b`, then the columns from `b` back into `a`, so the
    // result always ends up in `a`.
    for (const int boxWidth : boxWidthsFor(sigmaPixels)) {
        const int r = (boxWidth - 1) / 2;
        for (int y = 0; y < height; ++y) {
            boxPass(a.data() + static_cast<std::size_t>(y) * width, b.data() + static_cast<std::size_t>(y) * width,
                    width, 1, r);
        }
        for (int x = 0; x < width; ++x) {
            boxPass(b.data() + x, a.data() + x, height, width, r);
        }
    }
    for (int y = 0; y < height; ++y) {
        uchar* line = alpha.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // The running sums can drift slightly past the ends of the range; unclamped, the cast
            // to a byte would wrap.
            line[x] = static_cast<uchar>(std::clamp(std::lround(a[static_cast<std::size_t>(y) * width + x]), 0L, 255L));
        }
    }
}

QImage BoxShadowPainter::render(const QSizeF& size, const BorderRadii& radii, qreal sigma, const QColor& color,
                                qreal devicePixelRatio) {
    const qreal extent = blurExtent(sigma);
    // Rounded up so that a partly covered last pixel still has room.
    const QSize pixels(static_cast<int>(std::ceil((size.width() + 2 * extent) * devicePixelRatio)),
                       static_cast<int>(std::ceil((size.height() + 2 * extent) * devicePixelRatio)));
    QImage mask(pixels, QImage::Format_Alpha8);
    // A new QImage holds uninitialised memory, which would show up as stray coverage.
    mask.fill(0);
    {
        // The inner scope ends this painter before blurAlpha writes to the same image.
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(devicePixelRatio, devicePixelRatio);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawPath(roundedBoxPath(QRectF(QPointF(extent, extent), size), radii));
    }
    blurAlpha(mask, sigma * devicePixelRatio);

    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    const QRgb base = color.rgba();
    for (int y = 0; y < pixels.height(); ++y) {
        const uchar* coverage = mask.constScanLine(y);
        QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            // The colour's own alpha scales the coverage: 128 at a coverage of 128 gives 64. The
            // result is premultiplied below, as the image format requires.
            const int a = qAlpha(base) * coverage[x] / 255;
            out[x] = qPremultiply(qRgba(qRed(base), qGreen(base), qBlue(base), a));
        }
    }
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

void BoxShadowPainter::paint(QPainter& painter, const QRectF& box, const BorderRadii& radii, const BoxShadow& shadow) {
    if (shadow.color.alpha() == 0) {
        return;
    }
    const QRectF shape =
        box.translated(shadow.offset).adjusted(-shadow.spread, -shadow.spread, shadow.spread, shadow.spread);
    // A negative spread can use up the shape: -5 on a box 10 wide leaves nothing to draw.
    if (shape.width() <= 0 || shape.height() <= 0) {
        return;
    }
    // Clamped first, so that the spread grows the radius really drawn: 100 on a 52-high pill is
    // 26, and a spread of 4 makes it 30, half of the new height of 60.
    const BorderRadii shapeRadii = radii.clampedTo(box.size()).inflated(shadow.spread).clampedTo(shape.size());
    const qreal sigma = shadow.blurSigma();
    if (sigma <= 0) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shadow.color);
        painter.drawPath(roundedBoxPath(shape, shapeRadii));
        painter.restore();
        return;
    }

    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const qreal extent = blurExtent(sigma);
    // A model of the shape just large enough that its middle row and column are straight: each
    // corner zone is its radius plus the blur's reach into and out of the shape, plus slack.
    const qreal leftZone = std::max(shapeRadii.topLeft, shapeRadii.bottomLeft) + 2 * extent + 2;
    const qreal rightZone = std::max(shapeRadii.topRight, shapeRadii.bottomRight) + 2 * extent + 2;
    const qreal topZone = std::max(shapeRadii.topLeft, shapeRadii.topRight) + 2 * extent + 2;
    const qreal bottomZone = std::max(shapeRadii.bottomLeft, shapeRadii.bottomRight) + 2 * extent + 2;
    // Each zone counts the margin outside the shape, so both margins come off again to give a size
    // of the shape. With radii of 26 and an extent of 19 the zones are 66 each and the model is 66
    // + 66 - 38 + 2 = 96 wide; a narrower shape is rendered at its own width.
    const bool stretchX = shape.width() > leftZone + rightZone - 2 * extent + 2;
    const bool stretchY = shape.height() > topZone + bottomZone - 2 * extent + 2;
    const QSizeF modelSize(stretchX ? leftZone + rightZone - 2 * extent + 2 : shape.width(),
                           stretchY ? topZone + bottomZone - 2 * extent + 2 : shape.height());

    // The key takes the model's size, not the shape's, so all boxes large enough to stretch share
    // one pixmap for the same corners, blur, colour and ratio.
    const QString key = cacheKey(modelSize, shapeRadii, sigma, shadow.color, dpr);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = QPixmap::fromImage(render(modelSize, shapeRadii, sigma, shadow.color, dpr));
        pixmap.setDevicePixelRatio(dpr);
        QPixmapCache::insert(key, pixmap);
    }

    // Adds the same margin that `render` puts around the shape.
    const QRectF target = shape.adjusted(-extent, -extent, extent, extent);
    const int pw = pixmap.width();
    const int ph = pixmap.height();
    // Source slices in device pixels, target slices in logical ones.
    const int sl = stretchX ? static_cast<int>(std::ceil(leftZone * dpr)) : pw;
    const int sr = stretchX ? static_cast<int>(std::ceil(rightZone * dpr)) : 0;
    const int st = stretchY ? static_cast<int>(std::ceil(topZone * dpr)) : ph;
    const int sb = stretchY ? static_cast<int>(std::ceil(bottomZone * dpr)) : 0;
    const int smw = pw - sl - sr;
    const int smh = ph - st - sb;
    // Dividing by the ratio gives the end slices their natural size; the middle takes whatever is
    // left.
    const qreal xs[4] = {target.left(), target.left() + sl / dpr, target.right() - sr / dpr, target.right()};
    const qreal ys[4] = {target.top(), target.top() + st / dpr, target.bottom() - sb / dpr, target.bottom()};
    const int sxs[4] = {0, sl, sl + smw, pw};
    const int sys[4] = {0, st, st + smh, ph};
    if (!stretchX && !stretchY) {
        painter.drawPixmap(target, pixmap, QRectF(0, 0, pw, ph));
        return;
    }
    painter.save();
    // Without smoothing, a stretched slice repeats its own pixels instead of interpolating between
    // them.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const QRectF source(sxs[column], sys[row], sxs[column + 1] - sxs[column], sys[row + 1] - sys[row]);
            const QRectF dest(QPointF(xs[column], ys[row]), QPointF(xs[column + 1], ys[row + 1]));
            // An axis that is not stretched is all in its first slice, which leaves the other two
            // empty.
            if (source.width() <= 0 || source.height() <= 0 || dest.width() <= 0 || dest.height() <= 0) {
                continue;
            }
            painter.drawPixmap(dest, pixmap, source);
        }
    }
    painter.restore();
}

}  // namespace quorbel
