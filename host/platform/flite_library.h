#pragma once

#include "host/platform/speech_data_check.h"

#include <flite/flite.h>

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace quorbel {

// The functions of CMU Flite that the engine calls, and its voices, each a library of its own, taken
// when a voice first speaks (SharedLibrary): the program does not load Flite, nor what it needs,
// before then. Its headers still give the types. Every library comes with the Debian package
// libflite1, which a failure names.
//
// Each library is opened from the file the engine found and checked (SharedLibrary::locate,
// SpeechLibraryCheck), never looked up again by name, so that the file opened is the file checked.
struct FliteLibrary {
    // The Debian package of Flite and its voices.
    static const QString package;
    // The library the program was built against ("libflite.so.1").
    static QString builtAgainst();
    // The library of a voice beside the library named so ("cmu_us_slt" beside "libflite.so.1" is
    // "libflite_cmu_us_slt.so.1").
    static QString voiceLibrary(const QString& library, const QString& voice);
    // The libraries of the package that every offered voice needs besides Flite itself, in the order
    // they are opened: the US English language and its lexicon ("libflite_usenglish.so.1",
    // "libflite_cmulex.so.1"). The dynamic loader finds them by these names.
    static QStringList voiceDependencies();
    // The package's record of its libraries, when the package manager has one; the record is found
    // when this is called (it reads a folder).
    static std::optional<SpeechDataPackage> debianPackage();

    // The functions of the library in the file at `path`, opened on the calling thread when first
    // asked for; none, with why and how to repair it in `failure`, when the library or one of its
    // functions cannot be loaded.
    static std::unique_ptr<const FliteLibrary> load(const QString& path, QString& failure);
    // Opens a library that the voices need (voiceDependencies) from its file; false, with why in
    // `failure`, when it cannot be opened.
    static bool loadDependency(const QString& path, QString& failure);

    // A voice's registration, from its library's file: it makes the voice (or gives the one made
    // before; a voice is one per process). None, with why and how to repair it in `failure`, when
    // the library or the function cannot be loaded.
    using RegisterVoice = cst_voice* (*)(const char* voiceFolder);
    static RegisterVoice loadVoice(const QString& path, const QString& voice, QString& failure);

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
