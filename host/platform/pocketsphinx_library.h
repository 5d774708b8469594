#pragma once

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/feat.h>

#include <QString>

#include <memory>

namespace quorbel {

// The functions of libpocketsphinx and libsphinxbase that the recognizer calls, taken from the
// libraries when the models load (SharedLibrary): the program does not load the decoder, nor what
// it needs (the linear algebra and Fortran run-time libraries among them), before speech is first
// needed. Their headers still give the types.
struct PocketsphinxLibrary {
    // The file names of the two libraries.
    struct Names {
        QString pocketsphinx;
        QString sphinxbase;
    };
    // The libraries the program was built against ("libpocketsphinx.so.3", "libsphinxbase.so.3").
    static Names builtAgainst();
    // The functions of the libraries named so (an empty name: the one built against), opened on the
    // calling thread when first asked for; none, with why and how to repair it in `failure`, when a
    // library or one of its functions cannot be loaded.
    static std::unique_ptr<const PocketsphinxLibrary> load(const Names& names, QString& failure);

    // libsphinxbase
    decltype(&err_set_logfp) setLogFile = nullptr;
    decltype(&cmd_ln_parse_r) parseArguments = nullptr;
    decltype(&cmd_ln_free_r) freeArguments = nullptr;
    decltype(&cmn_live_get) cepstralMean = nullptr;
    decltype(&cmn_live_set) setCepstralMean = nullptr;
    decltype(&fe_init_auto_r) frontEnd = nullptr;
    decltype(&fe_free) freeFrontEnd = nullptr;
    decltype(&fe_get_output_size) cepstrumSize = nullptr;
    decltype(&fe_start_stream) startFrontEndStream = nullptr;
    decltype(&fe_start_utt) startFrontEndUtterance = nullptr;
    decltype(&fe_process_frames) processFrames = nullptr;
    decltype(&fe_end_utt) endFrontEndUtterance = nullptr;
    // libpocketsphinx
    decltype(&ps_args) decoderArguments = nullptr;
    decltype(&ps_init) init = nullptr;
    decltype(&ps_free) free = nullptr;
    decltype(&ps_get_config) configuration = nullptr;
    decltype(&ps_get_feat) features = nullptr;
    decltype(&ps_start_stream) startStream = nullptr;
    decltype(&ps_start_utt) startUtterance = nullptr;
    decltype(&ps_process_raw) processRaw = nullptr;
    decltype(&ps_end_utt) endUtterance = nullptr;
    decltype(&ps_get_hyp) hypothesis = nullptr;
};

}  // namespace quorbel
