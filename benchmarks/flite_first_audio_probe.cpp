// How soon a Flite voice is heard: from a sentence handed to the Flite engine to its first block of
// audio at the engine's sink, next to Flite's own streaming synthesis of the same sentence in the
// same voice, timed to its first callback (the least any use of the library can wait). Each is
// rendered to its end, as a sentence spoken whole is. The two run in turn in one process (engine,
// bare, bare, engine, ...), so that every figure of the engine has one of the library taken beside
// it on a machine whose speed drifts:
//
//   flite_first_audio_probe [pairs]     (default 25, after 3 not counted)
//
// prints one line per voice and sentence (a long one of 239 characters and a short one): the medians
// of the engine's and the library's times in ms, the median, lowest and highest of the ratios of the
// pairs, and the medians of the page faults the process took on each side before the first audio
// (memory that the allocator gave back to the system and Flite touches again).
// scripts/bench/flite_first_audio.sh builds and runs it.

#include "host/platform/allocator_memory.h"
#include "host/platform/flite_engine.h"
#include "host/platform/flite_library.h"
#include "host/platform/shared_library.h"

#include <QCoreApplication>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quorbel {
namespace {

using Clock = std::chrono::steady_clock;

const char* const voices[] = {"cmu_us_slt", "cmu_us_rms", "cmu_us_awb", "cmu_us_kal16"};

struct Sentence {
    const char* name;
    const char* text;
};
const Sentence sentences[] = {
    {"long", "Walking along the coast early in the morning is one of my favourite things to do, especially when "
             "the tide is out, the sand is firm under your feet and the only sounds you hear are the waves and the "
             "gulls calling over the old harbour wall."},
    {"short", "That sounds like a wonderful weekend."},
};

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The page faults of the whole process so far that needed no reading from disk.
long pageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The time to the first audio, and the page faults taken until then.
struct FirstAudio {
    double ms;
    long faults;
};

// From render() to the first block at the sink; the utterance is rendered to its end.
std::optional<FirstAudio> engineFirstBlock(FliteEngine& engine, const QString& voiceId, const QString& text) {
    struct Shared {
        std::mutex lock;
        std::condition_variable changed;
        std::optional<Clock::time_point> first;
        long faults = 0;
        bool ended = false;
    };
    auto shared = std::make_shared<Shared>();
    const long faultsBefore = pageFaults();
    const Clock::time_point start = Clock::now();
    engine.render(
        text, voiceId,
        [shared](const SpeechEngine::Block&) {
            const Clock::time_point now = Clock::now();
            std::lock_guard lock(shared->lock);
            if (!shared->first) {
                shared->first = now;
                shared->faults = pageFaults();
                shared->changed.notify_all();
            }
        },
        [shared](SpeechEngine::Outcome) {
            std::lock_guard lock(shared->lock);
            shared->ended = true;
            shared->changed.notify_all();
        });
    std::unique_lock lock(shared->lock);
    shared->changed.wait(lock, [&] { return shared->ended; });
    return shared->first ? std::optional<FirstAudio>(
                               {millisecondsBetween(start, *shared->first), shared->faults - faultsBefore})
                         : std::nullopt;
}

// Flite's streaming synthesis called directly, timed to its first callback.
struct BareFlite {
    static inline std::optional<Clock::time_point> firstCallback;
    static inline long faultsAtFirstCallback = 0;

    static int firstChunk(const cst_wave*, int, int, int, cst_audio_streaming_info*) {
        if (!firstCallback) {
            firstCallback = Clock::now();
            faultsAtFirstCallback = pageFaults();
        }
        return CST_AUDIO_STREAM_CONT;
    }

    std::unique_ptr<const FliteLibrary> library;

    BareFlite() {
        QString failure;
        if (const auto file = SharedLibrary::locate(FliteLibrary::builtAgainst())) {
            library = FliteLibrary::load(*file, failure);
        }
    }
    // The voice made by its library (the one the engine speaks with: one per process).
    cst_voice* voice(const char* name) const {
        const auto file = SharedLibrary::locate(FliteLibrary::voiceLibrary(FliteLibrary::builtAgainst(), name));
        QString failure;
        const auto registerVoice =
            file ? FliteLibrary::loadVoice(*file, QString::fromLatin1(name), failure) : nullptr;
        return registerVoice != nullptr ? registerVoice(nullptr) : nullptr;
    }
    std::optional<FirstAudio> firstSample(cst_voice* voice, const QByteArray& text) const {
        cst_audio_streaming_info* streaming = library->newStreamingInfo();
        streaming->asc = &firstChunk;
        library->setFeature(voice->features, "streaming_info", library->streamingInfoValue(streaming));
        firstCallback.reset();
        const long faultsBefore = pageFaults();
        const Clock::time_point start = Clock::now();
        cst_utterance* synthesised = library->synthText(text.constData(), voice);
        const std::optional<Clock::time_point> first = firstCallback;
        library->deleteUtterance(synthesised);
        library->removeFeature(voice->features, "streaming_info");
        return first ? std::optional<FirstAudio>(
                           {millisecondsBetween(start, *first), faultsAtFirstCallback - faultsBefore})
                     : std::nullopt;
    }
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

int run(int pairs) {
    FliteEngine engine;
    if (!engine.isAvailable()) {
        std::fprintf(stderr, "Flite is unavailable: %s\n", qPrintable(engine.unavailableReason()));
        return 1;
    }
    constexpr int unCounted = 3;
    std::printf("%-14s %-6s %10s %10s %7s %7s %7s %14s %12s\n", "voice", "text", "engine ms", "bare ms", "ratio",
                "min", "max", "engine faults", "bare faults");
    for (const char* name : voices) {
        const QString voiceId = FliteEngine::voiceIdPrefix + QString::fromLatin1(name);
        if (!engine.hasVoice(voiceId)) {
            std::printf("%-14s (not installed)\n", name);
            continue;
        }
        // The engine speaks first: it opens the voice and starts Flite, which the bare calls then share.
        engineFirstBlock(engine, voiceId, QStringLiteral("Hello."));
        const BareFlite bare;
        cst_voice* voice = bare.library ? bare.voice(name) : nullptr;
        if (voice == nullptr) {
            std::fprintf(stderr, "The voice %s could not be made\n", name);
            return 1;
        }
        for (const Sentence& sentence : sentences) {
            const QString text = QString::fromLatin1(sentence.text);
            const QByteArray bytes = text.toLatin1();
            std::vector<double> engineTimes;
            std::vector<double> bareTimes;
            std::vector<double> ratios;
            std::vector<double> engineFaults;
            std::vector<double> bareFaults;
            for (int pair = 0; pair < unCounted + pairs; ++pair) {
                std::optional<FirstAudio> ours;
                std::optional<FirstAudio> theirs;
                // Each goes first in every other pair.
                if (pair % 2 == 0) {
                    ours = engineFirstBlock(engine, voiceId, text);
                    theirs = bare.firstSample(voice, bytes);
                } else {
                    theirs = bare.firstSample(voice, bytes);
                    ours = engineFirstBlock(engine, voiceId, text);
                }
                if (!ours || !theirs) {
                    std::fprintf(stderr, "No audio from %s\n", ours ? "the library" : "the engine");
                    return 1;
                }
                if (pair >= unCounted) {
                    engineTimes.push_back(ours->ms);
                    bareTimes.push_back(theirs->ms);
                    ratios.push_back(ours->ms / theirs->ms);
                    engineFaults.push_back(static_cast<double>(ours->faults));
                    bareFaults.push_back(static_cast<double>(theirs->faults));
                }
            }
            const auto [lowest, highest] = std::minmax_element(ratios.begin(), ratios.end());
            std::printf("%-14s %-6s %10.2f %10.2f %7.2f %7.2f %7.2f %14.0f %12.0f\n", name, sentence.name,
                        median(engineTimes), median(bareTimes), median(ratios), *lowest, *highest,
                        median(engineFaults), median(bareFaults));
            std::fflush(stdout);
        }
    }
    return 0;
}

}  // namespace
}  // namespace quorbel

int main(int argc, char** argv) {
    // As the program does before its threads start.
    quorbel::limitAllocatorArenas();
    QCoreApplication application(argc, argv);
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 25;
    return quorbel::run(pairs);
}
