#pragma once

#include <mutex>
#include <span>

namespace quorbel {

// Turns a block of samples into a loudness level in 0..1: the root mean square of the block,
// read linearly between 0.002 (silence; anything at or below it reads 0) and 0.015 (full level).
namespace MicrophoneLevelCalibration {

inline constexpr double silenceRms = 0.002;
inline constexpr double fullScaleSpan = 0.013;
// The silence floor of the mean square: 0.002 squared in single precision, then widened, so the
// floor is 4.000000444648322e-6 and not the double 4.0e-6.
inline constexpr double meanSquareFloor =
    static_cast<double>(static_cast<float>(silenceRms) * static_cast<float>(silenceRms));

// The level of a block: 0 for an empty one, else levelOfMeanSquare(meanSquare(samples)).
double level(std::span<const float> samples);
// Each square in single precision, summed and divided in double precision.
double meanSquare(std::span<const float> samples);
// 0 at or below the floor (or NaN); else the rms read linearly between 0.002 and 0.015, clamped.
double levelOfMeanSquare(double meanSquare);

}  // namespace MicrophoneLevelCalibration

// The smoothed level of the running capture and the largest level since the last reset. The
// capture thread publishes into it and the loop reads it, each under the lock.
class MicrophoneLevelSignal {
public:
    struct Reading {
        double level = 0.0;
        double peak = 0.0;
    };

    static constexpr double risingFactor = 0.72;
    static constexpr double fallingFactor = 0.28;

    // Folds one calibrated level in: the level moves 72 % of the way towards a value at or above
    // it and 28 % towards a value below it; the peak keeps the largest value. A value that is not
    // finite counts as 0; others are clamped to 0..1.
    void publish(double value);
    Reading read() const;
    // Level and peak back to 0.
    void reset();

private:
    mutable std::mutex lock_;
    double level_ = 0.0;
    double peak_ = 0.0;
};

}  // namespace quorbel
