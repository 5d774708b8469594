#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quorbel {

// Turns captured audio (one channel of floats in -1..1 at the device's rate) into the audio the
// recognizer decodes: 16 kHz, 16-bit. A windowed-sinc low-pass at 95 % of the lower Nyquist rate
// keeps the frequencies above 8 kHz of a 44.1 or 48 kHz microphone from folding back into the
// speech band. Streaming: blocks of any size go in one after the other and the output is the same
// as for one long block, delayed by the filter's half width (about 1 ms). Not thread-safe; one
// capture thread feeds it.
class SpeechAudioResampler {
public:
    static constexpr int outputRate = 16000;

    // `inputRate` must be finite and above 0.
    explicit SpeechAudioResampler(double inputRate);

    // Appends the samples that `input` completes to `output`.
    void process(std::span<const float> input, std::vector<std::int16_t>& output);

    double inputRate() const { return inputRate_; }

private:
    double kernelAt(double distance) const;

    double inputRate_;
    double step_;
    bool passThrough_;
    double cutoff_;
    double halfWidth_;
    std::vector<float> kernel_;
    // Input samples from index historyStart_ on (in the stream's numbering).
    std::vector<float> history_;
    std::int64_t historyStart_ = 0;
    // Stream position (in input samples) of the next output sample.
    std::int64_t outputCount_ = 0;
};

}  // namespace quorbel
