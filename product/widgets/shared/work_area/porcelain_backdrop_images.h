#pragma once

#include <QImage>
#include <QRect>

class QPainter;

namespace quorbel {

// The work areas' backdrops, each rendered once per size and then only copied. A work area asks
// for its backdrop as soon as its size is known (prepare), and the image is rendered off the loop;
// a paint of that size copies the clipped part of it, which costs its area and no more. A paint
// that comes before its image waits for the render in progress or renders it itself, never for
// more than one render. Without a loop (a picture rendered in a test) the image is rendered at
// once. The two images used last are kept, so the screens of one window share theirs.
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
    // The image of `key`, rendered now if it is not in yet (null when it cannot be allocated).
    static QImage take(const Key& key);

    // Paints the backdrop of a box of `size` with its top-left corner at `origin` in the painter's
    // coordinates, `design` in the box's coordinates. Where the painter's device pixels do not lie
    // whole on the image's (a rotated or freely scaled painter) it paints the layers directly.
    static void paint(QPainter& painter, QPoint origin, QSize size, const QRect& design);
};

}  // namespace quorbel
