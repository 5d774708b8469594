// The start of the speech engines as the program makes it, in a process of its own (the checksums
// of files already read are kept per process), and what Flite keeps in memory before and after a
// voice first speaks:
//
//   flite_start_probe
//
// prints, one "name=value" a line: flite_start_ms (the engine's start: the first look at its
// libraries), flite_look_ms (a later look, as a voice-list refresh makes it), espeak_start_ms (for
// comparison: espeak-ng's start with the check of its data), then the resident memory of the process
// and of the mapped Flite libraries (rss_kb, flite_mapped_rss_kb) after the voices are listed, and
// again after one voice has spoken (…_after_speech).

#include "host/platform/espeak_engine.h"
#include "host/platform/flite_engine.h"

#include <QCoreApplication>
#include <QFile>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>

namespace {

double millisecondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The resident memory of the whole process and of the mappings of files whose name holds `part`.
std::pair<long long, long long> residentKilobytes(const QByteArray& part) {
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly)) {
        return {-1, -1};
    }
    long long total = 0;
    long long matching = 0;
    bool inMatching = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        // A mapping's line begins with its address range; its fields ("Rss:") follow it.
        const qsizetype space = line.indexOf(' ');
        if (space > 0 && line.left(space).contains('-') && !line.left(space).endsWith(':')) {
            inMatching = line.contains(part);
            continue;
        }
        if (line.startsWith("Rss:")) {
            const long long kilobytes = line.mid(4).trimmed().split(' ').value(0).toLongLong();
            total += kilobytes;
            matching += inMatching ? kilobytes : 0;
        }
    }
    return {total, matching};
}

void speak(quorbel::SpeechEngine& engine, const QString& voice) {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    engine.render(
        QStringLiteral("Hello there."), voice, [](const quorbel::SpeechEngine::Block&) {},
        [&](quorbel::SpeechEngine::Outcome) {
            std::lock_guard held(lock);
            done = true;
            ended.notify_all();
        });
    std::unique_lock held(lock);
    ended.wait(held, [&] { return done; });
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    quorbel::FliteEngine flite;
    quorbel::EspeakEngine espeak;
    std::printf("flite_start_ms=%.2f\n", millisecondsOf([&] { flite.installedVoices(); }));
    std::printf("flite_look_ms=%.2f\n", millisecondsOf([&] { flite.installedVoices(); }));
    std::printf("espeak_start_ms=%.2f\n", millisecondsOf([&] { espeak.isAvailable(); }));
    auto [rss, mapped] = residentKilobytes("libflite");
    std::printf("rss_kb=%lld\nflite_mapped_rss_kb=%lld\n", rss, mapped);
    speak(flite, quorbel::FliteEngine::voiceIdPrefix + QStringLiteral("cmu_us_slt"));
    std::tie(rss, mapped) = residentKilobytes("libflite");
    std::printf("rss_kb_after_speech=%lld\nflite_mapped_rss_kb_after_speech=%lld\n", rss, mapped);
    return 0;
}
