/*
 * Feeds float samples at several input rates through the resampler and checks the 16-bit, 16 kHz
 * stream it appends to the output vector. Sine tones show by their level what passes and what is
 * filtered out, and a split input shows that state carries over between calls.
 */
#include "host/platform/speech_audio_resampler.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

// The default amplitude of 0.5 stays well clear of clipping.
std::vector<float> tone(double frequency, double rate, double seconds, double amplitude = 0.5) {
    std::vector<float> samples(static_cast<std::size_t>(rate * seconds));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / rate));
    }
    return samples;
}

// The root mean square of the output, as a share of full scale, leaving out the filter's edges.
double rms(const std::vector<std::int16_t>& samples) {
    double sum = 0.0;
    // The input must give more than 400 samples, or the unsigned subtraction below wraps; 16000
    // leave 15600 to average.
    const std::size_t edge = 200;
    for (std::size_t i = edge; i + edge < samples.size(); ++i) {
        const double value = samples[i] / 32767.0;
        sum += value * value;
    }
    return std::sqrt(sum / static_cast<double>(samples.size() - 2 * edge));
}

TEST(SpeechAudioResamplerTest, SpeechBandPassesAndWhatWouldFoldBackIsRemoved) {
    struct Case {
        double rate;
        double frequency;
        double expectedRms;
        double tolerance;
    };
    // A sine's root mean square is its amplitude over the square root of two, here about 0.354.
    const double passed = 0.5 / std::sqrt(2.0);
    const Case cases[] = {
        {48000.0, 1000.0, passed, 0.01},  {44100.0, 3000.0, passed, 0.01}, {22050.0, 6000.0, passed, 0.02},
        {16000.0, 1000.0, passed, 0.001},
        // Above 8 kHz nothing may come through: it would sound as a tone below 8 kHz.
        {48000.0, 12000.0, 0.0, 0.005},   {44100.0, 9000.0, 0.0, 0.01},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(testing::Message() << entry.frequency << " Hz at " << entry.rate);
        SpeechAudioResampler resampler(entry.rate);
        std::vector<std::int16_t> output;
        resampler.process(tone(entry.frequency, entry.rate, 1.0), output);
        // The filter's ends may cost or add a few samples.
        EXPECT_NEAR(static_cast<double>(output.size()), 16000.0, 60.0);
        EXPECT_NEAR(rms(output), entry.expectedRms, entry.tolerance);
    }
}

TEST(SpeechAudioResamplerTest, BlocksOfAnySizeGiveTheSameStream) {
    const auto input = tone(440.0, 44100.0, 0.5);
    SpeechAudioResampler whole(44100.0);
    std::vector<std::int16_t> expected;
    whole.process(input, expected);

    for (const std::size_t block : {1u, 7u, 1024u, 4410u}) {
        SCOPED_TRACE(block);
        // A fresh resampler for each size, as one carries state from block to block. With 1024,
        // the last block has 546 of the 22050 samples.
        SpeechAudioResampler pieces(44100.0);
        std::vector<std::int16_t> output;
        for (std::size_t start = 0; start < input.size(); start += block) {
            pieces.process(std::span<const float>(input).subspan(start, std::min(block, input.size() - start)), output);
        }
        EXPECT_EQ(output, expected);
    }
}

TEST(SpeechAudioResamplerTest, FullScaleIsClippedNotWrapped) {
    // Input already at 16 kHz gives one output sample per input sample, so values can be compared
    // directly.
    SpeechAudioResampler resampler(16000.0);
    std::vector<std::int16_t> output;
    resampler.process(std::vector<float>{1.5f, -1.5f, 1.0f, 0.0f}, output);
    EXPECT_EQ(output, (std::vector<std::int16_t>{32767, -32768, 32767, 0}));
}

}  // namespace
}  // namespace quorbel
