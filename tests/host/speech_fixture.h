#pragma once

// The spoken sentence of the speech recognition tests and benchmarks, cut as the recognizer takes it,
// and a recognition of it timed as the learner waits for it.

#include "foundation/files/file_operations.h"
#include "host/platform/pocketsphinx_recognizer.h"
#include "host/platform/speech_audio_resampler.h"
#include "host/platform/wav_audio.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quorbel::test {

// "Yesterday I went to the shop. Today I want to practice my English with you." spoken by espeak-ng
// (voice en-us+f5, 150 words a minute) between 0.5 s of silence on either side; 22 050 Hz 16-bit
// mono, 6.2 s in all (tests/host/fixtures/make_speech_check_fixtures.sh).
inline QString speechFixturePath(const QString& sourceDir) {
    return sourceDir + QStringLiteral("/tests/host/fixtures/practice_english.wav");
}

// Speech of one channel (floats in -1..1 at `sampleRate`) as the recognizer takes it: 16 kHz, in
// the capture's blocks of 1024 frames.
using RecognizerBlocks = std::vector<std::vector<std::int16_t>>;

inline RecognizerBlocks recognizerBlocks(std::span<const float> samples, double sampleRate) {
    constexpr std::size_t captureFrames = 1024;
    SpeechAudioResampler resampler(sampleRate);
    RecognizerBlocks blocks;
    for (std::size_t start = 0; start < samples.size(); start += captureFrames) {
        std::vector<std::int16_t> block;
        resampler.process(samples.subspan(start, std::min(captureFrames, samples.size() - start)), block);
        blocks.push_back(std::move(block));
    }
    return blocks;
}

// The WAV file at `path` as the recognizer takes it. Empty when the file cannot be read.
inline RecognizerBlocks recognizerBlocks(const QString& path) {
    const auto bytes = readFileBytes(path);
    if (!bytes) {
        return {};
    }
    const WavAudio audio = decodeWav(std::span(reinterpret_cast<const std::uint8_t*>(bytes->constData()),
                                               static_cast<std::size_t>(bytes->size())));
    return recognizerBlocks(audio.channelZero, audio.format.sampleRate);
}

// How long the blocks last when spoken.
inline double audioSeconds(const RecognizerBlocks& blocks) {
    double samples = 0;
    for (const auto& block : blocks) {
        samples += static_cast<double>(block.size());
    }
    return samples / SpeechRecognitionTask::sampleRate;
}

struct TimedRecognition {
    // From the end of the audio, every block the recognizer would take before it already taken (the
    // last half second, which the recognizer measures ahead of its decoding, is decoded after the
    // end), to the final report: what the learner waits for after pressing stop when the recognizer
    // has kept up.
    std::chrono::duration<double> finalisation{};
    // From the first block to the final report.
    std::chrono::duration<double> whole{};
    QString transcript;
    bool failed = false;
};

// Recognizes the blocks on the recognizer, delivering its reports on this thread's loop.
inline TimedRecognition recognizeTimed(PocketsphinxRecognizer& recognizer, const RecognizerBlocks& blocks) {
    using Clock = std::chrono::steady_clock;
    TimedRecognition result;
    std::optional<Clock::time_point> finished;
    const auto began = Clock::now();
    auto task = recognizer.startTask([&](const SpeechRecognitionReport& report) {
        if (report.isLast()) {
            finished = Clock::now();
            result.transcript = report.transcript;
            result.failed = report.error.has_value();
        }
    });
    for (const auto& block : blocks) {
        task->appendAudio(block);
    }
    recognizer.waitUntilIdle();
    // The partial reports of the decoding are delivered first, outside the measurement.
    QCoreApplication::processEvents();
    const auto ended = Clock::now();
    task->endAudio();
    // Sleeps until the recognizer's thread posts to the loop: waiting must not take a processor from
    // the decoding it measures.
    while (!finished) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    result.finalisation = *finished - ended;
    result.whole = *finished - began;
    return result;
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
