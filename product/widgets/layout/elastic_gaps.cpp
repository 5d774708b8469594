/*
 * Computes which share of their design size a column's gaps keep.
 */
#include "product/widgets/layout/elastic_gaps.h"

#include <algorithm>

namespace quorbel {

qreal ElasticGaps::scaleFor(qreal room, qreal content, qreal designGaps) {
    if (designGaps <= 0 || content + designGaps <= room) {
        return 1;
    }
    // Room 500, content 400 and gaps 200 give 0.5.
    return std::clamp((room - content) / designGaps, floor, qreal(1));
}

}  // namespace quorbel
