#pragma once

// The fixed sentences on which every voice's loudness is measured, the measure, and a synthesizer's
// rendering into memory: the test of the voices' common level and the loudness benchmark
// (scripts/bench/voice_loudness.sh) share them.

#include "host/platform/speech_synthesizer.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace quorbel::test {

// What a tutor says: first the sentence of the voice step's sample (voicePreviewSample in
// assets/texts/shared_english_texts.arb), then a greeting, questions, exclamations, a long and a
// short sentence, times and numbers.
inline const QStringList& loudnessSentences() {
    static const QStringList sentences = {
        QStringLiteral("Hello! This is how I'll sound when we talk together in English."),
        QStringLiteral("Good morning! It's lovely to meet you. What would you like to talk about today?"),
        QStringLiteral("That sounds like a wonderful weekend. Did you bring anything to eat on the way?"),
        QStringLiteral("Let's work on this sentence together. To begin, say it aloud once, slowly and clearly."),
        QStringLiteral("Yesterday I went to the shop and bought some bread, cheese and apples."),
        QStringLiteral("Really? Tell me more!"),
        QStringLiteral("The weather is lovely today, so let us take a long walk in the park."),
        QStringLiteral("My train leaves at a quarter past seven, and the journey takes thirteen minutes."),
    };
    return sentences;
}

// The level of 16-bit audio in dB below full scale (32 768): its RMS over every sample, silence
// included as it is heard, and its largest sample.
struct Loudness {
    double rmsDbfs = -200;
    double peakDbfs = -200;
};

// Sums the power and the peak of audio, piece by piece.
class LoudnessMeter {
public:
    void add(std::span<const std::int16_t> samples) {
        for (const std::int16_t sample : samples) {
            power_ += static_cast<double>(sample) * sample;
            peak_ = std::max(peak_, std::abs(static_cast<int>(sample)));
        }
        count_ += samples.size();
    }
    Loudness loudness() const {
        const auto decibels = [](double ratio) { return ratio > 0 ? 20 * std::log10(ratio) : -200.0; };
        return {decibels(std::sqrt(power_ / static_cast<double>(std::max<std::size_t>(count_, 1))) / 32768.0),
                decibels(peak_ / 32768.0)};
    }

private:
    double power_ = 0;
    int peak_ = 0;
    std::size_t count_ = 0;
};

// The synthesizer's rendering of `text` in the voice into memory (write()), waited for.
inline std::vector<std::int16_t> writtenSamples(SpeechSynthesizing& synthesizer, const QString& text,
                                                const QString& voiceId) {
    struct Collected {
        std::mutex lock;
        std::condition_variable ended;
        std::vector<std::int16_t> samples;
        bool done = false;
    };
    auto collected = std::make_shared<Collected>();
    auto utterance = std::make_shared<SpeechUtterance>();
    utterance->text = text;
    utterance->voiceId = voiceId;
    synthesizer.write(std::move(utterance), [collected](const SpeechAudioBuffer& buffer) {
        std::lock_guard lock(collected->lock);
        collected->samples.insert(collected->samples.end(), buffer.samples.begin(), buffer.samples.end());
        if (buffer.samples.empty()) {
            collected->done = true;
            collected->ended.notify_all();
        }
    });
    std::unique_lock lock(collected->lock);
    collected->ended.wait(lock, [&] { return collected->done; });
    return collected->samples;
}

}  // namespace quorbel::test
