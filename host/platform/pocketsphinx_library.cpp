/*
 * Fills a table of function pointers by looking up names in two shared libraries at run time. The
 * lookups for each library run as a batch whose failure is checked once at its end. The caller
 * therefore gets either a table that passed both checks or null with the reason, never a partly
 * filled one.
 */
#include "host/platform/pocketsphinx_library.h"

#include "host/platform/shared_library.h"

// The sonames of the libraries that the build's headers came with (host/CMakeLists.txt).
#ifndef QUORBEL_LIBPOCKETSPHINX_SONAME
#define QUORBEL_LIBPOCKETSPHINX_SONAME "libpocketsphinx.so.3"
#endif
#ifndef QUORBEL_LIBSPHINXBASE_SONAME
#define QUORBEL_LIBSPHINXBASE_SONAME "libsphinxbase.so.3"
#endif

namespace quorbel {

PocketsphinxLibrary::Names PocketsphinxLibrary::builtAgainst() {
    // QStringLiteral needs string literals, so a build that overrides these macros must define
    // them with the quotes included.
    return {QStringLiteral(QUORBEL_LIBPOCKETSPHINX_SONAME), QStringLiteral(QUORBEL_LIBSPHINXBASE_SONAME)};
}

std::unique_ptr<const PocketsphinxLibrary> PocketsphinxLibrary::load(const Names& names, QString& failure) {
    const Names built = builtAgainst();
    auto functions = std::make_unique<PocketsphinxLibrary>();
    // libsphinxbase first: libpocketsphinx needs it, and a missing one is then named as itself.
    SharedLibrary base = SharedLibrary::open(names.sphinxbase.isEmpty() ? built.sphinxbase : names.sphinxbase);
    // The compiler cannot tie the name in the string to the member's type: a mismatched pair would
    // still build, then be called with the wrong signature.
    base.resolve("err_set_logfp", functions->setLogFile);
    base.resolve("cmd_ln_parse_r", functions->parseArguments);
    base.resolve("cmd_ln_free_r", functions->freeArguments);
    base.resolve("cmn_live_get", functions->cepstralMean);
    base.resolve("cmn_live_set", functions->setCepstralMean);
    base.resolve("fe_init_auto_r", functions->frontEnd);
    base.resolve("fe_free", functions->freeFrontEnd);
    base.resolve("fe_get_output_size", functions->cepstrumSize);
    base.resolve("fe_start_stream", functions->startFrontEndStream);
    base.resolve("fe_start_utt", functions->startFrontEndUtterance);
    base.resolve("fe_process_frames", functions->processFrames);
    base.resolve("fe_end_utt", functions->endFrontEndUtterance);
    // Checked before the decoder library is opened, so a problem in the base library is the one
    // reported.
    if (!base.failure().isEmpty()) {
        failure = base.failure();
        return nullptr;
    }
    // Each empty name falls back on its own, so a caller can replace one library and keep the
    // default for the other.
    SharedLibrary decoder =
        SharedLibrary::open(names.pocketsphinx.isEmpty() ? built.pocketsphinx : names.pocketsphinx);
    decoder.resolve("ps_args", functions->decoderArguments);
    decoder.resolve("ps_init", functions->init);
    decoder.resolve("ps_free", functions->free);
    decoder.resolve("ps_get_config", functions->configuration);
    decoder.resolve("ps_get_feat", functions->features);
    decoder.resolve("ps_start_stream", functions->startStream);
    decoder.resolve("ps_start_utt", functions->startUtterance);
    decoder.resolve("ps_process_raw", functions->processRaw);
    decoder.resolve("ps_end_utt", functions->endUtterance);
    decoder.resolve("ps_get_hyp", functions->hypothesis);
    if (!decoder.failure().isEmpty()) {
        failure = decoder.failure();
        return nullptr;
    }
    // Returned as a pointer to const, so callers cannot change the entries; `failure` is left
    // untouched on success.
    return functions;
}

}  // namespace quorbel
