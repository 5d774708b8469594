/*
 * Tests audio capture from raw bytes upwards: converting PCM samples, cutting interleaved audio
 * into first-channel blocks, decoding WAV documents, the Qt and file-backed inputs, and the
 * environment options that name audio folders. Small byte writers build WAV documents in memory,
 * which are decoded directly or written to a temporary directory for an input to play. Most input
 * tests run on a virtual scheduler: a start is answered when microtasks are flushed, and blocks
 * arrive as virtual time is advanced. The pacing test uses the real clock and a Qt event loop
 * instead.
 */
#include "host/bridges/audio_input_lease.h"
#include "host/bridges/microphone_bridge.h"
#include "tests/host/doubles/fake_permission_authority.h"
#include "host/platform/file_audio_input.h"
#include "host/platform/file_audio_options.h"
#include "host/platform/pcm_samples.h"
#include "host/platform/qt_audio_input.h"
#include "host/platform/wav_audio.h"

#include "foundation/async/monotonic_clock.h"
#include "foundation/async/qt_scheduler.h"
#include "foundation/async/virtual_scheduler.h"
#include "foundation/channels/event_channel.h"
#include "foundation/channels/method_channel.h"
#include "tests/support/async_test_support.h"
#include "tests/support/held_gate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMediaDevices>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using test::settle;
using Bytes = std::vector<std::uint8_t>;

// RIFF numbers are little-endian, so the low byte goes first: 0x4000 is written as 00 40.
void putU16(Bytes& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void putU32(Bytes& bytes, std::uint32_t value) {
    // Shifts of 0, 8, 16 and 24 give the bytes from lowest to highest: 16000 is 0x00003E80 and is
    // written as 80 3E 00 00.
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
    }
}

// Appends one chunk: a four-character id, the length and the body. `declared` replaces the written
// length but not the body, so a document can claim more data than it holds. `id` must point to at
// least four characters, since exactly four are copied.
void putChunk(Bytes& bytes, const char* id, const Bytes& body, std::optional<std::uint32_t> declared = std::nullopt) {
    bytes.insert(bytes.end(), id, id + 4);
    putU32(bytes, declared.value_or(static_cast<std::uint32_t>(body.size())));
    bytes.insert(bytes.end(), body.begin(), body.end());
    // Chunks start on even offsets, so an odd body gets a padding byte that its length does not
    // count: a body of 5 bytes declares 5 and takes up 6.
    if (body.size() % 2 == 1) {
        bytes.push_back(0);
    }
}

// Builds the body of a format chunk: 16 bytes in the plain layout, 40 in the extensible one. The
// numbers are not checked, so the refusal tests can ask for impossible formats such as 0 channels
// or 12 bits.
Bytes formatChunk(std::uint16_t code, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                  bool extensible = false) {
    Bytes body;
    // 0xFFFE marks the extensible layout; the real sample code then moves into the extension
    // below.
    putU16(body, extensible ? 0xFFFE : code);
    putU16(body, channels);
    putU32(body, rate);
    // Bytes per second: 44100 Hz in 16-bit stereo gives 44100 * 2 * 16 / 8 = 176400. The
    // arithmetic is unsigned 32-bit, so the absurd rates used further down wrap around without
    // undefined behaviour.
    putU32(body, rate * channels * bits / 8);
    putU16(body, static_cast<std::uint16_t>(channels * bits / 8));
    putU16(body, bits);
    if (extensible) {
        // The extension's own size: 2 bytes of valid bits, 4 of channel mask and a 16-byte GUID
        // make 22. The sample code takes the GUID's first two bytes and `guidRest` the other 14.
        putU16(body, 22);
        putU16(body, bits);
        putU32(body, 0);
        putU16(body, code);
        const std::uint8_t guidRest[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                           0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        body.insert(body.end(), guidRest, guidRest + 14);
    }
    return body;
}

// Wraps chunks in a RIFF/WAVE document in the order given, so a test can put the data before the
// format. The outer length counts the WAVE tag and the chunks with their padding, but not the 8
// bytes in front: with no chunks it is 4.
Bytes riff(const std::vector<std::pair<const char*, Bytes>>& chunks) {
    Bytes body{'W', 'A', 'V', 'E'};
    for (const auto& [id, content] : chunks) {
        putChunk(body, id, content);
    }
    Bytes document{'R', 'I', 'F', 'F'};
    putU32(document, static_cast<std::uint32_t>(body.size()));
    document.insert(document.end(), body.begin(), body.end());
    return document;
}

// The cast to unsigned keeps the two's complement bits, so -32768 becomes 0x8000 and is written as
// 00 80.
Bytes int16Samples(std::initializer_list<std::int16_t> samples) {
    Bytes bytes;
    for (const auto sample : samples) {
        putU16(bytes, static_cast<std::uint16_t>(sample));
    }
    return bytes;
}

Bytes floatSamples(std::initializer_list<float> samples) {
    Bytes bytes;
    for (const float sample : samples) {
        std::uint32_t bits;
        // Copying the bytes reads the float's bit pattern without breaking the aliasing rules:
        // 0.5f is 0x3F000000 and is written as 00 00 00 3F.
        std::memcpy(&bits, &sample, sizeof bits);
        putU32(bytes, bits);
    }
    return bytes;
}

// Integers are scaled by half their range, so the lowest value is exactly -1 while the highest
// stays one step below 1. Unsigned 8-bit samples are centred on 128 first: 0xFF gives (255 - 128)
// / 128 = 127/128.
TEST(PcmSamplesTest, EveryEncodingReadsAsFloatsInTheUnitRange) {
    struct Case {
        const char* name;
        PcmSampleFormat format;
        Bytes bytes;
        float value;
    };
    // Bytes are in file order, lowest first. The 24-bit row 00 00 E0 is 0xE00000, which must be
    // sign-extended: -2097152 / 8388608 = -0.25. Read as unsigned it would come out as 1.75.
    const Case cases[] = {
        {"unsigned 8 middle", PcmSampleFormat::unsigned8, {0x80}, 0.0f},
        {"unsigned 8 lowest", PcmSampleFormat::unsigned8, {0x00}, -1.0f},
        {"unsigned 8 highest", PcmSampleFormat::unsigned8, {0xFF}, 127.0f / 128.0f},
        {"16-bit half", PcmSampleFormat::signed16, {0x00, 0x40}, 0.5f},
        {"16-bit lowest", PcmSampleFormat::signed16, {0x00, 0x80}, -1.0f},
        {"16-bit minus one step", PcmSampleFormat::signed16, {0xFF, 0xFF}, -1.0f / 32768.0f},
        {"24-bit half", PcmSampleFormat::signed24, {0x00, 0x00, 0x40}, 0.5f},
        {"24-bit negative quarter", PcmSampleFormat::signed24, {0x00, 0x00, 0xE0}, -0.25f},
        {"32-bit lowest", PcmSampleFormat::signed32, {0x00, 0x00, 0x00, 0x80}, -1.0f},
        {"32-bit quarter", PcmSampleFormat::signed32, {0x00, 0x00, 0x00, 0x20}, 0.25f},
        {"float as it is", PcmSampleFormat::float32, floatSamples({-0.125f}), -0.125f},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // pcmSampleValue() gets a bare pointer and no length, so a row with too few bytes has to
        // stop the test before the read.
        ASSERT_EQ(static_cast<int>(entry.bytes.size()), pcmBytesPerSample(entry.format));
        EXPECT_FLOAT_EQ(pcmSampleValue(entry.format, entry.bytes.data()), entry.value);
    }
}

// A frame is 3 * 2 = 6 bytes and a block 4 frames, or 24 bytes. Portions of 1, 5 and 7 bytes cut
// through samples and frames, 6 bytes is a frame at a time, and the last portion is all 60 bytes
// in one call. The blocks must come out the same for each.
TEST(ChannelZeroBlocksTest, KeepsTheFirstChannelInWholeBlocksWhateverThePortions) {
    // Three channels of 16-bit samples; channel 0 counts up, the others are noise.
    Bytes interleaved;
    for (int frame = 0; frame < 10; ++frame) {
        putU16(interleaved, static_cast<std::uint16_t>(frame * 1000));
        // The other two channels sit at the extremes, about 1.0 and exactly -1.0, so a sample
        // taken from the wrong channel cannot pass for a value of channel 0.
        putU16(interleaved, 0x7FFF);
        putU16(interleaved, 0x8000);
    }
    for (const std::size_t portion : {std::size_t{1}, std::size_t{5}, std::size_t{6}, std::size_t{7}, interleaved.size()}) {
        SCOPED_TRACE(portion);
        ChannelZeroBlocks blocks(PcmSampleFormat::signed16, 3, 4);
        std::vector<std::vector<float>> seen;
        for (std::size_t offset = 0; offset < interleaved.size(); offset += portion) {
            const std::size_t length = std::min(portion, interleaved.size() - offset);
            // The block arrives as a span, which owns nothing, so its samples are copied out
            // inside the callback.
            blocks.append(std::span(interleaved.data() + offset, length),
                          [&](std::span<const float> block) { seen.emplace_back(block.begin(), block.end()); });
        }
        // Ten frames make two blocks of four; the last two frames wait for more.
        ASSERT_EQ(seen.size(), 2u);
        for (std::size_t block = 0; block < 2; ++block) {
            for (std::size_t frame = 0; frame < 4; ++frame) {
                EXPECT_FLOAT_EQ(seen[block][frame], static_cast<float>((block * 4 + frame) * 1000) / 32768.0f);
            }
        }
        // Two frames are still waiting here and clear() must drop them. If they stayed, the four
        // frames appended next would also complete one block, but it would start with frame 8, at
        // 8000 / 32768, instead of frame 0.
        blocks.clear();
        blocks.append(std::span(interleaved.data(), 6 * 4), [&](std::span<const float> block) {
            seen.emplace_back(block.begin(), block.end());
        });
        EXPECT_EQ(seen.size(), 3u);
        EXPECT_FLOAT_EQ(seen[2][0], 0.0f);
    }
}

// Each row pairs a document with the format and the samples expected from it. The format keeps the
// file's own channel count even though one channel is decoded. Samples are compared exactly, which
// works because the chosen values are fractions a float holds without rounding.
TEST(WavAudioTest, DecodesTheFirstChannelOfEveryReadableEncoding) {
    struct Case {
        const char* name;
        Bytes document;
        AudioInputFormat format;
        std::vector<float> channelZero;
    };
    Bytes list{'I', 'N', 'F', 'O', 'x'};  // odd length: padded
    // Two rows worked through: in the 8-bit one 0xC0 is 192, and (192 - 128) / 128 = 0.5. In the
    // partial-frame one a stereo frame takes 4 bytes, so 5 bytes hold a single frame whose left
    // sample 0x4000 is 0.5, and the fifth byte yields nothing.
    const Case cases[] = {
        {"16-bit mono", riff({{"fmt ", formatChunk(1, 1, 16000, 16)}, {"data", int16Samples({0, 16384, -32768})}}),
         {16000.0, 1}, {0.0f, 0.5f, -1.0f}},
        {"16-bit stereo keeps the left channel",
         riff({{"fmt ", formatChunk(1, 2, 44100, 16)}, {"data", int16Samples({16384, -1, -16384, 32767})}}),
         {44100.0, 2}, {0.5f, -0.5f}},
        {"8-bit", riff({{"fmt ", formatChunk(1, 1, 8000, 8)}, {"data", Bytes{0x80, 0xC0}}}), {8000.0, 1}, {0.0f, 0.5f}},
        {"24-bit", riff({{"fmt ", formatChunk(1, 1, 48000, 24)}, {"data", Bytes{0x00, 0x00, 0x40, 0, 0, 0}}}),
         {48000.0, 1}, {0.5f, 0.0f}},
        {"32-bit integers", riff({{"fmt ", formatChunk(1, 1, 48000, 32)}, {"data", Bytes{0, 0, 0, 0xC0}}}),
         {48000.0, 1}, {-0.5f}},
        {"32-bit floats", riff({{"fmt ", formatChunk(3, 1, 22050, 32)}, {"data", floatSamples({0.25f, -0.75f})}}),
         {22050.0, 1}, {0.25f, -0.75f}},
        {"extensible header", riff({{"fmt ", formatChunk(1, 2, 16000, 16, true)}, {"data", int16Samples({8192, 0})}}),
         {16000.0, 2}, {0.25f}},
        {"other chunks skipped, odd ones padded",
         riff({{"LIST", list}, {"fmt ", formatChunk(1, 1, 16000, 16)}, {"fact", Bytes{1, 0, 0, 0}},
               {"data", int16Samples({8192})}}),
         {16000.0, 1}, {0.25f}},
        {"a partial frame at the end is dropped",
         riff({{"fmt ", formatChunk(1, 2, 16000, 16)}, {"data", Bytes{0x00, 0x40, 0, 0, 0x00}}}), {16000.0, 2},
         {0.5f}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const WavAudio audio = decodeWav(entry.document);
        EXPECT_EQ(audio.format, entry.format);
        EXPECT_EQ(audio.channelZero, entry.channelZero);
    }

    // A streaming writer leaves the data length open: the data runs to the end of the document.
    Bytes streamed{'R', 'I', 'F', 'F'};
    putU32(streamed, 0xFFFFFFFF);
    streamed.insert(streamed.end(), {'W', 'A', 'V', 'E'});
    putChunk(streamed, "fmt ", formatChunk(1, 1, 16000, 16));
    // Just the declared length is 0xFFFFFFFF; the body has 4 bytes. Both samples must still come
    // out, as 16384 / 32768 = 0.5, rather than the length being refused for passing the end.
    putChunk(streamed, "data", int16Samples({16384, 16384}), 0xFFFFFFFF);
    EXPECT_EQ(decodeWav(streamed).channelZero, (std::vector<float>{0.5f, 0.5f}));
}

// Pins down which refusal is given as well as that there is one. A document with no chunks
// complains of the format, one with a format alone complains of the data, and data ahead of the
// format gets a message of its own.
TEST(WavAudioTest, RefusesWhatItCannotRead) {
    struct Case {
        const char* name;
        Bytes document;
        const char* message;
    };
    Bytes tooShortFormat = formatChunk(1, 1, 16000, 16);
    // 12 of the 16 bytes remain, which cuts off the frame size and the bits per sample.
    tooShortFormat.resize(12);
    Bytes shortExtensible = formatChunk(1, 1, 16000, 16, true);
    // 30 of the 40 bytes remain. The sample code at bytes 24 and 25 is still there, but the GUID
    // it begins is cut, and that is enough to refuse.
    shortExtensible.resize(30);
    const Case cases[] = {
        {"empty", {}, "not a RIFF/WAVE document."},
        {"another RIFF form", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}, "not a RIFF/WAVE document."},
        {"no format", riff({{"data", int16Samples({1})}}), "the data comes before the format."},
        {"no data", riff({{"fmt ", formatChunk(1, 1, 16000, 16)}}), "there is no data chunk."},
        {"nothing at all", riff({}), "there is no format chunk."},
        {"short format", riff({{"fmt ", tooShortFormat}, {"data", {}}}), "the format chunk is too short."},
        {"short extensible format", riff({{"fmt ", shortExtensible}, {"data", {}}}),
         "the extensible format chunk is too short."},
        {"12-bit", riff({{"fmt ", formatChunk(1, 1, 16000, 12)}, {"data", {}}}),
         "only PCM samples of 8, 16, 24 or 32 bits and 32-bit float samples are read."},
        {"64-bit floats", riff({{"fmt ", formatChunk(3, 1, 16000, 64)}, {"data", {}}}),
         "only PCM samples of 8, 16, 24 or 32 bits and 32-bit float samples are read."},
        {"compressed", riff({{"fmt ", formatChunk(2, 1, 16000, 4)}, {"data", {}}}),
         "only PCM samples of 8, 16, 24 or 32 bits and 32-bit float samples are read."},
        {"no channels", riff({{"fmt ", formatChunk(1, 0, 16000, 16)}, {"data", {}}}), "the file has no channels."},
        {"no sample rate", riff({{"fmt ", formatChunk(1, 1, 0, 16)}, {"data", {}}}), "the sample rate is 0."},
        {"an absurd sample rate", riff({{"fmt ", formatChunk(1, 1, 4294967295u, 16)}, {"data", int16Samples({1, 2})}}),
         "the sample rate of 4294967295 Hz is outside 1000 to 768000 Hz."},
        {"a sample rate too low", riff({{"fmt ", formatChunk(1, 1, 999, 16)}, {"data", {}}}),
         "the sample rate of 999 Hz is outside 1000 to 768000 Hz."},
        {"too many channels", riff({{"fmt ", formatChunk(1, 65535, 16000, 16)}, {"data", {}}}),
         "65535 channels are more than 64."},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        try {
            decodeWav(entry.document);
            // Reached when nothing was thrown. The failure is not fatal, so the remaining rows
            // still run.
            ADD_FAILURE() << "expected a FormatError";
        } catch (const FormatError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("WAV audio: ") + QString::fromLatin1(entry.message));
        }
    }
}

// What reading a document comes to: its format, or the message of the refusal.
template <class Read>
std::string readOutcome(Read read) {
    try {
        // Turning the three outcomes into text lets a format, a format not yet known and a refusal
        // be compared with one EXPECT_EQ, which prints both sides when they differ. An exception
        // other than FormatError passes through and fails the test.
        const std::optional<AudioInputFormat> format = read();
        if (!format) {
            return "(no format yet)";
        }
        return QStringLiteral("%1 Hz, %2 channels").arg(format->sampleRate).arg(format->channelCount).toStdString();
    } catch (const FormatError& error) {
        return error.message().toStdString();
    }
}

// The headers alone give the format that decoding gives, and refuse what decoding refuses.
TEST(WavAudioTest, TheHeadersGiveTheFormatDecodingGivesAndOfAStartAsFarAsItGoes) {
    // Much longer than the 4096 bytes read as a start below, so whatever follows this body lies
    // out of reach there.
    Bytes longList(100000, 'x');
    const Bytes plain = riff({{"fmt ", formatChunk(1, 1, 16000, 16)}, {"data", int16Samples({1, 2, 3, 4})}});
    Bytes cutInData = plain;
    // Leaves 5 of the 8 data bytes: two whole samples and half of a third.
    cutInData.resize(cutInData.size() - 3);
    Bytes cutInFormat = plain;
    // 12 bytes of RIFF header, 8 of chunk header and 10 of the 16 format bytes: the cut falls
    // within the byte rate, after the sample rate.
    cutInFormat.resize(12 + 8 + 10);
    const std::pair<const char*, Bytes> documents[] = {
        {"plain", plain},
        {"extensible", riff({{"fmt ", formatChunk(1, 2, 44100, 24, true)}, {"data", Bytes(12, 0)}})},
        {"float", riff({{"fmt ", formatChunk(3, 1, 22050, 32)}, {"data", floatSamples({0.5f})}})},
        {"a LIST chunk before the data",
         riff({{"fmt ", formatChunk(1, 1, 8000, 8)}, {"LIST", Bytes{'I', 'N', 'F', 'O', 'x'}}, {"data", Bytes{1}}})},
        {"a long chunk before the format", riff({{"LIST", longList}, {"fmt ", formatChunk(1, 1, 8000, 8)}, {"data", {}}})},
        {"no data chunk", riff({{"fmt ", formatChunk(1, 1, 16000, 16)}, {"LIST", Bytes{'I', 'N', 'F', 'O'}}})},
        {"data before the format", riff({{"data", int16Samples({1})}, {"fmt ", formatChunk(1, 1, 16000, 16)}})},
        {"cut in the data", cutInData},
        {"cut in the format", cutInFormat},
        {"an absurd sample rate", riff({{"fmt ", formatChunk(1, 1, 4294967295u, 16)}, {"data", int16Samples({1})}})},
        {"not RIFF", Bytes{'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o', '.', '.', '.'}},
    };
    for (const auto& [name, document] : documents) {
        SCOPED_TRACE(name);
        // No expected values are needed in the table: both readers get the same bytes, and equal
        // refusals count as agreement just as equal formats do.
        EXPECT_EQ(readOutcome([&] { return readWavFormat(document); }),
                  readOutcome([&]() -> std::optional<AudioInputFormat> { return decodeWav(document).format; }));
    }

    // Of the start of a longer file: the format counts once its chunk is read, data or not; a start
    // that ends before it knows none yet; what the start holds is refused as in a whole document.
    const auto start = [](const Bytes& document, std::size_t length) {
        // first() must not ask for more than the span holds, and some of these documents are
        // shorter than 4096 bytes, so the length is capped.
        return readOutcome([&] {
            return readWavFormat(std::span(document).first(std::min(length, document.size())), WavExtent::start);
        });
    };
    const Bytes listAfterFormat =
        riff({{"fmt ", formatChunk(1, 1, 16000, 16)}, {"LIST", longList}, {"data", int16Samples({1})}});
    // The format chunk is complete at byte 12 + 8 + 16 = 36, so the LIST body running past the
    // start does not matter.
    EXPECT_EQ(start(listAfterFormat, 4096), "16000 Hz, 1 channels");
    // Read as a whole document this one is refused for having no data chunk. As a start it passes,
    // since the data may follow later.
    EXPECT_EQ(start(riff({{"fmt ", formatChunk(1, 1, 16000, 16)}}), 4096), "16000 Hz, 1 channels");
    EXPECT_EQ(start(riff({{"LIST", longList}, {"fmt ", formatChunk(1, 1, 8000, 8)}, {"data", {}}}), 4096),
              "(no format yet)");
    EXPECT_EQ(start(plain, 12 + 8 + 10), "(no format yet)") << "the start ends inside the format chunk";
    // More bytes could not put this right: the data has already come before a format, so it is
    // refused instead of being reported as not known yet.
    EXPECT_EQ(start(riff({{"data", int16Samples({1})}, {"LIST", longList}}), 4096),
              "WAV audio: the data comes before the format.");
    EXPECT_EQ(start(riff({{"fmt ", formatChunk(1, 1, 4294967295u, 16)}, {"LIST", longList}}), 4096),
              "WAV audio: the sample rate of 4294967295 Hz is outside 1000 to 768000 Hz.");
    EXPECT_EQ(start(Bytes(4096, 'x'), 4096), "WAV audio: not a RIFF/WAVE document.");
}

// Starts `input` and takes its answer in, which must not come from inside start().
std::optional<AudioInputError> startAndAnswer(AudioInput& input, VirtualScheduler& scheduler) {
    // The outer optional says whether the callback ran, the inner one whether it brought an error.
    // A single optional could not tell a successful start from one that was not answered.
    std::optional<std::optional<AudioInputError>> answer;
    input.start([&answer](const std::optional<AudioInputError>& error) { answer = error; });
    EXPECT_FALSE(answer.has_value()) << "answered inside start()";
    scheduler.flushMicrotasks();
    EXPECT_TRUE(answer.has_value()) << "never answered";
    // A missing answer has been recorded as a failure by now; value_or() keeps the access from
    // throwing on top of that, and the caller sees no error.
    return answer.value_or(std::nullopt);
}

// The machine's input through Qt: the device opens on the capture thread while the loop goes on,
// and the answer comes back to the loop. Run where no input device exists (as in CI), so that no
// real microphone is opened: the audio source refuses, and the refusal is the answer.
TEST(QtAudioInputTest, StartAnswersLaterOnTheLoopAndARefusalLeavesTheInputStopped) {
    VirtualScheduler scheduler;
    // Shared with the look-up through a captured pointer, so the flag lives as long as the
    // function that sets it. It is atomic because the look-up runs away from this thread.
    auto lookedUp = std::make_shared<std::atomic<bool>>(false);
    QtAudioInput input([lookedUp] {
        QAudioDevice device = QMediaDevices::defaultAudioInput();
        *lookedUp = true;
        return device;
    });
    // Until the first look-up is in, the device counts as present: wait for it to be taken in
    // (a device of the provisional format would keep this waiting to the deadline, then skip).
    QElapsedTimer waited;
    waited.start();
    // The flag alone would be too early: it is set inside the look-up, before the device has been
    // returned to the input. The format leaving its provisional value shows that the result was
    // taken in.
    while ((!*lookedUp || input.inputFormat() == QtAudioInput::provisionalFormat) && waited.elapsed() < 60'000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (input.hasDefaultDevice()) {
        GTEST_SKIP() << "this machine has an audio input; the test opens none";
    }
    int blocks = 0;
    input.installTap({48000.0, 1}, 1024, [&blocks](std::span<const float>) { ++blocks; });
    std::vector<std::optional<AudioInputError>> answers;
    input.start([&answers](const std::optional<AudioInputError>& error) { answers.push_back(error); });
    EXPECT_TRUE(answers.empty()) << "answered inside start()";
    // An input counts as running from the call to start(), before it is known whether the device
    // opens. The refusal sets it back.
    EXPECT_TRUE(input.isRunning());
    scheduler.flushMicrotasks();
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0].has_value());
    EXPECT_EQ(answers[0]->domain, QtAudioInput::errorDomain);
    EXPECT_GT(answers[0]->code, 0);
    EXPECT_FALSE(input.isRunning());

    // Stopped before its answer, a start is still answered, once per start.
    input.start([&answers](const std::optional<AudioInputError>& error) { answers.push_back(error); });
    // Stopping before the flush leaves this start's answer outstanding while another start is
    // made, so two answers are due at the next flush.
    input.stop();
    EXPECT_FALSE(input.isRunning());
    input.start([&answers](const std::optional<AudioInputError>& error) { answers.push_back(error); });
    scheduler.flushMicrotasks();
    // One refused start, one stopped before its answer and one more after it: three starts, three
    // answers.
    EXPECT_EQ(answers.size(), 3u);
    EXPECT_FALSE(input.isRunning());
    EXPECT_EQ(blocks, 0);
}

// The sound server's first answer holds up no call of the loop: until the first look-up of the
// default device is in, the device counts as present with a common format, and a start opens what
// the capture thread has found by then (here: nothing, which fails the start).
TEST(QtAudioInputTest, TheLoopNeverWaitsForTheFirstLookUpOfTheDevice) {
    VirtualScheduler scheduler;
    // The look-up stays blocked until the gate is opened, so the checks up to open() run while the
    // device is still unknown.
    auto gate = std::make_shared<test::HeldGate>();
    QtAudioInput input([gate] {
        gate->wait();
        return QAudioDevice();
    });
    EXPECT_TRUE(input.hasDefaultDevice());
    EXPECT_EQ(input.inputFormat(), QtAudioInput::provisionalFormat);
    input.installTap(input.inputFormat(), 1024, [](std::span<const float>) {});
    std::optional<std::optional<AudioInputError>> answer;
    input.start([&answer](const std::optional<AudioInputError>& error) { answer = error; });
    EXPECT_FALSE(answer.has_value());
    gate->open();
    // The look-up and the opening happen on the capture thread, yet this one flush must bring the
    // answer back to the loop.
    scheduler.flushMicrotasks();
    ASSERT_TRUE(answer.has_value()) << "never answered";
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ((*answer)->domain, QtAudioInput::errorDomain);
    EXPECT_EQ((*answer)->code, static_cast<std::int64_t>(QAudio::OpenError));
    EXPECT_FALSE(input.isRunning());
    EXPECT_FALSE(gate->gaveUp()) << "the loop waited for the look-up";
    // Once it is in, the device is what the look-up found.
    EXPECT_FALSE(input.hasDefaultDevice());
    // With no device the format is the empty default and no longer the provisional one. That
    // difference is what the test above relies on to see that the look-up is in.
    EXPECT_EQ(input.inputFormat(), AudioInputFormat{});
}

// The microphone bridge over a file-backed input.
class FileAudioInputTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order: the subscription and the channel go before the
    // registry they were made with, and the scheduler goes last. `channel` is initialised from
    // `registry`, so the registry has to stay declared above it.
    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    ChannelRegistry registry;
    QTemporaryDir directory;
    // Passed to each bridge that useInput() registers and kept here too, so a test can check who
    // holds the input after a failed start.
    std::shared_ptr<AudioInputLease> lease = std::make_shared<AudioInputLease>();
    MethodChannel channel{QStringLiteral("quorbel/microphone"), registry};
    // The level and peak of each event, in order of arrival.
    std::vector<std::pair<double, double>> events;
    ChannelSubscription subscription;

    // A fixture of speech: "Good morning. How are you?" in espeak-ng's en-us voice after 0.6 s of
    // silence, 22 050 Hz 16-bit mono, 2.08 s in all.
    static QString speechFile() {
        // Without the environment variable the path starts at the file system root; the speech
        // test checks that the file exists before using it.
        return qEnvironmentVariable("QUORBEL_SOURCE_DIR") + QStringLiteral("/tests/host/fixtures/good_morning.wav");
    }

    // Puts a file-backed input behind the microphone bridge and collects the bridge's level
    // events. It has to run before startError(), which reaches the input through the channel. A
    // test may call it again for another file: the new bridge goes on the same registry, the
    // subscription is replaced, and `events` keeps what it already has.
    std::shared_ptr<FileAudioInput> useInput(const QString& path) {
        auto input = std::make_shared<FileAudioInput>(path);
        MicrophoneBridge::registerOn(registry, input, std::make_shared<FakePermissionAuthority>(), lease);
        subscription = EventChannel(QStringLiteral("quorbel/microphone/levels"), registry)
                           .receiveBroadcastStream()
                           .listen([this](const ChannelValue& event) {
                               events.emplace_back(event.asMap().value(QStringLiteral("level")).asDouble(),
                                                   event.asMap().value(QStringLiteral("peak")).asDouble());
                           });
        return input;
    }

    // Writes the bytes into the test's directory and returns the full path. The file is closed on
    // return, so a reader sees the whole content. Opening for writing truncates, so a second call
    // with the same name replaces the file.
    QString writeFile(const QString& name, const Bytes& bytes) {
        QFile file(directory.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        return file.fileName();
    }

    // Starts through the method channel and reduces the outcome to one string: the platform
    // error's code, or a marker in brackets when the start succeeded.
    QString startError() {
        try {
            settle(scheduler, channel.invokeMethod(QStringLiteral("start")));
        } catch (const PlatformException& error) {
            return error.code();
        }
        return QStringLiteral("(started)");
    }
};

TEST_F(FileAudioInputTest, SpeechGivesLevelsThatRiseAndFall) {
    ASSERT_TRUE(QFile::exists(speechFile())) << speechFile().toStdString();
    auto input = useInput(speechFile());
    EXPECT_EQ(input->inputFormat(), (AudioInputFormat{22050.0, 1}));
    EXPECT_EQ(startError(), QStringLiteral("(started)"));
    scheduler.advance(4000);
    // The bridge reports twice a second, so 4000 ms give 8 events. The speech lasts 2.08 s, which
    // leaves the last events with silence alone.
    ASSERT_EQ(events.size(), 8u);

    std::vector<double> levels;
    for (const auto& [level, peak] : events) {
        levels.push_back(level);
    }
    // Silence before the speech, full level while it is spoken, silence again once the file ends.
    EXPECT_EQ(levels.front(), 0.0);
    EXPECT_EQ(events.front().second, 0.0);
    const auto loudest = std::max_element(levels.begin(), levels.end());
    // The loudest event must also not be the first one, so the level has risen from the silence at
    // the beginning.
    EXPECT_GT(*loudest, 0.9);
    EXPECT_GT(loudest - levels.begin(), 0);
    // The bounds after the end are loose on purpose of the check: below 0.1 one event before the
    // last and below 0.01 at the last, which lets the level fall off gradually instead of dropping
    // to 0 at once.
    EXPECT_LT(levels.back(), 0.01);
    EXPECT_LT(levels[levels.size() - 2], 0.1);
    // The peak reached full level and is kept until stop.
    EXPECT_EQ(events.back().second, 1.0);

    settle(scheduler, channel.invokeMethod(QStringLiteral("stop")));
    EXPECT_FALSE(input->isRunning());
    // Every start plays the file from its beginning.
    events.clear();
    EXPECT_EQ(startError(), QStringLiteral("(started)"));
    scheduler.advance(500);
    ASSERT_EQ(events.size(), 1u);
    // The first 500 ms lie within the 0.6 s of silence. A level of 0 shows that the file began
    // again, and a peak of 0 that the 1.0 from the run before was reset.
    EXPECT_EQ(events[0], (std::pair<double, double>{0.0, 0.0}));
    EXPECT_TRUE(uncaught.errors().empty());
}

TEST_F(FileAudioInputTest, DeliversWholeBlocksAtTheFilesPace) {
    // One second of 16 kHz audio: 15 whole blocks of 1024 frames, then silence.
    Bytes samples;
    for (int i = 0; i < 16000; ++i) {
        // 8192 / 32768 = 0.25, which a float holds exactly, so the samples can be compared for
        // equality below.
        putU16(samples, static_cast<std::uint16_t>(8192));
    }
    FileAudioInput input(writeFile(QStringLiteral("tone.wav"),
                                   riff({{"fmt ", formatChunk(1, 1, 16000, 16)}, {"data", samples}})));
    EXPECT_TRUE(input.hasDefaultDevice());
    std::vector<std::vector<float>> blocks;
    input.installTap(input.inputFormat(), 1024, [&](std::span<const float> block) {
        blocks.emplace_back(block.begin(), block.end());
    });
    ASSERT_EQ(startAndAnswer(input, scheduler), std::nullopt);
    // 1024 frames at 16 kHz last exactly 64 ms. A block is delivered once its time has passed, so
    // there is nothing at 63 ms and one block at 64 ms.
    scheduler.advance(63);
    EXPECT_TRUE(blocks.empty());
    scheduler.advance(1);
    EXPECT_EQ(blocks.size(), 1u);
    // At 1000 ms, 1000 / 64 gives 15 whole blocks; the 16th is due at 1024 ms.
    scheduler.advance(1000 - 64);
    EXPECT_EQ(blocks.size(), 15u);
    scheduler.advance(64);
    ASSERT_EQ(blocks.size(), 16u);
    for (const auto& block : blocks) {
        EXPECT_EQ(block.size(), 1024u);
    }
    EXPECT_EQ(blocks[0].front(), 0.25f);
    // The 16th block holds the last 640 frames of the file, then silence.
    EXPECT_EQ(blocks[15][639], 0.25f);
    EXPECT_EQ(blocks[15][640], 0.0f);

    input.stop();
    scheduler.advance(1000);
    EXPECT_EQ(blocks.size(), 16u);
    // A removed tap hears nothing.
    input.removeTap();
    // A start without a tap still succeeds; there is just nobody to deliver to.
    ASSERT_EQ(startAndAnswer(input, scheduler), std::nullopt);
    scheduler.advance(1000);
    EXPECT_EQ(blocks.size(), 16u);
    input.stop();
}

TEST_F(FileAudioInputTest, AMissingFileIsAMissingDeviceAndABadOneAnUnusableFormat) {
    useInput(directory.filePath(QStringLiteral("missing.wav")));
    EXPECT_EQ(startError(), QStringLiteral("microphone_device_unavailable"));

    const QString bad = writeFile(QStringLiteral("bad.wav"), Bytes{'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'});
    auto input = useInput(bad);
    EXPECT_EQ(input->inputFormat(), AudioInputFormat{});
    // Through the bridge the broken file shows up as an unusable format. Given straight to the
    // input, the same file yields the decoder's own domain and code below.
    EXPECT_EQ(startError(), QStringLiteral("microphone_native_error.invalid_audio_format.0"));
    // A start that fails must not keep the lease.
    EXPECT_EQ(lease->owner(), std::nullopt);

    // Started without reading the format first, the decoding error is the start's error.
    FileAudioInput direct(bad);
    const auto error = startAndAnswer(direct, scheduler);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->domain, QStringLiteral("quorbel.wav"));
    EXPECT_EQ(error->code, 1);
    EXPECT_FALSE(direct.isRunning());
    FileAudioInput missing(directory.filePath(QStringLiteral("missing.wav")));
    EXPECT_EQ(startAndAnswer(missing, scheduler)->domain, QStringLiteral("posix"));

    // A header claiming 4,294,967,295 Hz is refused at once instead of being played block by block.
    const QString absurd = writeFile(QStringLiteral("absurd.wav"),
                                     riff({{"fmt ", formatChunk(1, 1, 4294967295u, 16)}, {"data", int16Samples({1, 2})}}));
    useInput(absurd);
    EXPECT_EQ(startError(), QStringLiteral("microphone_native_error.invalid_audio_format.0"));
    FileAudioInput direct2(absurd);
    EXPECT_EQ(startAndAnswer(direct2, scheduler)->code, 1);
    EXPECT_FALSE(direct2.isRunning());
}

// One second of a steady tone at `rate`, 16-bit mono.
Bytes toneWav(std::uint32_t rate, std::int16_t value = 8192) {
    Bytes samples;
    // As many samples as the rate make one second: at 16000 Hz that is 16000 samples or 32000
    // bytes. The default 8192 decodes to 0.25 and 16384 to 0.5, the values the tests count.
    for (std::uint32_t i = 0; i < rate; ++i) {
        putU16(samples, static_cast<std::uint16_t>(value));
    }
    return riff({{"fmt ", formatChunk(1, 1, rate, 16)}, {"data", samples}});
}

TEST_F(FileAudioInputTest, AFolderInputPlaysInputWavAtEveryStartAndIsSilentWithout) {
    ControlDirectory::Opened opened = ControlDirectory::open(directory.path(), QStringLiteral("test"));
    ASSERT_TRUE(opened.directory) << opened.refusal.toStdString();
    FileAudioInput input(*opened.directory);
    std::vector<std::vector<float>> blocks;
    // Captures one second at the given tap rate and returns how many delivered samples are exactly
    // 0.25, which tells the file's tone from silence at 0. The blocks stay in `blocks` until the
    // next call, so the caller can check how many came.
    const auto capture = [&](double tapRate) {
        blocks.clear();
        input.installTap({tapRate, 1}, 1024, [&](std::span<const float> block) {
            blocks.emplace_back(block.begin(), block.end());
        });
        EXPECT_EQ(startAndAnswer(input, scheduler), std::nullopt);
        scheduler.advance(1000);
        input.stop();
        std::size_t tone = 0;
        for (const auto& block : blocks) {
            EXPECT_EQ(block.size(), 1024u);
            tone += static_cast<std::size_t>(std::count(block.begin(), block.end(), 0.25f));
        }
        return tone;
    };

    // No file yet: a present device of 48 kHz mono that hears silence.
    EXPECT_TRUE(input.hasDefaultDevice());
    EXPECT_EQ(input.inputFormat(), (AudioInputFormat{48000.0, 1}));
    EXPECT_EQ(capture(48000.0), 0u);
    // Silence is paced like sound: 48000 / 1024 is 46.875, so 46 whole blocks fall within the
    // second.
    EXPECT_EQ(blocks.size(), 46u);

    // The file as it is at each start, at its own rate or converted to the tap's.
    writeFile(QStringLiteral("input.wav"), toneWav(16000));
    // The same input object now reports the new file's format, so nothing is remembered from when
    // the folder was empty.
    EXPECT_EQ(input.inputFormat(), (AudioInputFormat{16000.0, 1}));
    // One second holds 15 whole blocks at 16 kHz. The file's last 640 frames belong to a 16th
    // block, which the stop at 1000 ms cuts off.
    EXPECT_EQ(capture(16000.0), 15u * 1024u);
    const std::size_t converted = capture(48000.0);
    EXPECT_EQ(blocks.size(), 46u);
    // Of the 46 * 1024 = 47104 samples, up to four may differ from 0.25 after the conversion.
    EXPECT_GE(converted, 46u * 1024u - 4u);
    EXPECT_EQ(blocks.front().front(), 0.25f);
    writeFile(QStringLiteral("input.wav"), toneWav(8000));
    // The 8000 samples become 16000 at the tap's rate, enough to fill 15 blocks of tone. Played
    // without conversion the tone would end after half a second.
    EXPECT_EQ(capture(16000.0), 15u * 1024u) << "an 8 kHz file heard at 16 kHz lasts as long";

    // Each capture that plays the file to its end says so once in the folder's journal; one
    // stopped before the end says nothing.
    const auto journal = [&] {
        // Reads the journal as one JSON object per line. Splitting leaves an empty piece after the
        // final newline, which is skipped, and a journal that does not exist gives an empty list.
        std::vector<QJsonObject> lines;
        QFile file(directory.filePath(QStringLiteral("captures.jsonl")));
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                if (!line.isEmpty()) {
                    lines.push_back(QJsonDocument::fromJson(line).object());
                }
            }
        }
        return lines;
    };
    // The captures so far were stopped at 1000 ms, just before the block with the file's last
    // frames was due, so none of them reached the end.
    EXPECT_TRUE(journal().empty());
    writeFile(QStringLiteral("input.wav"), toneWav(16000));
    blocks.clear();
    // Captured by reference, so the one tap compares the journal with the run that is going on.
    int run = 1;
    input.installTap({16000.0, 1}, 1024, [&](std::span<const float> block) {
        blocks.emplace_back(block.begin(), block.end());
        // The 16th block holds the end of the file. While it is being delivered, the journal must
        // still show just the earlier runs.
        if (blocks.size() == 16) {
            EXPECT_EQ(journal().size(), static_cast<std::size_t>(run - 1)) << "said before the last block was delivered";
        }
    });
    for (; run <= 2; ++run) {
        ASSERT_EQ(startAndAnswer(input, scheduler), std::nullopt);
        // One millisecond short of 16 * 64 = 1024 ms, when the last block is due.
        scheduler.advance(1023);
        EXPECT_EQ(journal().size(), static_cast<std::size_t>(run - 1));
        // Runs far into the silence after the file, which must not add a second line for the same
        // capture.
        scheduler.advance(3000);
        input.stop();
        const std::vector<QJsonObject> lines = journal();
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(run));
        // The journal counts the file's own 16000 frames, not the 16 * 1024 = 16384 that were
        // delivered with the silence filling the last block.
        EXPECT_EQ(lines.back(), (QJsonObject{{QStringLiteral("event"), QStringLiteral("fileEnded")},
                                             {QStringLiteral("file"), QStringLiteral("input.wav")},
                                             {QStringLiteral("frames"), 16000}}));
        // The tap looks for the 16th block of a run, so the count has to start from zero again.
        blocks.clear();
    }
    QFile::remove(directory.filePath(QStringLiteral("captures.jsonl")));

    // Neither a link, nor something that does not decode, is played: the microphone stays silent.
    const QString elsewhere = writeFile(QStringLiteral("elsewhere.wav"), toneWav(16000));
    QFile::remove(directory.filePath(QStringLiteral("input.wav")));
    // The link leads to a tone that would play, so silence here can come just from its being a
    // link.
    ASSERT_TRUE(QFile::link(elsewhere, directory.filePath(QStringLiteral("input.wav"))));
    EXPECT_TRUE(input.hasDefaultDevice());
    EXPECT_EQ(capture(16000.0), 0u);
    QFile::remove(directory.filePath(QStringLiteral("input.wav")));
    writeFile(QStringLiteral("input.wav"), Bytes{'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'});
    // A broken file in a folder falls back to 48 kHz mono and starts silently. An input made for a
    // single path reports an empty format and fails to start on the same bytes.
    EXPECT_EQ(input.inputFormat(), (AudioInputFormat{48000.0, 1}));
    EXPECT_EQ(capture(48000.0), 0u);
    EXPECT_EQ(blocks.size(), 46u);
}

// A named pipe standing in for a WAV file: each read of it waits until the test releases the next
// document, so that the test decides when the file is there. A document not released within 10 s
// is handed over anyway (and said), so that a start that waits for its file on the loop fails the
// test instead of hanging it.
class PipedWav {
public:
    // The pipe exists before the constructor returns, so a reader may open the path at once. The
    // thread is started in the body, when the mutex, the condition and the counters it uses are
    // ready.
    PipedWav(const QString& path, std::vector<Bytes> documents)
        : path_(QFile::encodeName(path)), documents_(std::move(documents)) {
        EXPECT_EQ(::mkfifo(path_.constData(), 0600), 0);
        writer_ = std::thread([this] { write(); });
    }
    ~PipedWav() {
        {
            // Releasing every document and marking the pipe abandoned frees write() from both of
            // its waits, for a release and for a reader. Without that, join() could hang. The
            // values change under the lock so that the waiting thread cannot miss them.
            const std::lock_guard lock(mutex_);
            released_ = documents_.size();
            abandoned_ = true;
        }
        changed_.notify_all();
        writer_.join();
    }

    // Lets one more document out. Releases add up, so two calls in a row let two out even if the
    // writer has not yet asked for the second.
    void release() {
        {
            const std::lock_guard lock(mutex_);
            ++released_;
        }
        changed_.notify_all();
    }
    bool releasedByItself() const { return releasedByItself_; }

private:
    void write() {
        for (std::size_t next = 0; next < documents_.size(); ++next) {
            {
                std::unique_lock lock(mutex_);
                // Document `next` needs more than `next` releases: the first goes out after one,
                // the second after two. The condition is checked before waiting, so an earlier
                // release counts as well. On a timeout the document is sent anyway and the flag is
                // set.
                if (!changed_.wait_for(lock, std::chrono::seconds(10), [&] { return released_ > next; })) {
                    releasedByItself_ = true;
                }
            }
            // Waits for the reader (given up only once the test is over).
            int fd = -1;
            QElapsedTimer waiting;
            waiting.start();
            // Opening a pipe for writing without blocking fails while nobody reads it, so the open
            // is retried every millisecond. A blocking open would sit inside the call and could
            // not notice `abandoned_`.
            while ((fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
                const std::lock_guard lock(mutex_);
                // The 2000 ms count from the first try for this document, so a reader that is late
                // as the test ends can still be served.
                if (abandoned_ && waiting.elapsed() > 2000) {
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            const Bytes& document = documents_[next];
            // write() may take part of the document, so the loop goes on from `done`. The
            // descriptor is blocking again by now, so a full pipe makes the call wait; in
            // non-blocking mode it would fail and the document would be cut short.
            for (std::size_t done = 0; done < document.size();) {
                const ssize_t count = ::write(fd, document.data() + done, document.size() - done);
                if (count <= 0) {
                    break;
                }
                done += static_cast<std::size_t>(count);
            }
            // A pipe of its own for the next read, made before this reader sees the end: the next
            // document never reaches a reader that still holds this one open.
            ::unlink(path_.constData());
            ::mkfifo(path_.constData(), 0600);
            ::close(fd);
        }
    }

    QByteArray path_;
    std::vector<Bytes> documents_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // How many documents may go out. Like `abandoned_`, it is read and written under `mutex_`.
    std::size_t released_ = 0;
    bool abandoned_ = false;
    // Set by the writer thread and read by the test without the lock, hence atomic.
    std::atomic<bool> releasedByItself_ = false;
    std::thread writer_;
};

TEST_F(FileAudioInputTest, AStartReadsTheFileOffTheLoopAndAStopBeforeItsAnswerEndsTheCaptureBeforeItBegins) {
    const QString path = directory.filePath(QStringLiteral("piped.wav"));
    PipedWav pipe(path, {toneWav(8000)});
    FileAudioInput input(path);
    std::size_t blocks = 0;
    // 400 frames at 8 kHz last 50 ms, so the 2000 ms at the end would bring 40 blocks if the
    // capture had begun after all.
    input.installTap({8000.0, 1}, 400, [&blocks](std::span<const float>) { ++blocks; });
    std::vector<std::optional<AudioInputError>> answers;
    input.start([&answers](const std::optional<AudioInputError>& error) { answers.push_back(error); });
    // Nothing has been released yet, so a start that read the file on this thread would have
    // returned only after the 10 s timeout, which sets this flag.
    EXPECT_FALSE(pipe.releasedByItself()) << "the start waited for the file on the loop";
    EXPECT_TRUE(input.isRunning());
    input.stop();
    EXPECT_FALSE(input.isRunning());

    // The file arrives once the start it belongs to has been stopped.
    pipe.release();
    scheduler.flushMicrotasks();
    ASSERT_EQ(answers.size(), 1u);
    // Being stopped is not an error: the start is answered as if it had succeeded, though no
    // capture follows.
    EXPECT_EQ(answers[0], std::nullopt);
    EXPECT_FALSE(input.isRunning());
    scheduler.advance(2000);
    EXPECT_EQ(blocks, 0u);
}

// A start stopped and followed by another before its answer: the first answers first, without
// beginning a capture of its own or ending the second; the second plays its own file.
TEST_F(FileAudioInputTest, AnEarlierStartsLateFileNeitherPlaysNorAnswersForTheLaterStart) {
    const QString path = directory.filePath(QStringLiteral("piped.wav"));
    // The first document decodes to 0.25 and the second to 0.5, so the samples heard show which
    // start's file was played. Both starts use the one tap installed below.
    PipedWav pipe(path, {toneWav(8000, 8192), toneWav(8000, 16384)});
    FileAudioInput input(path);
    std::vector<float> heard;
    input.installTap({8000.0, 1}, 80, [&heard](std::span<const float> block) {
        heard.insert(heard.end(), block.begin(), block.end());
    });
    // The count before any start. When the first answer comes it must be unchanged, as a running
    // capture would have added a timer.
    const int timers = scheduler.pendingTimerCount();
    std::vector<char> answers;
    input.start([&](const std::optional<AudioInputError>& error) {
        EXPECT_EQ(error, std::nullopt);
        EXPECT_TRUE(input.isRunning()) << "the first start's answer ended the second";
        EXPECT_EQ(scheduler.pendingTimerCount(), timers) << "the stopped start's capture began";
        answers.push_back('a');
    });
    EXPECT_FALSE(pipe.releasedByItself()) << "the start waited for the file on the loop";
    input.stop();
    input.start([&](const std::optional<AudioInputError>& error) {
        EXPECT_EQ(error, std::nullopt);
        answers.push_back('b');
    });
    EXPECT_TRUE(input.isRunning());

    // One release for each start: the writer makes a new pipe after each document, and each start
    // reads its own.
    pipe.release();
    pipe.release();
    scheduler.flushMicrotasks();
    EXPECT_EQ(answers, (std::vector<char>{'a', 'b'}));
    EXPECT_TRUE(input.isRunning());
    // A block of 80 frames lasts 10 ms, so 100 ms bring 10 blocks, or 800 samples.
    scheduler.advance(100);
    input.stop();
    ASSERT_EQ(heard.size(), 800u);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), 0.5f), 800) << "the later start plays its own file";
}

// The format comes from the start of the file; a format chunk further in is still found by its
// chunk headers (a few dozen at most, never the whole file), and a folder's file too large to play
// leaves the default format and a silent microphone.
TEST_F(FileAudioInputTest, TheFormatComesFromTheStartOfTheFile) {
    // Longer than what is read as the start, so the format chunk lies wholly beyond it and has to
    // be reached by stepping over the LIST chunk.
    Bytes longList(FileAudioInput::formatReadBytes + 1000, 'x');
    const Bytes lateLayout =
        riff({{"LIST", longList}, {"fmt ", formatChunk(1, 1, 16000, 16)}, {"data", int16Samples({1})}});
    FileAudioInput late(writeFile(QStringLiteral("late.wav"), lateLayout));
    EXPECT_EQ(late.inputFormat(), (AudioInputFormat{16000.0, 1}));
    // Past the start, a file of countless small chunks before its format is given up on.
    std::vector<std::pair<const char*, Bytes>> manyChunks{{"LIST", longList}};
    // A hundred chunks are more than the search is willing to step over, so the valid format
    // behind them is not found and the empty default is returned.
    for (int i = 0; i < 100; ++i) {
        manyChunks.emplace_back("junk", Bytes(2, 'x'));
    }
    manyChunks.emplace_back("fmt ", formatChunk(1, 1, 16000, 16));
    manyChunks.emplace_back("data", int16Samples({1}));
    FileAudioInput many(writeFile(QStringLiteral("many.wav"), riff(manyChunks)));
    EXPECT_EQ(many.inputFormat(), AudioInputFormat{});
    // The start that is read ends inside the format chunk.
    Bytes straddling(static_cast<std::size_t>(FileAudioInput::formatReadBytes) - 12 - 8 - 8 - 8, 'x');
    FileAudioInput cut(writeFile(QStringLiteral("cut.wav"), riff({{"LIST", straddling},
                                                                 {"fmt ", formatChunk(1, 1, 22050, 16)},
                                                                 {"data", int16Samples({1})}})));
    EXPECT_EQ(cut.inputFormat(), (AudioInputFormat{22050.0, 1}));

    ControlDirectory::Opened opened = ControlDirectory::open(directory.path(), QStringLiteral("test"));
    ASSERT_TRUE(opened.directory) << opened.refusal.toStdString();
    FileAudioInput folder(*opened.directory);
    writeFile(QStringLiteral("input.wav"), lateLayout);
    EXPECT_EQ(folder.inputFormat(), (AudioInputFormat{16000.0, 1}));
    QFile large(writeFile(QStringLiteral("input.wav"), toneWav(16000)));
    // Growing the file leaves its 16 kHz header intact, so the fallback to 48 kHz comes from the
    // size alone, one byte over the limit.
    ASSERT_TRUE(large.resize(FileAudioInput::maximumFolderFileBytes + 1));
    EXPECT_EQ(folder.inputFormat(), (AudioInputFormat{48000.0, 1}));
    std::size_t tone = 0;
    folder.installTap({16000.0, 1}, 1024, [&tone](std::span<const float> block) {
        tone += static_cast<std::size_t>(std::count(block.begin(), block.end(), 0.25f));
    });
    // The start succeeds even though the file is too large: the folder input counts as a silent
    // microphone, not as a broken one.
    EXPECT_EQ(startAndAnswer(folder, scheduler), std::nullopt);
    scheduler.advance(1000);
    folder.stop();
    EXPECT_EQ(tone, 0u);
}

// On the real clock: a loop that was busy gets every block that fell due meanwhile, none skipped,
// and no block ever arrives before its time has come.
TEST(FileAudioInputPacingTest, ABusyLoopGetsEveryBlockLateButNoneEarlyAndNoneSkipped) {
    // The blocks are delivered through Qt's event loop, which needs an application object.
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    QtScheduler scheduler;
    QTemporaryDir directory;
    // Half a second at 8 kHz, each sample numbered by its value, so a skipped block shows.
    Bytes samples;
    for (int i = 0; i < 4000; ++i) {
        // Sample i decodes to i / 32768, and the 4000 values all differ, so a skipped, repeated or
        // misplaced block shows up as a wrong value.
        putU16(samples, static_cast<std::uint16_t>(i));
    }
    QFile file(directory.filePath(QStringLiteral("count.wav")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const Bytes wav = riff({{"fmt ", formatChunk(1, 1, 8000, 16)}, {"data", samples}});
    file.write(reinterpret_cast<const char*>(wav.data()), static_cast<qint64>(wav.size()));
    file.close();

    FileAudioInput input(file.fileName());
    constexpr int frames = 400;  // 50 ms
    std::vector<float> heard;
    std::vector<std::pair<std::int64_t, std::size_t>> arrivals;
    input.installTap(input.inputFormat(), frames, [&](std::span<const float> block) {
        heard.insert(heard.end(), block.begin(), block.end());
        // Pairs the arrival time with the number of samples heard so far, this block included; the
        // check at the end turns that number into the earliest allowed time.
        arrivals.emplace_back(monotonicMs(), heard.size());
    });
    // Taken before start(), so the capture cannot have begun earlier and the lower bound on the
    // arrivals holds however slow the machine is.
    const std::int64_t started = monotonicMs();
    std::optional<std::optional<AudioInputError>> answer;
    input.start([&answer](const std::optional<AudioInputError>& error) { answer = error; });
    // The loop is held up for a third of a second, as on a loaded machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(330));
    QElapsedTimer guard;
    guard.start();
    // 4800 frames are the file's 4000 and two more blocks of silence. The guard ends the loop
    // after a minute, so a capture that stalls fails the test instead of hanging it.
    while (heard.size() < 4800 && guard.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    input.stop();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, std::nullopt);
    ASSERT_GE(heard.size(), 4800u);
    for (std::size_t i = 0; i < 4000; ++i) {
        // Stops at the first wrong sample, since after one missing block the later ones would be
        // wrong too.
        ASSERT_EQ(heard[i], static_cast<float>(i) / 32768.0f) << "sample " << i;
    }
    for (const auto& [at, total] : arrivals) {
        // A block is due once all its frames' time has passed (8 frames a millisecond).
        EXPECT_GE(at - started, static_cast<std::int64_t>(total / 8)) << "a block came early";
    }
}

TEST(FileAudioOptionsTest, FoldersAreTakenOnlyAsControlFoldersAndSaidOnce) {
    QTemporaryDir directory;
    const QString input = directory.filePath(QStringLiteral("in"));
    const QString output = directory.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(input) && QDir().mkpath(output));
    ASSERT_TRUE(QFile::link(input, directory.filePath(QStringLiteral("link"))));
    QFile plain(directory.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));

    // Builds an environment holding just the two folder variables, so the settings of the machine
    // running the test play no part. A null string leaves a variable out, while an empty one sets
    // it to an empty value; the loop below tries both.
    const auto options = [](const QString& inputValue, const QString& outputValue) {
        QProcessEnvironment environment;
        if (!inputValue.isNull()) {
            environment.insert(FileAudioOptions::inputVariable, inputValue);
        }
        if (!outputValue.isNull()) {
            environment.insert(FileAudioOptions::outputVariable, outputValue);
        }
        return FileAudioOptions::fromEnvironment(environment);
    };

    // Unset or empty: nothing in effect, nothing said.
    for (const QString& unset : {QString(), QStringLiteral("")}) {
        const FileAudioOptions none = options(unset, unset);
        EXPECT_FALSE(none.inputFolder || none.outputFolder);
        EXPECT_TRUE(none.lines.isEmpty());
    }

    const FileAudioOptions both = options(input, output);
    ASSERT_TRUE(both.inputFolder && both.outputFolder);
    EXPECT_EQ(both.inputFolder->path(), input);
    EXPECT_EQ(both.outputFolder->path(), output);
    // Two accepted folders are announced together in a single line.
    ASSERT_EQ(both.lines.size(), 1);
    EXPECT_TRUE(both.lines[0].startsWith(QStringLiteral("Quorbel: file-backed audio: ")));
    EXPECT_TRUE(both.lines[0].contains(input + QStringLiteral("/input.wav")) && both.lines[0].contains(output))
        << both.lines[0].toStdString();

    struct Refused {
        const char* name;
        QString value;
        const char* says;
    };
    // Each value fails for a different reason, and `says` is the part of the message that names
    // it.
    const Refused refused[] = {
        {"relative", QStringLiteral("in"), "relative path"},
        {"missing", directory.filePath(QStringLiteral("missing")), "does not exist"},
        {"a link", directory.filePath(QStringLiteral("link")), "symbolic link"},
        {"a file", plain.fileName(), "not a folder"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        // The output folder stays valid, which shows that refusing one folder does not affect the
        // other.
        const FileAudioOptions bad = options(r.value, output);
        EXPECT_FALSE(bad.inputFolder);
        ASSERT_TRUE(bad.outputFolder);
        // The refusal comes first, followed by the line for the output folder that is still in
        // effect.
        ASSERT_EQ(bad.lines.size(), 2);
        EXPECT_TRUE(bad.lines[0].startsWith(QStringLiteral("Quorbel: QUORBEL_AUDIO_INPUT_FOLDER ")));
        EXPECT_TRUE(bad.lines[0].contains(QLatin1String(r.says))) << bad.lines[0].toStdString();
        EXPECT_TRUE(bad.lines[0].endsWith(QStringLiteral("; using the microphone."))) << bad.lines[0].toStdString();
        // With the input left unset there is nothing in effect to announce, so the refusal is the
        // single line.
        const FileAudioOptions badOutput = options(QString(), r.value);
        EXPECT_FALSE(badOutput.outputFolder);
        ASSERT_EQ(badOutput.lines.size(), 1);
        EXPECT_TRUE(badOutput.lines[0].endsWith(QStringLiteral("; using the sound output.")));
    }
}

}  // namespace
}  // namespace quorbel
