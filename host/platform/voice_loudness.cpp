#include "host/platform/voice_loudness.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace quorbel {

namespace {

struct VoiceGain {
    const char* voiceId;
    double gainDb;
};

// Each offered voice's gain: the common level less the voice's own RMS level over the fixed
// sentences (scripts/bench/voice_loudness.sh --engine-level measures it), to a tenth of a dB. The
// peaks of every voice over those sentences then stay below the limiter's knee.
constexpr VoiceGain voiceGains[] = {
    // espeak-ng: the variant sets the level; US and UK English differ by 0.6 dB at most.
    {"espeak-ng:en-us+f5", -1.8},
    {"espeak-ng:en-us+f1", -3.2},
    {"espeak-ng:en-us+f3", -2.6},
    {"espeak-ng:en-us+m6", -1.8},
    {"espeak-ng:en-us+m7", -3.4},
    {"espeak-ng:en-us+m8", 1.8},
    {"espeak-ng:en-gb+f5", -2.4},
    {"espeak-ng:en-gb+f1", -3.8},
    {"espeak-ng:en-gb+f3", -2.7},
    {"espeak-ng:en-gb+m6", -2.4},
    {"espeak-ng:en-gb+m7", -3.8},
    {"espeak-ng:en-gb+m8", 1.6},
    // Flite: each voice is a recording of its own speaker at its own level.
    {"flite:cmu_us_slt", -7.3},
    {"flite:cmu_us_rms", -2.0},
    {"flite:cmu_us_kal16", 5.5},
    {"flite:cmu_us_awb", -2.8},
};

// Full scale as the levels are measured: 32 768.
constexpr double fullScale = 32768.0;

double amplitude(double dbfs) { return fullScale * std::pow(10.0, dbfs / 20.0); }

}  // namespace

double voiceLoudnessGainDb(const QString& voiceId) {
    const auto* found = std::find_if(std::begin(voiceGains), std::end(voiceGains), [&voiceId](const VoiceGain& entry) {
        return voiceId == QLatin1String(entry.voiceId);
    });
    return found != std::end(voiceGains) ? found->gainDb : 0.0;
}

void applyVoiceGain(std::span<std::int16_t> samples, double gainDb) {
    if (gainDb == 0.0) {
        return;
    }
    static const double knee = amplitude(voiceLimiterKneeDbfs);
    // A whole sample, so that rounding cannot lift a bent one to the ceiling.
    static const double ceiling = std::floor(amplitude(voiceLimiterCeilingDbfs));
    const double factor = std::pow(10.0, gainDb / 20.0);
    for (std::int16_t& sample : samples) {
        double value = sample * factor;
        const double magnitude = std::abs(value);
        if (magnitude > knee) {
            // Slope 1 at the knee, and never beyond the ceiling however loud the sample.
            const double bent = knee + (ceiling - knee) * std::tanh((magnitude - knee) / (ceiling - knee));
            value = std::copysign(bent, value);
        }
        sample = static_cast<std::int16_t>(std::lround(value));
    }
}

SpeechEngine::BlockSink levelledBlocks(double gainDb, SpeechEngine::BlockSink onBlock) {
    if (gainDb == 0.0) {
        return onBlock;
    }
    // One rendering's blocks come one after the other on the engine's thread: one buffer serves them all.
    auto scaled = std::make_shared<std::vector<std::int16_t>>();
    return [gainDb, scaled, onBlock = std::move(onBlock)](const SpeechEngine::Block& block) {
        scaled->assign(block.samples.begin(), block.samples.end());
        applyVoiceGain(*scaled, gainDb);
        onBlock(SpeechEngine::Block{*scaled, block.wordOffsets});
    };
}

}  // namespace quorbel
