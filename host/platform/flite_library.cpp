/*
 * Names, finds and opens the shared libraries of Flite and its voices. The name functions derive
 * one file name from another, the package lookup gives the record those files are checked against,
 * and the three loaders open a file by path and hand back function pointers, or a failure text.
 * Nothing is kept here between calls, so the caller holds what it gets and opens the dependencies
 * before a voice.
 */
#include "host/platform/flite_library.h"

#include "host/platform/shared_library.h"

#include <QDir>

// The soname of the library that the build's headers came with (host/CMakeLists.txt).
#ifndef QUORBEL_LIBFLITE_SONAME
#define QUORBEL_LIBFLITE_SONAME "libflite.so.1"
#endif
// The folder of that library, where the package installs its libraries (host/CMakeLists.txt).
#ifndef QUORBEL_LIBFLITE_FOLDER
#define QUORBEL_LIBFLITE_FOLDER "/usr/lib"
#endif

namespace quorbel {

const QString FliteLibrary::package = QStringLiteral("libflite1");

QString FliteLibrary::builtAgainst() {
    return QStringLiteral(QUORBEL_LIBFLITE_SONAME);
}

// The voice name goes in before the first ".so": in "libflite.so.1" that is at index 8, so
// "libflite" + "_cmu_us_slt" + ".so.1". A name without ".so" gets it at the end.
QString FliteLibrary::voiceLibrary(const QString& library, const QString& voice) {
    const qsizetype version = library.indexOf(QLatin1String(".so"));
    return version < 0 ? library + QLatin1Char('_') + voice
                       : library.left(version) + QLatin1Char('_') + voice + library.mid(version);
}

// These names follow builtAgainst(), even when an engine was given another library to load.
QStringList FliteLibrary::voiceDependencies() {
    // The cmu_us voices are built on the US English language and the CMU lexicon.
    return {voiceLibrary(builtAgainst(), QStringLiteral("usenglish")),
            voiceLibrary(builtAgainst(), QStringLiteral("cmulex"))};
}

std::optional<SpeechDataPackage> FliteLibrary::debianPackage() {
    // The record is named after the architecture where the package is multi-arch.
    const QDir records(QStringLiteral("/var/lib/dpkg/info"));
    // Matches both "libflite1.md5sums" and a form such as "libflite1:amd64.md5sums"; if several
    // exist, the first listed is used.
    const QStringList lists =
        records.entryList({package + QStringLiteral(".md5sums"), package + QStringLiteral(":*.md5sums")}, QDir::Files);
    if (lists.isEmpty()) {
        return std::nullopt;
    }
    return SpeechDataPackage{records.filePath(lists.first()), QStringLiteral(QUORBEL_LIBFLITE_FOLDER),
                             QStringLiteral("sudo apt install --reinstall ") + package};
}

std::unique_ptr<const FliteLibrary> FliteLibrary::load(const QString& path, QString& failure) {
    SharedLibrary library = SharedLibrary::openFile(path, package);
    auto functions = std::make_unique<FliteLibrary>();
    library.resolve("flite_init", functions->init);
    library.resolve("flite_synth_text", functions->synthText);
    library.resolve("delete_utterance", functions->deleteUtterance);
    library.resolve("utt_wave", functions->utteranceWave);
    library.resolve("flite_get_param_int", functions->intParameter);
    library.resolve("flite_feat_set", functions->setFeature);
    library.resolve("flite_feat_remove", functions->removeFeature);
    library.resolve("new_audio_streaming_info", functions->newStreamingInfo);
    library.resolve("audio_streaming_info_val", functions->streamingInfoValue);
    library.resolve("utt_relation", functions->relation);
    library.resolve("relation_head", functions->relationHead);
    library.resolve("item_next", functions->nextItem);
    library.resolve("flite_ffeature_float", functions->floatFeature);
    // Checked once, after every lookup, so one missing function fails the whole load and a caller
    // never gets a partly filled table. On success `failure` is left as it was, unlike in the two
    // loaders below, which overwrite it.
    if (!library.failure().isEmpty()) {
        failure = library.failure();
        return nullptr;
    }
    return functions;
}

bool FliteLibrary::loadDependency(const QString& path, QString& failure) {
    const SharedLibrary library = SharedLibrary::openFile(path, package);
    failure = library.failure();
    return failure.isEmpty();
}

FliteLibrary::RegisterVoice FliteLibrary::loadVoice(const QString& path, const QString& voice, QString& failure) {
    SharedLibrary voiceLibrary = SharedLibrary::openFile(path, package);
    RegisterVoice registerVoice = nullptr;
    // The joined name is a temporary that lasts until this call ends, so its pointer must not be
    // kept.
    voiceLibrary.resolve(QByteArray("register_" + voice.toLatin1()).constData(), registerVoice);
    failure = voiceLibrary.failure();
    return registerVoice;
}

}  // namespace quorbel
