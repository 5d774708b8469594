#pragma once

#include "host/platform/espeak_engine.h"
#include "host/platform/system_voices.h"

#include <vector>

namespace quorbel {

// The installed espeak-ng voices as the voice catalogue offers them. Each language voice is offered
// as it is (its gender as espeak-ng's data gives it: male for the English voices) and once with each
// of espeak-ng's numbered variants ("f1".."f5" female, "m1".."m8" male, as the variant data says):
// "English (America)" with variant f3 is the voice "espeak-ng:en-us+f3", named
// "English (America), Female 3". espeak-ng's other variants are character and effect voices
// (robotic, whispering, croaking) that no tutor should speak with, so they are not offered. Voices
// of the MBROLA engine need that engine and its voice data, which this system does not provide;
// they are left out. Every voice has the quality "standard": espeak-ng has no better grades.
//
// A voice id that appears twice (two voice files claiming one language) is kept once, the first
// time, as the synthesizer speaks with the first one too.
std::vector<PlatformVoice> espeakCatalogueVoices(const EspeakEngine::VoiceList& list);

// The language tag of an espeak-ng language code, with the region in capitals ("en-us" gives
// "en-US", "en-029" stays, "en-gb-x-gbclan" gives "en-GB-x-gbclan"). Two English codes are named as
// the product groups them: Received Pronunciation is standard British English ("en-GB"), and
// Scottish English is "en-scotland".
QString espeakLanguageTag(const QString& language);

}  // namespace quorbel
