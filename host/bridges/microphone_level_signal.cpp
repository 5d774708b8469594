/*
 * Turns blocks of samples into levels from 0 to 1 and smooths them. The calibration functions keep
 * no state, while publish(), read() and reset() share one level and peak under a lock, so a reader
 * never sees half an update.
 */
#include "host/bridges/microphone_level_signal.h"

#include <algorithm>
#include <cmath>

namespace quorbel {

double MicrophoneLevelCalibration::level(std::span<const float> samples) {
    if (samples.empty()) {
        return 0.0;
    }
    return levelOfMeanSquare(meanSquare(samples));
}

// Needs at least one sample, since an empty block would divide 0 by 0; level() answers that case
// itself.
double MicrophoneLevelCalibration::meanSquare(std::span<const float> samples) {
    double sum = 0.0;
    for (const float sample : samples) {
        const float square = sample * sample;
        sum += static_cast<double>(square);
    }
    return sum / static_cast<double>(samples.size());
}

double MicrophoneLevelCalibration::levelOfMeanSquare(double meanSquare) {
    // Written so that a NaN also reads as silence.
    if (!(meanSquare > meanSquareFloor)) {
        return 0.0;
    }
    const double rms = std::sqrt(meanSquare);
    if (!std::isfinite(rms) || !(rms > silenceRms)) {
        return 0.0;
    }
    // An rms of 0.0085 gives (0.0085 - 0.002) / 0.013 = 0.5.
    const double scaled = (rms - silenceRms) / fullScaleSpan;
    if (!(scaled > 0.0)) {
        return 0.0;
    }
    return std::min(scaled, 1.0);
}

void MicrophoneLevelSignal::publish(double value) {
    const double clamped = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
    const std::lock_guard guard(lock_);
    peak_ = clamped >= peak_ ? clamped : peak_;
    // From 0, a value of 1.0 lifts the level to 0.72; a following 0.0 lowers it to 0.72 - 0.72 *
    // 0.28 = 0.5184, while the peak stays at 1.0.
    const double factor = clamped >= level_ ? risingFactor : fallingFactor;
    level_ = level_ + (clamped - level_) * factor;
}

MicrophoneLevelSignal::Reading MicrophoneLevelSignal::read() const {
    const std::lock_guard guard(lock_);
    return {level_, peak_};
}

void MicrophoneLevelSignal::reset() {
    const std::lock_guard guard(lock_);
    level_ = 0.0;
    peak_ = 0.0;
}

}  // namespace quorbel
