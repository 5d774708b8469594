/*
 * Checks a fixed window of twenty audio levels together with a running peak. Adding a sample
 * returns a new reading: the oldest level falls out at the front, the new one goes last, and the
 * peak can only rise. Finite values are clamped, while non-finite values and windows of the wrong
 * size are refused with an exception.
 */
#include "product/models/microphone_reading.h"

#include "foundation/errors/errors.h"

#include <gtest/gtest.h>

#include <limits>

namespace quorbel {
namespace {

TEST(MicrophoneReadingTest, SampleGoesLastAndClampsToOne) {
    // The second argument is negative, so the peak of 1.0 has to come from the level, 1.7 clamped
    // to 1.0.
    const MicrophoneReading reading = MicrophoneReading::silent().withSample(1.7, -0.2);
    for (std::size_t i = 0; i + 1 < MicrophoneReading::kSampleCount; ++i) {
        EXPECT_EQ(reading.levels()[i], 0.0);
    }
    EXPECT_EQ(reading.levels().back(), 1.0);
    EXPECT_EQ(reading.peak(), 1.0);
}

TEST(MicrophoneReadingTest, PeakOnlyGrowsAndOldestSampleDropsOut) {
    QList<double> levels(20, 0.1);
    levels[0] = 0.9;
    // The peak is given separately from the levels: 0.8 is accepted beside a level of 0.9. After
    // the next sample the 0.9 is gone and the peak is still 0.8, as 0.3 and 0.1 are both lower.
    const MicrophoneReading reading(levels, 0.8);
    const MicrophoneReading next = reading.withSample(0.3, 0.1);
    EXPECT_EQ(next.peak(), 0.8);
    EXPECT_EQ(next.levels()[0], 0.1);
    EXPECT_EQ(next.levels()[19], 0.3);
    EXPECT_EQ(next.withSample(0.2, 0.95).peak(), 0.95);
}

TEST(MicrophoneReadingTest, RejectsNonFiniteLevels) {
    const MicrophoneReading reading = MicrophoneReading::silent().withSample(0.5, 0.5);
    // Infinities are refused and not clamped to 0 or 1, and both arguments are checked.
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()}) {
        try {
            (void)reading.withSample(bad, 0.1);
            ADD_FAILURE() << "no failure for " << bad;
        } catch (const FormatError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("Native audio level must be finite."));
        }
        EXPECT_THROW((void)reading.withSample(0.1, bad), FormatError);
    }
    // The failed calls must leave the reading they were made on unchanged.
    EXPECT_EQ(reading.levels().back(), 0.5);
    EXPECT_EQ(MicrophoneReading::normalizeLevel(-3.0), 0.0);
    EXPECT_EQ(MicrophoneReading::normalizeLevel(0.25), 0.25);
}

TEST(MicrophoneReadingTest, NeedsExactlyTwentyLevels) {
    for (const int count : {0, 19, 21}) {
        try {
            MicrophoneReading(QList<double>(count, 0.5), 0.5);
            ADD_FAILURE() << "no failure for " << count;
        } catch (const ArgumentError& error) {
            EXPECT_EQ(error.name(), QStringLiteral("levels"));
            EXPECT_EQ(error.message(), QStringLiteral("must contain 20 samples"));
            EXPECT_EQ(error.invalidValue().value<QList<double>>().size(), count);
        }
    }
    EXPECT_EQ(MicrophoneReading(QList<double>(20, 0.0), 0.0), MicrophoneReading::silent());
}

}  // namespace
}  // namespace quorbel
