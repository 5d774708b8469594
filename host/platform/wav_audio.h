#pragma once

#include "host/platform/audio_input.h"

#include <cstdint>
#include <optional>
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

// Whether bytes handed to readWavFormat are a whole document or only its start.
enum class WavExtent { whole, start };

// The format of a RIFF/WAVE document from its chunk headers alone: no sample is read, so the cost
// does not grow with the length of the audio. Of a whole document, the answer is decodeWav's format
// and the refusals are decodeWav's, with the same FormatError.
//
// Of a start (the first bytes of a longer file), the format counts as soon as the format chunk has
// been read, even when the start ends before the data chunk: whether data follows is known only
// from the whole document, and decoding it (decodeWav) says so when there is none. A start that
// ends before the end of its format chunk answers none: the format is further in, and only a
// longer read can tell. What the start does hold is checked as in a whole document (a format it
// cannot read, data before the format).
std::optional<AudioInputFormat> readWavFormat(std::span<const std::uint8_t> bytes, WavExtent extent = WavExtent::whole);

}  // namespace quorbel
