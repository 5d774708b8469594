#pragma once

#include "product/widgets/shared/work_area/porcelain_backdrop.h"

#include <QImage>
#include <QRect>

class QPainter;

namespace quorbel {

// The work areas' backdrops, each rendered once per size and then only copied: one grain tile of
// the page and the glow's square (PorcelainBackdropParts), so what is kept follows the glow, not
// the window. A work area asks for its backdrop as soon as its size is known (prepare), and the
// parts are rendered off the loop; a paint of that size copies the clipped part of them, which
// costs its area and no more. A paint that comes before its parts waits for the render in progress
// or renders them itself, never for more than one render. Without a loop (a picture rendered in a
// test) the parts are rendered at once. The parts of the two sizes used last are kept, so the
// screens of one window share theirs.
//
// Loop thread only.
class PorcelainBackdropImages {
public:
    // A box of `size` whose design box (where the glow and the grain start) is `design`, in the
    // box's coordinates, at `ratio` device pixels per point.
    struct Key {
        QSize size;
        QRect design;
        qreal ratio = 1;

        bool operator==(const Key&) const = default;
    };

    static void prepare(const Key& key);
    // The parts of `key`, rendered now if they are not in yet (null when they cannot be allocated).
    static PorcelainBackdropParts take(const Key& key);

    // Paints the backdrop of a box of `size` with its top-left corner at `origin` in the painter's
    // coordinates, `design` in the box's coordinates. Where the painter's device pixels do not lie
    // whole on the parts' (a rotated or freely scaled painter) it paints the layers directly.
    static void paint(QPainter& painter, QPoint origin, QSize size, const QRect& design);
};

}  // namespace quorbel
