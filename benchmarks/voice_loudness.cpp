// How loud each voice of this machine's speech engines is heard: one sample per voice played through
// the file-backed sound output (as QUORBEL_AUDIO_OUTPUT_FOLDER makes the program do), read back from
// its WAV file, and the fixed sentences of the loudness test rendered by the same synthesizer; for
// each, the RMS level and the peak in dBFS (scripts/bench/voice_loudness.sh runs it with and without
// the voices' gains).
//
//   voice_loudness FOLDER [--engine-level] [VOICE_ID...]
//
// FOLDER receives the samples ("playback-0001.wav", ... in the order of the voices, and
// "playbacks.jsonl"); it should be empty. By default every English voice the voice catalogue offers
// is measured, at the loudness the program gives it; --engine-level measures the engines' own levels
// (no voice's gain applied).
#include "foundation/async/qt_scheduler.h"
#include "foundation/files/file_operations.h"
#include "host/bridges/speech_synthesis_bridge.h"
#include "host/platform/engine_speech_synthesizer.h"
#include "host/platform/espeak_engine.h"
#include "host/platform/file_pcm_output.h"
#include "host/platform/flite_engine.h"
#include "host/platform/speech_engines.h"
#include "host/platform/voice_loudness.h"
#include "host/platform/wav_audio.h"
#include "tests/host/voice_loudness_fixture.h"

#include <QCoreApplication>
#include <QDir>

#include <cmath>
#include <cstdio>
#include <vector>

namespace quorbel {
namespace {

// Counts the utterances that have ended, however they ended.
class EndCounter final : public SpeechSynthesizerDelegate {
public:
    void speechDidStart(const SpeechUtterancePtr&) override {}
    void speechWillSpeakWord(const SpeechUtterancePtr&) override {}
    void speechDidFinish(const SpeechUtterancePtr&) override { ++ended; }
    void speechDidCancel(const SpeechUtterancePtr&) override { ++ended; }
    void speechDidFail(const SpeechUtterancePtr&, SpeechOutputFailure) override {
        ++ended;
        ++failed;
    }

    int ended = 0;
    int failed = 0;
};

// The voice step's sample in the voice, after the bridge's lead-in of silence.
SpeechUtterancePtr sampleUtterance(const QString& voiceId) {
    auto result = std::make_shared<SpeechUtterance>();
    result->text = test::loudnessSentences().front();
    result->voiceId = voiceId;
    result->preUtteranceDelay = SpeechSynthesisBridge::defaultPreUtteranceDelay;
    return result;
}

// The 16-bit samples of a WAV file the sound output wrote.
std::optional<std::vector<std::int16_t>> readPlayback(const QString& path, int& sampleRate) {
    const auto bytes = readFileBytes(path);
    if (!bytes) {
        return std::nullopt;
    }
    const WavAudio audio = decodeWav(std::span(reinterpret_cast<const std::uint8_t*>(bytes->constData()),
                                               static_cast<std::size_t>(bytes->size())));
    sampleRate = static_cast<int>(audio.format.sampleRate);
    std::vector<std::int16_t> samples;
    samples.reserve(audio.channelZero.size());
    for (const float value : audio.channelZero) {
        samples.push_back(static_cast<std::int16_t>(std::lround(value * 32768.0f)));
    }
    return samples;
}

}  // namespace
}  // namespace quorbel

int main(int argc, char** argv) {
    using namespace quorbel;
    QCoreApplication application(argc, argv);
    QtScheduler scheduler;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [--engine-level] [VOICE_ID...]\n", argv[0]);
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(folder);
    ControlDirectory::Opened opened = ControlDirectory::open(folder, QStringLiteral("FOLDER"));
    if (!opened.directory) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.refusal));
        return 2;
    }
    VoiceGains gains = voiceLoudnessGainDb;
    bool engineLevel = false;
    QStringList voices;
    for (int index = 2; index < argc; ++index) {
        const QString argument = QString::fromLocal8Bit(argv[index]);
        if (argument == QLatin1String("--engine-level")) {
            engineLevel = true;
            gains = [](const QString&) { return 0.0; };
        } else {
            voices.append(argument);
        }
    }
    auto engines = std::make_shared<SpeechEngines>(
        std::vector<std::shared_ptr<SpeechEngine>>{std::make_shared<EspeakEngine>(), std::make_shared<FliteEngine>()});
    if (voices.isEmpty()) {
        for (const PlatformVoice& voice : engines->installedVoices()) {
            if (voice.language.startsWith(QLatin1String("en")) && voice.gender != PlatformVoiceGender::unspecified) {
                voices.append(voice.identifier);
            }
        }
    }
    for (const QString& voice : voices) {
        if (!engines->hasVoice(voice)) {
            std::fprintf(stderr, "no installed voice has the id %s\n", qPrintable(voice));
            return 1;
        }
    }

    // Every voice's sample at once, each through a synthesizer of its own, as the voice step plays
    // it; the output numbers the playbacks in the order they open.
    auto output = std::make_shared<FilePcmOutput>(std::move(*opened.directory));
    auto counter = std::make_shared<EndCounter>();
    std::vector<std::shared_ptr<EngineSpeechSynthesizer>> synthesizers;
    for (const QString& voice : voices) {
        auto synthesizer =
            EngineSpeechSynthesizer::create(engines, output, EngineSpeechSynthesizer::defaultRenderAhead, gains);
        synthesizer->setDelegate(counter);
        synthesizer->speak(sampleUtterance(voice));
        synthesizers.push_back(std::move(synthesizer));
    }
    while (counter->ended < static_cast<int>(voices.size())) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (counter->failed > 0) {
        std::fprintf(stderr, "%d samples could not be played\n", counter->failed);
        return 1;
    }
    output->waitUntilWritten();

    std::printf("%s; sample: \"%s\" through the file-backed output; sentences: the %lld fixed sentences\n",
                engineLevel ? "the engines' own levels" : "the levels the program plays",
                qPrintable(test::loudnessSentences().front()),
                static_cast<long long>(test::loudnessSentences().size()));
    std::printf("%-22s %7s %5s %8s %8s %8s %8s %7s\n", "voice", "gain dB", "rate", "sample s", "peak dB", "RMS dB",
                "sent pk", "sent RMS");
    double quietest = 0;
    double loudest = -200;
    for (qsizetype index = 0; index < voices.size(); ++index) {
        const QString& voice = voices[index];
        int sampleRate = 0;
        const QString file = QDir(folder).filePath(FilePcmOutput::playbackFileName(static_cast<int>(index) + 1));
        const auto sample = readPlayback(file, sampleRate);
        if (!sample) {
            std::fprintf(stderr, "the sample of %s was not written\n", qPrintable(voice));
            return 1;
        }
        test::LoudnessMeter sampleMeter;
        sampleMeter.add(*sample);
        test::LoudnessMeter sentencesMeter;
        for (const QString& sentence : test::loudnessSentences()) {
            sentencesMeter.add(test::writtenSamples(*synthesizers[static_cast<std::size_t>(index)], sentence, voice));
        }
        const test::Loudness heard = sampleMeter.loudness();
        const test::Loudness sentences = sentencesMeter.loudness();
        quietest = std::min(quietest, sentences.rmsDbfs);
        loudest = std::max(loudest, sentences.rmsDbfs);
        std::printf("%-22s %7.1f %5d %8.2f %8.1f %8.1f %8.1f %7.1f\n", qPrintable(voice), gains(voice), sampleRate,
                    static_cast<double>(sample->size()) / std::max(sampleRate, 1), heard.peakDbfs, heard.rmsDbfs,
                    sentences.peakDbfs, sentences.rmsDbfs);
    }
    std::printf("sentences' RMS from %.1f to %.1f dBFS (%.1f dB apart); common level %.1f dBFS\n", quietest, loudest,
                loudest - quietest, voiceCommonLevelDbfs);
    return 0;
}
