/*
 * Reads RIFF/WAVE bytes in two steps shared by both public functions: walkChunks finds the format
 * and data chunks, and readFormat turns the format chunk into a checked WavFormat. readWavFormat
 * stops there, while decodeWav goes on to convert the first channel's samples. Lengths claimed by
 * the document are clamped to the bytes present before a chunk body is read, and whatever is
 * refused leaves as a FormatError. Nothing is kept between calls.
 */
#include "host/platform/wav_audio.h"

#include "foundation/errors/errors.h"
#include "host/platform/pcm_samples.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace quorbel {
namespace {

constexpr std::uint16_t formatPcm = 1;
constexpr std::uint16_t formatFloat = 3;
constexpr std::uint16_t formatExtensible = 0xFFFE;

// Little-endian, as RIFF stores its numbers; the caller has checked that two bytes are there.
std::uint16_t readU16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::uint32_t readU32(const std::uint8_t* bytes) {
    // Each byte is widened to unsigned first: as an int, a top byte of 0x80 or more shifted by 24
    // would not fit.
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// An id literal is four characters plus its terminator, hence the 5; only the four are compared,
// and they must be readable.
bool hasId(const std::uint8_t* bytes, const char (&id)[5]) {
    return std::equal(bytes, bytes + 4, id);
}

FormatError wavError(const char* what) {
    return FormatError(QStringLiteral("WAV audio: ") + QString::fromLatin1(what));
}

// Comes only from readFormat, so the channel count is 1 to 64 and the rate lies within the
// header's limits.
struct WavFormat {
    PcmSampleFormat sampleFormat;
    int channelCount;
    std::uint32_t sampleRate;
};

WavFormat readFormat(std::span<const std::uint8_t> chunk) {
    if (chunk.size() < 16) {
        throw wavError("the format chunk is too short.");
    }
    std::uint16_t code = readU16(chunk.data());
    const int channels = readU16(chunk.data() + 2);
    const std::uint32_t sampleRate = readU32(chunk.data() + 4);
    // Bytes 8 to 13 (byte rate and block size) are passed over; decodeWav works out the frame size
    // itself.
    const int bits = readU16(chunk.data() + 14);
    if (code == formatExtensible) {
        if (chunk.size() < 40) {
            throw wavError("the extensible format chunk is too short.");
        }
        // The sub-format's first two bytes are the plain format code.
        code = readU16(chunk.data() + 24);
    }
    // decodeWav divides by a frame size that has the channel count as a factor, so 0 must not get
    // through.
    if (channels == 0) {
        throw wavError("the file has no channels.");
    }
    if (sampleRate == 0) {
        throw wavError("the sample rate is 0.");
    }
    // A header may claim anything; beyond these, a player would spend minutes on one second.
    if (sampleRate < minimumSampleRate || sampleRate > maximumSampleRate) {
        throw FormatError(QStringLiteral("WAV audio: the sample rate of %1 Hz is outside %2 to %3 Hz.")
                              .arg(sampleRate)
                              .arg(minimumSampleRate)
                              .arg(maximumSampleRate));
    }
    if (channels > maximumChannelCount) {
        throw FormatError(
            QStringLiteral("WAV audio: %1 channels are more than %2.").arg(channels).arg(maximumChannelCount));
    }
    // Stays empty for any pairing not listed, such as 12-bit PCM or 64-bit float, which is then
    // refused below.
    std::optional<PcmSampleFormat> sampleFormat;
    if (code == formatPcm) {
        switch (bits) {
        case 8:
            sampleFormat = PcmSampleFormat::unsigned8;
            break;
        case 16:
            sampleFormat = PcmSampleFormat::signed16;
            break;
        case 24:
            sampleFormat = PcmSampleFormat::signed24;
            break;
        case 32:
            sampleFormat = PcmSampleFormat::signed32;
            break;
        default:
            break;
        }
    } else if (code == formatFloat && bits == 32) {
        sampleFormat = PcmSampleFormat::float32;
    }
    if (!sampleFormat) {
        throw wavError("only PCM samples of 8, 16, 24 or 32 bits and 32-bit float samples are read.");
    }
    return {*sampleFormat, channels, sampleRate};
}

// Where a document's format and data are, from its chunk headers: the walk ends at the data chunk
// or at the end of `bytes` (of a start, also where the start ends inside the format chunk). Refuses
// what is not a RIFF/WAVE document, a format chunk it cannot read, and data that comes before the
// format.
struct WavLayout {
    std::optional<WavFormat> format;
    // A view into the caller's bytes, not a copy. Set only once `format` is, since walkChunks
    // refuses the other order.
    std::optional<std::span<const std::uint8_t>> data;
};

WavLayout walkChunks(std::span<const std::uint8_t> bytes, WavExtent extent) {
    if (bytes.size() < 12 || !hasId(bytes.data(), "RIFF") || !hasId(bytes.data() + 8, "WAVE")) {
        throw wavError("not a RIFF/WAVE document.");
    }
    WavLayout layout;
    std::size_t offset = 12;
    // A chunk header takes 8 bytes; fewer left over at the end are ignored.
    while (offset + 8 <= bytes.size() && !layout.data) {
        const std::uint8_t* header = bytes.data() + offset;
        const std::size_t declared = readU32(header + 4);
        const std::size_t available = bytes.size() - offset - 8;
        // With a data header at offset 36 of a 144-byte document and a declared length of
        // 0xFFFFFFFF, 100 bytes are available and the body is those 100.
        const auto body = bytes.subspan(offset + 8, std::min(declared, available));
        if (hasId(header, "fmt ")) {
            // Reading a cut-off format chunk would report a short read as a broken file. A whole
            // document has no more to come, so there readFormat judges what is present.
            if (extent == WavExtent::start && declared > available) {
                break;
            }
            layout.format = readFormat(body);
        } else if (hasId(header, "data")) {
            if (!layout.format) {
                throw wavError("the data comes before the format.");
            }
            layout.data = body;
        }
        // Chunks are padded to an even length.
        offset += 8 + declared + (declared % 2);
    }
    return layout;
}

// A whole document's format and data, or why it has none.
std::pair<WavFormat, std::span<const std::uint8_t>> requireFormatAndData(const WavLayout& layout) {
    if (!layout.format) {
        throw wavError("there is no format chunk.");
    }
    if (!layout.data) {
        throw wavError("there is no data chunk.");
    }
    return {*layout.format, *layout.data};
}

AudioInputFormat inputFormatOf(const WavFormat& format) {
    return {static_cast<double>(format.sampleRate), format.channelCount};
}

}  // namespace

std::optional<AudioInputFormat> readWavFormat(std::span<const std::uint8_t> bytes, WavExtent extent) {
    const WavLayout layout = walkChunks(bytes, extent);
    // Once the data chunk was reached the format is known too, so a start then takes the same path
    // as a whole document.
    if (extent == WavExtent::start && !layout.data) {
        if (!layout.format) {
            return std::nullopt;
        }
        return inputFormatOf(*layout.format);
    }
    return inputFormatOf(requireFormatAndData(layout).first);
}

WavAudio decodeWav(std::span<const std::uint8_t> bytes) {
    const auto [format, data] = requireFormatAndData(walkChunks(bytes, WavExtent::whole));
    WavAudio audio;
    audio.format = inputFormatOf(format);
    const std::size_t bytesPerFrame =
        static_cast<std::size_t>(pcmBytesPerSample(format.sampleFormat)) * static_cast<std::size_t>(format.channelCount);
    // The division drops an incomplete last frame: 10 bytes of 16-bit stereo, at 4 bytes a frame,
    // give 2 frames.
    const std::size_t frames = data.size() / bytesPerFrame;
    audio.channelZero.reserve(frames);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        // A frame holds one sample per channel, the first channel's in front, so stepping by whole
        // frames skips the others.
        audio.channelZero.push_back(pcmSampleValue(format.sampleFormat, data.data() + frame * bytesPerFrame));
    }
    return audio;
}

}  // namespace quorbel
