#pragma once

// The spoken sentence of the speech recognition tests and benchmark, cut as the recognizer takes it.

#include "foundation/files/file_operations.h"
#include "host/platform/speech_audio_resampler.h"
#include "host/platform/wav_audio.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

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

// Speech of one channel (floats in -1..1 at `sampleRate`) as the recognizer takes it: 16 kHz, in
// the capture's blocks of 1024 frames.
inline std::vector<std::vector<std::int16_t>> recognizerBlocks(std::span<const float> samples, double sampleRate) {
    constexpr std::size_t captureFrames = 1024;
    SpeechAudioResampler resampler(sampleRate);
    std::vector<std::vector<std::int16_t>> blocks;
    for (std::size_t start = 0; start < samples.size(); start += captureFrames) {
        std::vector<std::int16_t> block;
        resampler.process(samples.subspan(start, std::min(captureFrames, samples.size() - start)), block);
        blocks.push_back(std::move(block));
    }
    return blocks;
}

// The WAV file at `path` as the recognizer takes it. Empty when the file cannot be read.
inline std::vector<std::vector<std::int16_t>> recognizerBlocks(const QString& path) {
    const auto bytes = readFileBytes(path);
    if (!bytes) {
        return {};
    }
    const WavAudio audio = decodeWav(std::span(reinterpret_cast<const std::uint8_t*>(bytes->constData()),
                                               static_cast<std::size_t>(bytes->size())));
    return recognizerBlocks(audio.channelZero, audio.format.sampleRate);
}

// The share of the spoken words that the transcript holds, each transcript word counted once;
// case and punctuation aside.
inline double wordOverlap(const QString& spoken, const QString& transcript) {
    const auto words = [](const QString& text) {
        return text.toLower().split(QRegularExpression(QStringLiteral("[^a-z']+")), Qt::SkipEmptyParts);
    };
    QStringList heard = words(transcript);
    const QStringList said = words(spoken);
    int found = 0;
    for (const QString& word : said) {
        if (heard.removeOne(word)) {
            ++found;
        }
    }
    return said.isEmpty() ? 1.0 : static_cast<double>(found) / static_cast<double>(said.size());
}

}  // namespace quorbel::test
