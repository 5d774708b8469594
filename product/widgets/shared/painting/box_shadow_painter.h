#pragma once

#include "product/widgets/shared/painting/box_decoration.h"

#include <QImage>

class QPainter;

namespace quorbel {

// The one painter of box shadows. A blurred shadow is rendered once per shape (corner radii, blur,
// colour, device pixel ratio) as a small nine-slice image whose straight middle is one pixel wide
// and high, then stretched to any box: a shadow costs a few image draws after its first frame,
// whatever the box's size. Shadows without blur are plain fills.
class BoxShadowPainter {
public:
    // Paints `shadow` of `box` with `radii` (logical coordinates of the painter) at the painter's
    // device pixel ratio. Leaves the painter as it found it.
    static void paint(QPainter& painter, const QRectF& box, const BorderRadii& radii, const BoxShadow& shadow);

    // How far past the shape a blur of `sigma` reaches (three sigma, rounded up).
    static qreal blurExtent(qreal sigma);

    // The blurred, coloured shadow of a shape of `size` (the box after offset and spread) with
    // `radii`, rendered at `devicePixelRatio`, including the blur's reach on every side. Used by
    // `paint` for the slices; exposed for tests.
    static QImage render(const QSizeF& size, const BorderRadii& radii, qreal sigma, const QColor& color,
                         qreal devicePixelRatio);

    // Blurs an 8-bit alpha image in place with three box passes per axis, which approximate a
    // Gaussian of `sigmaPixels` to within a few percent in linear time whatever the sigma.
    static void blurAlpha(QImage& alpha, qreal sigmaPixels);
};

}  // namespace quorbel
