// A stand-in for CMU Flite's library in the host tests: each function that the Flite engine takes
// from Flite's library is passed on to the real library, but a synthesis can be held right after
// its first samples have gone to the engine's streaming callback, until the test lets it go on. A
// test thus sees, without timing anything, what the engine does while Flite is still rendering.
// The test reaches the controls at the end by their names (tests/host/flite_engine_test.cpp).

#include <flite/flite.h>

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace {

// The real library, opened by its file; the engine's own opening of it is the same library.
void* realFlite() {
    static void* const handle = dlopen(QUORBEL_REAL_FLITE, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

template <typename Function>
Function* realFunction(const char* name) {
    return reinterpret_cast<Function*>(dlsym(realFlite(), name));
}

// The real function of the name of the one being defined.
#define QUORBEL_REAL(name) static auto* const real = realFunction<decltype(name)>(#name)

struct Pace {
    std::mutex lock;
    std::condition_variable changed;
    // The next synthesis is held after its first samples; one is held now.
    bool holdNext = false;
    bool holding = false;
    // Stretches of samples given to the engine's callback since the hold was asked for, and the
    // samples of the syntheses made since then, as each ended.
    int chunks = 0;
    std::vector<std::int16_t> made;
    // The engine's callback of the synthesis running (set and used on Flite's thread).
    cst_audio_stream_callback engineCallback = nullptr;
};

Pace& pace() {
    static Pace shared;
    return shared;
}

int pacedCallback(const cst_wave* wave, int start, int size, int last, cst_audio_streaming_info* info) {
    Pace& state = pace();
    bool hold = false;
    {
        // Held from before the engine is given the samples, which it may hand on at once.
        std::lock_guard lock(state.lock);
        ++state.chunks;
        hold = state.holdNext;
        state.holdNext = false;
        state.holding = state.holding || hold;
        state.changed.notify_all();
    }
    const int answer = state.engineCallback(wave, start, size, last, info);
    if (hold) {
        std::unique_lock lock(state.lock);
        // Bounded only against a test that never lets it go on.
        state.changed.wait_for(lock, std::chrono::minutes(5), [&] { return !state.holding; });
        state.holding = false;
    }
    return answer;
}

}  // namespace

extern "C" {

cst_utterance* flite_synth_text(const char* text, cst_voice* voice) {
    QUORBEL_REAL(flite_synth_text);
    static auto* const parameter = realFunction<decltype(flite_get_param_val)>("flite_get_param_val");
    static auto* const streamingInfo = realFunction<decltype(val_audio_streaming_info)>("val_audio_streaming_info");
    const cst_val* value = parameter(voice->features, "streaming_info", nullptr);
    cst_audio_streaming_info* streaming = value != nullptr ? streamingInfo(value) : nullptr;
    if (streaming != nullptr && streaming->asc != nullptr) {
        pace().engineCallback = streaming->asc;
        streaming->asc = &pacedCallback;
    }
    cst_utterance* utterance = real(text, voice);
    static auto* const wave = realFunction<decltype(utt_wave)>("utt_wave");
    if (const cst_wave* made = utterance != nullptr ? wave(utterance) : nullptr; made != nullptr) {
        std::lock_guard lock(pace().lock);
        pace().made.insert(pace().made.end(), made->samples, made->samples + made->num_samples);
    }
    return utterance;
}

int flite_init() {
    QUORBEL_REAL(flite_init);
    return real();
}

void delete_utterance(cst_utterance* utterance) {
    QUORBEL_REAL(delete_utterance);
    real(utterance);
}

cst_wave* utt_wave(cst_utterance* utterance) {
    QUORBEL_REAL(utt_wave);
    return real(utterance);
}

int flite_get_param_int(const cst_features* features, const char* name, int fallback) {
    QUORBEL_REAL(flite_get_param_int);
    return real(features, name, fallback);
}

void flite_feat_set(cst_features* features, const char* name, const cst_val* value) {
    QUORBEL_REAL(flite_feat_set);
    real(features, name, value);
}

int flite_feat_remove(cst_features* features, const char* name) {
    QUORBEL_REAL(flite_feat_remove);
    return real(features, name);
}

cst_audio_streaming_info* new_audio_streaming_info() {
    QUORBEL_REAL(new_audio_streaming_info);
    return real();
}

cst_val* audio_streaming_info_val(const cst_audio_streaming_info* streaming) {
    QUORBEL_REAL(audio_streaming_info_val);
    return real(streaming);
}

cst_relation* utt_relation(const cst_utterance* utterance, const char* name) {
    QUORBEL_REAL(utt_relation);
    return real(utterance, name);
}

cst_item* relation_head(cst_relation* relation) {
    QUORBEL_REAL(relation_head);
    return real(relation);
}

cst_item* item_next(const cst_item* item) {
    QUORBEL_REAL(item_next);
    return real(item);
}

float flite_ffeature_float(const cst_item* item, const char* path) {
    QUORBEL_REAL(flite_ffeature_float);
    return real(item, path);
}

// The test's controls.

// Holds the next synthesis right after its first samples, and counts the samples' stretches from now.
void quorbel_paced_flite_hold_next() {
    std::lock_guard lock(pace().lock);
    pace().holdNext = true;
    pace().holding = false;
    pace().chunks = 0;
    pace().made.clear();
}

// Whether a synthesis is held (Flite is inside it, not finished).
int quorbel_paced_flite_holding() {
    std::lock_guard lock(pace().lock);
    return pace().holding ? 1 : 0;
}

// Waits until a synthesis is held, for at most `seconds`; whether one is.
int quorbel_paced_flite_wait_until_holding(int seconds) {
    std::unique_lock lock(pace().lock);
    return pace().changed.wait_for(lock, std::chrono::seconds(seconds), [] { return pace().holding; }) ? 1 : 0;
}

// Lets the synthesis held go on.
void quorbel_paced_flite_go_on() {
    std::lock_guard lock(pace().lock);
    pace().holding = false;
    pace().holdNext = false;
    pace().changed.notify_all();
}

// The stretches of samples given to the engine's callback since the hold was asked for.
int quorbel_paced_flite_chunks() {
    std::lock_guard lock(pace().lock);
    return pace().chunks;
}

// The samples of the syntheses that ended since the hold was asked for, as Flite made them (its
// synthesis is not the same twice): `count` from `from` on copied to `into`; how many there are.
long quorbel_paced_flite_made(std::int16_t* into, long from, long count) {
    std::lock_guard lock(pace().lock);
    const auto size = static_cast<long>(pace().made.size());
    for (long index = from; index < from + count && index < size; ++index) {
        into[index - from] = pace().made[static_cast<std::size_t>(index)];
    }
    return size;
}

}  // extern "C"
