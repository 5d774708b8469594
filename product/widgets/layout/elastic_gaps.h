#pragma once

#include <QtGlobal>

namespace quorbel {

// How a screen fits a window lower than the design: the gaps of its column close, evenly, while
// its type and controls keep their sizes. The scale is 1 where the column fits at its design size
// and less where it would not, down to `floor`; below that the column no longer fits and its
// owner scrolls.
struct ElasticGaps {
    // The least share of their design size the gaps keep.
    static constexpr qreal floor = 0.2;

    // The scale of gaps that sum to `designGaps` in a column of `room` whose content (everything
    // but the gaps) is `content` high.
    static qreal scaleFor(qreal room, qreal content, qreal designGaps);
};

}  // namespace quorbel
