#pragma once

#include "host/platform/speech_engine.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <span>

namespace quorbel {

// One loudness for every voice. The engines speak at their own levels: as rendered, Flite's SLT is
// about 13 dB louder than its KAL, and espeak-ng's variants differ by up to 6 dB among themselves,
// so a learner comparing voices would hear some as much quieter. Each voice the catalogue offers
// therefore gets a fixed gain that brings it to one common level; the gains are measured on a fixed
// set of everyday sentences (scripts/bench/voice_loudness.sh prints the levels with and without
// them, and tests/host/voice_loudness_test.cpp holds every voice to the common level).
//
// The gain only scales samples: the number of samples, and so the words' places in them and every
// report of the playback's progress, stay as the engine rendered them.

// The level every voice is brought to: the RMS of its renderings over the fixed sentences (leading
// and trailing silence included, as they are heard), in dB below full scale. The peaks set it:
// espeak-ng's voices render with peaks within 1 dB of full scale, and Flite KAL's peaks stand 21 dB
// above its RMS level; at -23 dBFS every voice's peaks over the fixed sentences stay below the
// limiter's knee, by its gain alone.
inline constexpr double voiceCommonLevelDbfs = -23.0;
// A sample raised beyond the knee is bent towards the ceiling and never reaches it (applyVoiceGain).
inline constexpr double voiceLimiterKneeDbfs = -1.5;
inline constexpr double voiceLimiterCeilingDbfs = -1.0;

// The gain of a voice, in dB, that brings it to the common level; 0 for an id not in the table (a
// voice the catalogue does not offer speaks as its engine renders it).
double voiceLoudnessGainDb(const QString& voiceId);

// The gain a synthesizer gives each voice, in dB: voiceLoudnessGainDb, or another table where the
// engines' own levels are measured.
using VoiceGains = std::function<double(const QString& voiceId)>;

// Scales 16-bit samples in place by `gainDb`. Where a scaled sample would pass the limiter's knee, it
// is bent smoothly towards the ceiling instead, so that a text with higher peaks than the measured
// sentences still never clips; samples below the knee are only scaled.
void applyVoiceGain(std::span<std::int16_t> samples, double gainDb);

// A sink that hands each block to `onBlock` with its samples scaled by `gainDb` (applyVoiceGain) and
// its word offsets as they were. With a gain of 0 dB the blocks pass as they are.
SpeechEngine::BlockSink levelledBlocks(double gainDb, SpeechEngine::BlockSink onBlock);

}  // namespace quorbel
