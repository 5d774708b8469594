/*
 * Turns a stream of float samples into 16 kHz 16-bit ones, each a weighted sum of the input around
 * its position. The constructor tabulates one half of the symmetric kernel, and kernelAt() reads
 * between its entries. process() adds each block to history_, emits the outputs whose whole kernel
 * has arrived and drops the input no later output reads. Positions count from the stream's start,
 * so block borders do not show.
 */
#include "host/platform/speech_audio_resampler.h"

#include <algorithm>
#include <cmath>

namespace quorbel {

namespace {

// Zero crossings of the sinc on either side of its centre: a steep enough edge at 7.6 kHz.
constexpr double zeroCrossings = 16.0;
constexpr double passBandShare = 0.95;
// Kernel table steps per input sample; the kernel is read between them linearly.
constexpr int tableResolution = 256;

std::int16_t toSample(double value) {
    const double scaled = std::round(value * 32767.0);
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

}  // namespace

SpeechAudioResampler::SpeechAudioResampler(double inputRate)
    : inputRate_(inputRate),
      step_(inputRate / outputRate),
      passThrough_(inputRate == outputRate),
      cutoff_(std::min(1.0, outputRate / inputRate) * passBandShare),
      halfWidth_(zeroCrossings / cutoff_) {
    if (passThrough_) {
        return;
    }
    // From 48 kHz, halfWidth_ is about 50.53 input samples, which makes 12935 + 2 entries; the
    // last two are zero, so kernelAt() can read index + 1 up to the edge.
    const auto entries = static_cast<std::size_t>(std::ceil(halfWidth_ * tableResolution)) + 2;
    kernel_.resize(entries);
    for (std::size_t index = 0; index < entries; ++index) {
        const double distance = static_cast<double>(index) / tableResolution;
        if (distance >= halfWidth_) {
            kernel_[index] = 0.0f;
            continue;
        }
        const double x = M_PI * cutoff_ * distance;
        const double sinc = distance == 0.0 ? 1.0 : std::sin(x) / x;
        const double window = 0.5 + 0.5 * std::cos(M_PI * distance / halfWidth_);
        // The factor cutoff_ makes the weights add up to about 1, so the level is kept.
        kernel_[index] = static_cast<float>(cutoff_ * sinc * window);
    }
}

double SpeechAudioResampler::kernelAt(double distance) const {
    const double position = std::abs(distance) * tableResolution;
    const auto index = static_cast<std::size_t>(position);
    if (index + 1 >= kernel_.size()) {
        return 0.0;
    }
    const double fraction = position - static_cast<double>(index);
    return kernel_[index] + (kernel_[index + 1] - kernel_[index]) * fraction;
}

void SpeechAudioResampler::process(std::span<const float> input, std::vector<std::int16_t>& output) {
    if (passThrough_) {
        output.reserve(output.size() + input.size());
        for (const float sample : input) {
            output.push_back(toSample(sample));
        }
        return;
    }
    history_.insert(history_.end(), input.begin(), input.end());
    const std::int64_t historyEnd = historyStart_ + static_cast<std::int64_t>(history_.size());
    for (;;) {
        const double centre = static_cast<double>(outputCount_) * step_;
        // From 48 kHz the first output reads up to index 50, so it waits until 51 samples are
        // there.
        const auto last = static_cast<std::int64_t>(std::floor(centre + halfWidth_));
        if (last >= historyEnd) {
            break;
        }
        const std::int64_t first = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::ceil(centre - halfWidth_)));
        double sum = 0.0;
        for (std::int64_t index = first; index <= last; ++index) {
            sum += history_[static_cast<std::size_t>(index - historyStart_)] *
                   kernelAt(centre - static_cast<double>(index));
        }
        output.push_back(toSample(sum));
        ++outputCount_;
    }
    // Keep what the next output sample still reads.
    const double nextCentre = static_cast<double>(outputCount_) * step_;
    // Near the stream's start the kernel reaches below index 0; the clamp keeps erase() within
    // history_.
    const std::int64_t keepFrom =
        std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(nextCentre - halfWidth_)), historyStart_, historyEnd);
    history_.erase(history_.begin(), history_.begin() + (keepFrom - historyStart_));
    historyStart_ = keepFrom;
}

}  // namespace quorbel
