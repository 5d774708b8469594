#pragma once

#include "host/platform/espeak_engine.h"
#include "host/platform/system_voices.h"

#include <QStringList>

#include <vector>

namespace quorbel {

// The installed espeak-ng voices as the voice catalogue offers them: for each dialect, espeak-ng's
// language voice of it ("en-us" for US English, "en-gb" for UK English), each with the variants of
// `offeredVariants` that its data has, named after both ("English (America)" with variant f5 is
// "espeak-ng:en-us+f5", named "English (America), Female 5"). Every voice has the quality
// "standard": espeak-ng has no better grades.
//
// The other English voices (Received Pronunciation, Scotland, Lancaster, West Midlands, the
// Caribbean, New York City) and variants are not offered, though espeak-ng speaks them all: with the
// same formant voice they sound like the ones offered, a Received Pronunciation voice like the UK
// one of the same variant, and the numbered variants left out like one of those kept. Character
// and effect variants (robotic, whispering, croaking) are no voice for a tutor, and MBROLA voices
// need an engine and data that this system does not provide.
std::vector<PlatformVoice> espeakCatalogueVoices(const EspeakEngine::VoiceList& list);

// The variants offered with each dialect's voice, three female and three male that sound distinct
// from one another, the most intelligible of each gender first: f5 (breathy, high), f1 (lower,
// rough), f3 (highest, bright); m6 (plain), m7 (livelier, breathier), m8 (deep, muffled).
const QStringList& espeakOfferedVariants();

// The language tag of an espeak-ng language code, with the region in capitals ("en-us" gives
// "en-US", "en-029" stays, "en-gb-x-gbclan" gives "en-GB-x-gbclan").
QString espeakLanguageTag(const QString& language);

}  // namespace quorbel
