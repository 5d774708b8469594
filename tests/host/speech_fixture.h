#pragma once

// The spoken sentence of the speech recognition tests and benchmark, cut as the recognizer takes it.

#include "foundation/files/file_operations.h"
#include "host/platform/speech_audio_resampler.h"
#include "host/platform/wav_audio.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace quorbel::test {

// "Yesterday I went to the shop. Today I want to practice my English with you." spoken by espeak-ng
// (voice en-us+klatt3, 130 words a minute) between 0.5 s of silence on either side; 22 050 Hz 16-bit
// mono, 6.4 s in all.
inline QString speechFixturePath(const QString& sourceDir) {
    return sourceDir + QStringLiteral("/tests/host/fixtures/practice_english.wav");
}

// The WAV file at `path` as the recognizer takes it: 16 kHz, in the capture's blocks of 1024 frames.
// Empty when the file cannot be read.
inline std::vector<std::vector<std::int16_t>> recognizerBlocks(const QString& path) {
    const auto bytes = readFileBytes(path);
    if (!bytes) {
        return {};
    }
    const WavAudio audio = decodeWav(std::span(reinterpret_cast<const std::uint8_t*>(bytes->constData()),
                                               static_cast<std::size_t>(bytes->size())));
    constexpr std::size_t captureFrames = 1024;
    SpeechAudioResampler resampler(audio.format.sampleRate);
    const std::span<const float> samples(audio.channelZero);
    std::vector<std::vector<std::int16_t>> blocks;
    for (std::size_t start = 0; start < samples.size(); start += captureFrames) {
        std::vector<std::int16_t> block;
        resampler.process(samples.subspan(start, std::min(captureFrames, samples.size() - start)), block);
        blocks.push_back(std::move(block));
    }
    return blocks;
}

}  // namespace quorbel::test
