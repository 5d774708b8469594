/*
 * Decodes little-endian PCM bytes into floats and gathers the first channel into blocks of fixed
 * size. An append first completes the frame left over from the previous one, then reads whole
 * frames straight from the input and keeps the tail for the next. Samples short of a full block
 * also wait between calls, so one append may run the handler several times or not at all.
 */
#include "host/platform/pcm_samples.h"

#include <algorithm>
#include <bit>

namespace quorbel {

int pcmBytesPerSample(PcmSampleFormat format) {
    switch (format) {
    case PcmSampleFormat::unsigned8:
        return 1;
    case PcmSampleFormat::signed16:
        return 2;
    case PcmSampleFormat::signed24:
        return 3;
    case PcmSampleFormat::signed32:
    case PcmSampleFormat::float32:
        return 4;
    }
    // Reached only by a value outside the enum; a size above zero keeps the frame loop in append()
    // advancing.
    return 1;
}

float pcmSampleValue(PcmSampleFormat format, const std::uint8_t* sample) {
    switch (format) {
    case PcmSampleFormat::unsigned8:
        // Silence sits at 128 here: 0 gives -1, 128 gives 0 and 255 gives about 0.992.
        return (static_cast<float>(sample[0]) - 128.0f) / 128.0f;
    case PcmSampleFormat::signed16: {
        // The cast to 16 bits restores the sign: bytes 0x00 0x80 form 0x8000, which is -32768 and
        // gives -1.
        const auto value = static_cast<std::int16_t>(sample[0] | (sample[1] << 8));
        return static_cast<float>(value) / 32768.0f;
    }
    case PcmSampleFormat::signed24: {
        // Placed in the top three bytes of a 32-bit word, so the sign comes along.
        const auto value = static_cast<std::int32_t>((static_cast<std::uint32_t>(sample[0]) << 8) |
                                                     (static_cast<std::uint32_t>(sample[1]) << 16) |
                                                     (static_cast<std::uint32_t>(sample[2]) << 24));
        // The shift scaled the value by 256, so the 32-bit divisor fits: bytes 00 00 40 become
        // 0x40000000 and give 0.5.
        return static_cast<float>(static_cast<double>(value) / 2147483648.0);
    }
    case PcmSampleFormat::signed32: {
        const auto value = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(sample[0]) | (static_cast<std::uint32_t>(sample[1]) << 8) |
            (static_cast<std::uint32_t>(sample[2]) << 16) | (static_cast<std::uint32_t>(sample[3]) << 24));
        // A double holds each 32-bit integer exactly, so rounding happens once, in the cast to
        // float; 2147483647 comes out as 1.0.
        return static_cast<float>(static_cast<double>(value) / 2147483648.0);
    }
    case PcmSampleFormat::float32: {
        const std::uint32_t bits = static_cast<std::uint32_t>(sample[0]) |
                                   (static_cast<std::uint32_t>(sample[1]) << 8) |
                                   (static_cast<std::uint32_t>(sample[2]) << 16) |
                                   (static_cast<std::uint32_t>(sample[3]) << 24);
        // Assembling the bits bytewise needs no alignment of the input; NaN and values beyond 1
        // pass through unchanged.
        return std::bit_cast<float>(bits);
    }
    }
    return 0.0f;
}

ChannelZeroBlocks::ChannelZeroBlocks(PcmSampleFormat format, int channelCount, int framesPerBlock)
    : format_(format),
      bytesPerFrame_(pcmBytesPerSample(format) * std::max(channelCount, 1)),
      framesPerBlock_(static_cast<std::size_t>(std::max(framesPerBlock, 1))) {
    partialFrame_.reserve(static_cast<std::size_t>(bytesPerFrame_));
    block_.reserve(framesPerBlock_);
}

void ChannelZeroBlocks::append(std::span<const std::uint8_t> bytes, const BlockHandler& handler) {
    const auto takeFrame = [&](const std::uint8_t* frame) {
        block_.push_back(pcmSampleValue(format_, frame));
        if (block_.size() == framesPerBlock_) {
            // The handler gets a view of block_, which is emptied right after, so it must copy
            // what it wants to keep.
            handler(block_);
            block_.clear();
        }
    };
    const auto frameBytes = static_cast<std::size_t>(bytesPerFrame_);
    std::size_t offset = 0;
    if (!partialFrame_.empty()) {
        // With 4-byte frames and 3 bytes held, an append of 6 bytes gives 1 to the held frame,
        // leaving one whole frame and 1 byte over.
        const std::size_t missing = std::min(frameBytes - partialFrame_.size(), bytes.size());
        partialFrame_.insert(partialFrame_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(missing));
        offset = missing;
        if (partialFrame_.size() < frameBytes) {
            return;
        }
        takeFrame(partialFrame_.data());
        partialFrame_.clear();
    }
    for (; offset + frameBytes <= bytes.size(); offset += frameBytes) {
        takeFrame(bytes.data() + offset);
    }
    // Fewer bytes than a frame remain here, which keeps the subtraction above from wrapping on the
    // next append.
    partialFrame_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset), bytes.end());
}

void ChannelZeroBlocks::clear() {
    partialFrame_.clear();
    block_.clear();
}

}  // namespace quorbel
