#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace quorbel {

// The encodings of interleaved little-endian PCM samples that the audio inputs read.
enum class PcmSampleFormat { unsigned8, signed16, signed24, signed32, float32 };

int pcmBytesPerSample(PcmSampleFormat format);
// One sample as a float in -1..1 (integers scaled by their full range; floats taken as they are).
float pcmSampleValue(PcmSampleFormat format, const std::uint8_t* sample);

// Cuts a stream of interleaved PCM bytes into blocks of a fixed number of frames, keeping only the
// first channel's samples as floats. Bytes may arrive in any portions: a frame split between two
// appends is joined. Not thread-safe; one capture thread feeds it.
class ChannelZeroBlocks {
public:
    using BlockHandler = std::function<void(std::span<const float> channelZero)>;

    ChannelZeroBlocks(PcmSampleFormat format, int channelCount, int framesPerBlock);

    // Appends bytes and hands every block that they complete to `handler`, in order.
    void append(std::span<const std::uint8_t> bytes, const BlockHandler& handler);
    // Forgets a partly filled block and frame.
    void clear();

private:
    PcmSampleFormat format_;
    int bytesPerFrame_;
    std::size_t framesPerBlock_;
    std::vector<std::uint8_t> partialFrame_;
    std::vector<float> block_;
};

}  // namespace quorbel
