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
// Anything else fails with a FormatError that says what is wrong.
WavAudio decodeWav(std::span<const std::uint8_t> bytes);

}  // namespace quorbel
