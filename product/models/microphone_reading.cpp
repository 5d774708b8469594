/*
 * Keeps a sliding window of input levels as immutable values. Listening starts from silent(), and
 * each withSample() returns a new reading, so the peak carries forward even after the level that
 * set it has left the window.
 */
#include "product/models/microphone_reading.h"

#include "foundation/errors/errors.h"

#include <QVariant>

#include <algorithm>
#include <cmath>

namespace quorbel {

MicrophoneReading::MicrophoneReading(const QList<double>& levels, double peak) : peak_(peak) {
    // Checked before the copy, which would otherwise run past the fixed array.
    if (static_cast<std::size_t>(levels.size()) != kSampleCount) {
        throw ArgumentError(QStringLiteral("levels"), QStringLiteral("must contain 20 samples"),
                            QVariant::fromValue(levels));
    }
    std::copy(levels.begin(), levels.end(), levels_.begin());
}

const MicrophoneReading& MicrophoneReading::silent() {
    static const MicrophoneReading reading(Levels{}, 0.0);
    return reading;
}

double MicrophoneReading::normalizeLevel(double value) {
    // Tested before clamping, because clamp would let a NaN through; a finite 1.7 becomes 1.0.
    if (!std::isfinite(value)) {
        throw FormatError(QStringLiteral("Native audio level must be finite."));
    }
    return std::clamp(value, 0.0, 1.0);
}

MicrophoneReading MicrophoneReading::withSample(double level, double peak) const {
    const double normalizedLevel = normalizeLevel(level);
    const double normalizedPeak = normalizeLevel(peak);
    Levels next;
    // Levels 1 to 19 move to places 0 to 18, leaving the last place for the new sample.
    std::copy(levels_.begin() + 1, levels_.end(), next.begin());
    next.back() = normalizedLevel;
    return MicrophoneReading(next, std::max({peak_, normalizedLevel, normalizedPeak}));
}

}  // namespace quorbel
