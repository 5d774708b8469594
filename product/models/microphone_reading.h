#pragma once

#include <QList>

#include <array>
#include <cstddef>

namespace quorbel {

// The input level published while the microphone listens: the twenty most recent level samples,
// oldest first, and the highest level seen since the listening sequence started.
class MicrophoneReading {
public:
    static constexpr std::size_t kSampleCount = 20;
    using Levels = std::array<double, kSampleCount>;

    // Fails with an ArgumentError ("levels": "must contain 20 samples") unless exactly twenty
    // levels are given. The values are taken as they are.
    MicrophoneReading(const QList<double>& levels, double peak);

    // Twenty levels of 0.0 and a peak of 0.0: the start of every listening sequence.
    static const MicrophoneReading& silent();

    // The value clamped to 0.0 .. 1.0; a FormatError "Native audio level must be finite." for a
    // value that is not a number or infinite.
    static double normalizeLevel(double value);

    // The reading after one more sample: the oldest level drops out, the normalised level is
    // appended, and the peak becomes the largest of the old peak, the level and the sample peak.
    MicrophoneReading withSample(double level, double peak) const;

    const Levels& levels() const { return levels_; }
    double peak() const { return peak_; }

    bool operator==(const MicrophoneReading&) const = default;

private:
    MicrophoneReading(const Levels& levels, double peak) : levels_(levels), peak_(peak) {}

    Levels levels_{};
    double peak_ = 0.0;
};

}  // namespace quorbel
