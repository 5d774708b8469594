#pragma once

#include <espeak-ng/speak_lib.h>

#include <QString>

#include <memory>

namespace quorbel {

// The functions of libespeak-ng that the engine calls, taken from the library when the engine
// starts (SharedLibrary): the program does not load espeak-ng, nor what it needs (the audio
// libraries among them), before speech is first needed. Its header still gives the types.
struct EspeakLibrary {
    // The library the program was built against ("libespeak-ng.so.1").
    static QString builtAgainst();
    // The functions of the library named so (empty: builtAgainst()), opened on the calling thread
    // when first asked for; none, with why and how to repair it in `failure`, when the library or
    // one of its functions cannot be loaded.
    static std::unique_ptr<const EspeakLibrary> load(const QString& name, QString& failure);

    decltype(&espeak_Initialize) initialize = nullptr;
    decltype(&espeak_SetSynthCallback) setSynthCallback = nullptr;
    decltype(&espeak_ListVoices) listVoices = nullptr;
    decltype(&espeak_SetVoiceByName) setVoiceByName = nullptr;
    decltype(&espeak_Synth) synth = nullptr;
};

}  // namespace quorbel
