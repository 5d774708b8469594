/*
 * Fills a table of function pointers from libespeak-ng at run time, so that callers reach the
 * engine through the table. A load gives either the complete table or null with the reason.
 */
#include "host/platform/espeak_library.h"

#include "host/platform/shared_library.h"

// The soname of the library that the build's headers came with (host/CMakeLists.txt).
#ifndef QUORBEL_LIBESPEAK_NG_SONAME
#define QUORBEL_LIBESPEAK_NG_SONAME "libespeak-ng.so.1"
#endif

namespace quorbel {

QString EspeakLibrary::builtAgainst() {
    return QStringLiteral(QUORBEL_LIBESPEAK_NG_SONAME);
}

std::unique_ptr<const EspeakLibrary> EspeakLibrary::load(const QString& name, QString& failure) {
    SharedLibrary library = SharedLibrary::open(name.isEmpty() ? builtAgainst() : name);
    auto functions = std::make_unique<EspeakLibrary>();
    library.resolve("espeak_Initialize", functions->initialize);
    library.resolve("espeak_SetSynthCallback", functions->setSynthCallback);
    library.resolve("espeak_ListVoices", functions->listVoices);
    library.resolve("espeak_SetVoiceByName", functions->setVoiceByName);
    library.resolve("espeak_Synth", functions->synth);
    // One check covers the opening and all five lookups, so a table with a null entry is never
    // handed out; `failure` is left untouched on success.
    if (!library.failure().isEmpty()) {
        failure = library.failure();
        return nullptr;
    }
    return functions;
}

}  // namespace quorbel
