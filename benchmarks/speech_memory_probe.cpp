// The peak memory of the two longest things speech does, measured in a process of its own:
//
//   speech_memory_probe recording <minutes>        a recording of that length, spoken without a
//                                                  pause, recognized and kept for retries as the
//                                                  recognition bridge keeps it; then the final
//                                                  pass, and a cancel in the middle of a decoding
//   speech_memory_probe synthesis <characters> [<seconds ahead> [<voice id>]]
//                                                  a text of that length spoken through the
//                                                  synthesizer on the platform's engines (in
//                                                  espeak-ng:en-us unless another voice is given) to a
//                                                  sound output that plays in virtual time
//                                                  (rendering runs in real time)
//
// Each prints the process's peak resident memory (VmHWM) and its time figures. The audio of the
// recording is generated: the speech fixture said again and again.

#include "foundation/async/virtual_scheduler.h"
#include "host/bridges/speech_recognition_retry.h"
#include "host/platform/espeak_engine.h"
#include "host/platform/flite_engine.h"
#include "host/platform/speech_engines.h"
#include "host/platform/engine_speech_synthesizer.h"
#include "host/platform/pocketsphinx_recognizer.h"
#include "tests/host/speech_fixture.h"

#include <QCoreApplication>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <optional>

namespace quorbel {
namespace {

using Clock = std::chrono::steady_clock;

// The kernel keeps this figure as a high-water mark that doesn't fall when memory is freed, so a
// reading taken later also covers everything before it. Answers -1 when the file can't be opened
// or has no such line.
long peakResidentKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            // Dropping the six characters of the label and the padding leaves the number first:
            // "VmHWM:   123456 kB" gives 123456.
            return line.mid(6).trimmed().split(' ').front().toLong();
        }
    }
    return -1;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs the phases in a fixed order on one recognizer: load, feed, final pass, cancel, teardown.
// Answers 1 when the fixture yields no blocks, since the feeding loop would then never advance.
int recording(double minutes) {
    const auto blocks = test::recognizerBlocks(test::speechFixturePath(QStringLiteral(QUORBEL_SOURCE_DIR)));
    if (blocks.empty()) {
        std::fprintf(stderr, "the speech fixture is missing\n");
        return 1;
    }
    auto recognizer = PocketsphinxRecognizer::create(PocketsphinxRecognizer::debianEnglishModels());
    recognizer->prepare();
    recognizer->waitUntilIdle();
    // Taken once the decoder has gone idle after preparing, so that the models' share can be told
    // from what the recording adds.
    const long afterLoad = peakResidentKilobytes();
    RecordedAudioBuffer kept;
    // Filled by the report callback below, which holds it by reference, so it has to outlive the
    // task's reports.
    std::optional<SpeechRecognitionReport> last;
    auto task = recognizer->startTask([&last](const SpeechRecognitionReport& report) {
        if (report.isLast()) {
            last = report;
        }
    });
    // At 16 kHz, 0.5 minutes is 480,000 samples. The loop below adds whole fixtures, so the audio
    // fed can exceed this by up to one fixture.
    const auto totalSamples = static_cast<std::int64_t>(minutes * 60 * SpeechRecognitionTask::sampleRate);
    std::int64_t fed = 0;
    const auto began = Clock::now();
    while (fed < totalSamples) {
        for (const auto& block : blocks) {
            task->appendAudio(block);
            // The same block goes to both the task and the retry buffer, so the peak includes the
            // two held side by side.
            kept.append(block);
            fed += static_cast<std::int64_t>(block.size());
        }
        // As a microphone would, the audio comes no faster than the decoder takes it.
        recognizer->waitUntilIdle();
        // Partial reports reach this thread through its event loop; running it each round keeps
        // them from piling up and adding to the measured memory.
        QCoreApplication::processEvents();
    }
    const double feeding = secondsSince(began);
    const auto ended = Clock::now();
    task->endAudio();
    // The final report also comes through the event loop, so blocking here instead would leave the
    // optional empty for good.
    while (!last) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const double finalPass = secondsSince(ended);
    std::printf("recording: %.1f min of audio fed in %.1f s, %lld samples decoded (%.1f min), retry buffer %s\n",
                minutes, feeding, static_cast<long long>(recognizer->decodedSampleCount()),
                static_cast<double>(recognizer->decodedSampleCount()) / SpeechRecognitionTask::sampleRate / 60,
                kept.overflowed() ? "overflowed (not kept)" : "kept");
    std::printf("recording: final report after %.3f s, %lld words\n", finalPass,
                static_cast<long long>(last->transcript.split(QLatin1Char(' '), Qt::SkipEmptyParts).size()));

    // A cancel while a long recording is still being decoded.
    auto cancelled = recognizer->startTask([](const SpeechRecognitionReport&) {});
    // Unlike the feeding above, nothing waits for the decoder between rounds, so a backlog builds
    // up for the cancel to meet. With the 6.2 s fixture, 40 rounds make about 4.1 minutes.
    for (int round = 0; round < 40; ++round) {
        for (const auto& block : blocks) {
            cancelled->appendAudio(block);
        }
    }
    const auto cancelledAt = Clock::now();
    cancelled->cancel();
    // The time printed next runs until the decoder is idle, so it includes any work that goes on
    // after the cancel call returns.
    recognizer->waitUntilIdle();
    std::printf("recording: a cancel with %.1f min queued left the decoder idle after %.3f s\n",
                40 * test::audioSeconds(blocks) / 60, secondsSince(cancelledAt));
    const auto quitAt = Clock::now();
    // Both tasks are let go before the recognizer, and the time printed covers all three.
    cancelled.reset();
    task.reset();
    recognizer.reset();
    std::printf("recording: the recognizer went in %.3f s\n", secondsSince(quitAt));
    std::printf("recording: peak resident memory %ld kB (%ld kB once the models were loaded)\n",
                peakResidentKilobytes(), afterLoad);
    return 0;
}

// Plays in the virtual scheduler's time and keeps nothing of the audio.
class DiscardingOutput final : public PcmOutput {
public:
    // Has no timer: the position is worked out from the scheduler's clock whenever a method needs
    // it. Played frames never exceed appended ones.
    class Playback final : public PcmPlayback {
    public:
        explicit Playback(int sampleRate) : sampleRate_(sampleRate), lastMs_(Scheduler::current().nowMs()) {}
        void append(std::span<const std::int16_t> frames) override {
            // Elapsed time is settled against the old frames first. Otherwise, after 50 ms with
            // nothing left to play, a fresh block at 22,050 Hz would at once count 1,102 frames as
            // played.
            update();
            appended_ += static_cast<std::int64_t>(frames.size());
        }
        void endOfStream() override { ended_ = true; }
        void stop() override { stopped_ = true; }
        std::int64_t playedFrames() override {
            update();
            return played_;
        }
        PcmPlaybackState state() override {
            update();
            // Drained needs both the end mark and every frame played; running dry before the end
            // mark still counts as playing. An ended stream with no frames is drained at once.
            return ended_ && played_ == appended_ ? PcmPlaybackState::drained : PcmPlaybackState::playing;
        }

    private:
        void update() {
            const std::int64_t now = Scheduler::current().nowMs();
            if (!stopped_) {
                // A 10 ms step at 22,050 Hz adds 220 frames in whole-number arithmetic, capped at
                // what has been appended.
                played_ = std::min(appended_, played_ + (now - lastMs_) * sampleRate_ / 1000);
            }
            // Moves on even when stopped, so each stretch of time is counted once at most.
            lastMs_ = now;
        }
        int sampleRate_;
        std::int64_t lastMs_;
        std::int64_t appended_ = 0;
        std::int64_t played_ = 0;
        bool ended_ = false;
        bool stopped_ = false;
    };
    std::unique_ptr<PcmPlayback> open(int sampleRate, float) override { return std::make_unique<Playback>(sampleRate); }
};

// Notes how the utterance ended for the loop in synthesis to poll; null means it hasn't ended.
class EndWatch final : public SpeechSynthesizerDelegate {
public:
    void speechDidStart(const SpeechUtterancePtr&) override {}
    void speechWillSpeakWord(const SpeechUtterancePtr&) override {}
    void speechDidFinish(const SpeechUtterancePtr&) override { ended = "finished"; }
    void speechDidCancel(const SpeechUtterancePtr&) override { ended = "cancelled"; }
    void speechDidFail(const SpeechUtterancePtr&, SpeechOutputFailure) override { ended = "failed"; }
    const char* ended = nullptr;
};

int synthesis(int characters, double secondsAhead, const QString& voiceId) {
    // Comes before the output is opened, because each playback reads the current scheduler as it
    // is constructed.
    VirtualScheduler scheduler;
    auto engine = std::make_shared<SpeechEngines>(
        std::vector<std::shared_ptr<SpeechEngine>>{std::make_shared<EspeakEngine>(), std::make_shared<FliteEngine>()});
    if (!engine->hasVoice(voiceId)) {
        std::fprintf(stderr, "no installed voice has the id %s\n", qPrintable(voiceId));
        return 1;
    }
    const QString sentence = QStringLiteral("The weather is lovely today, so let us take a long walk in the park. ");
    QString text;
    while (text.size() < characters) {
        text += sentence;
    }
    // The sentence has 69 characters, so a request for 100 builds 138 and cuts the second copy
    // after "so".
    text.truncate(characters);
    auto synthesizer = EngineSpeechSynthesizer::create(engine, std::make_shared<DiscardingOutput>(),
                                                       Milliseconds(static_cast<std::int64_t>(secondsAhead * 1000)));
    auto watch = std::make_shared<EndWatch>();
    // Set before speaking starts, so that an early failure still ends the loop below.
    synthesizer->setDelegate(watch);
    auto utterance = std::make_shared<SpeechUtterance>();
    utterance->text = text;
    utterance->voiceId = voiceId;
    // The engines and the text already exist here, so the later rise comes from speaking.
    const long before = peakResidentKilobytes();
    const auto began = Clock::now();
    synthesizer->speak(utterance);
    // 10 ms of playback a step; rendering goes on in real time on the engine's thread.
    while (watch->ended == nullptr) {
        QCoreApplication::processEvents();
        // Virtual time advances whether or not rendering has kept up, so the seconds of audio
        // printed below include any spells in which the output had run dry.
        scheduler.advance(10);
    }
    std::printf("synthesis: %d characters, %s after %.1f s of audio (%.1f s real), rendering %.0f s ahead\n", characters,
                watch->ended, static_cast<double>(scheduler.monotonicMs()) / 1000, secondsSince(began), secondsAhead);
    std::printf("synthesis: peak resident memory %ld kB (%ld kB before speaking)\n", peakResidentKilobytes(), before);
    return 0;
}

}  // namespace
}  // namespace quorbel

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() >= 3 && arguments[1] == QLatin1String("recording")) {
        return quorbel::recording(arguments[2].toDouble());
    }
    if (arguments.size() >= 3 && arguments[1] == QLatin1String("synthesis")) {
        // The arguments are positional, so a voice can only be given after the seconds ahead. The
        // default is held in milliseconds, and dividing by 1000.0 keeps its fraction.
        const double ahead = arguments.size() >= 4 ? arguments[3].toDouble()
                                                   : quorbel::EngineSpeechSynthesizer::defaultRenderAhead.count() / 1000.0;
        return quorbel::synthesis(arguments[2].toInt(), ahead,
                                  arguments.size() >= 5 ? arguments[4] : QStringLiteral("espeak-ng:en-us"));
    }
    std::fprintf(stderr, "usage: speech_memory_probe recording <minutes> | synthesis <characters> [<seconds ahead> "
                         "[<voice id>]]\n");
    // Distinguishes a wrong command line from the 1 that a missing fixture or voice gives.
    return 2;
}
