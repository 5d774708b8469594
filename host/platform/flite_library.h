#pragma once

#include <flite/flite.h>

#include <QString>

#include <memory>

namespace quorbel {

// The functions of CMU Flite that the engine calls, and its voices, each a library of its own, taken
// when the engine starts (SharedLibrary): the program does not load Flite, nor what it needs, before
// speech is first needed. Its headers still give the types. Every library comes with the Debian
// package libflite1, which a failure names.
struct FliteLibrary {
    // The Debian package of Flite and its voices.
    static const QString package;
    // The library the program was built against ("libflite.so.1").
    static QString builtAgainst();
    // The library of a voice beside the library named so ("cmu_us_slt" beside "libflite.so.1" is
    // "libflite_cmu_us_slt.so.1").
    static QString voiceLibrary(const QString& library, const QString& voice);

    // The functions of the library named so (empty: builtAgainst()), opened on the calling thread
    // when first asked for; none, with why and how to repair it in `failure`, when the library or
    // one of its functions cannot be loaded.
    static std::unique_ptr<const FliteLibrary> load(const QString& name, QString& failure);

    // A voice's registration, from its library: it makes the voice (or gives the one made before;
    // a voice is one per process). None, with why and how to repair it in `failure`, when the
    // library or the function cannot be loaded.
    using RegisterVoice = cst_voice* (*)(const char* voiceFolder);
    static RegisterVoice loadVoice(const QString& library, const QString& voice, QString& failure);

    decltype(&flite_init) init = nullptr;
    decltype(&flite_synth_text) synthText = nullptr;
    decltype(&delete_utterance) deleteUtterance = nullptr;
    decltype(&utt_wave) utteranceWave = nullptr;
    decltype(&flite_get_param_int) intParameter = nullptr;
    decltype(&flite_feat_set) setFeature = nullptr;
    decltype(&flite_feat_remove) removeFeature = nullptr;
    decltype(&new_audio_streaming_info) newStreamingInfo = nullptr;
    decltype(&audio_streaming_info_val) streamingInfoValue = nullptr;
    decltype(&utt_relation) relation = nullptr;
    decltype(&relation_head) relationHead = nullptr;
    decltype(&item_next) nextItem = nullptr;
    decltype(&flite_ffeature_float) floatFeature = nullptr;
};

}  // namespace quorbel
