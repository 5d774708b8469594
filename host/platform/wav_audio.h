#pragma once

#include "host/platform/audio_input.h"

#include <cstdint>
#include <span>
#include <vector>

namespace quorbel {

// The audio of a WAV file: its format and the samples of its first channel as floats in -1..1.
struct WavAudio {
    AudioInputFormat format;
    std::vector<float> channelZero;
};

// Decodes a RIFF/WAVE document of PCM integers (8, 16, 24 or 32 bits) or 32-bit floats, with a
// plain or an extensible format header. Chunks other than the format and the data are skipped; a
// data length beyond the end of the document (as streaming writers leave it) counts up to the end.
// A format no recording has (a sample rate outside 1 kHz to 768 kHz, more than 64 channels) is
// refused at once, before any sample is read. Anything else fails with a FormatError that says what
// is wrong.
inline constexpr std::uint32_t minimumSampleRate = 1000;
inline constexpr std::uint32_t maximumSampleRate = 768000;
inline constexpr int maximumChannelCount = 64;
WavAudio decodeWav(std::span<const std::uint8_t> bytes);

}  // namespace quorbel
