// Sentences spoken by the voices of this machine's speech engines into WAV files, for listening and
// for the recognizer's word error rate (scripts/bench/voice_intelligibility.sh), with a measure of
// how each voice sounds, to tell the voices apart.
//
//   voice_samples SENTENCES FOLDER [--engine-level] [VOICE_ID...]
//
// SENTENCES holds one sentence a line. For each voice (by default every English voice the voice
// catalogue offers), FOLDER/<voice> receives one WAV a sentence ("s01.wav", ...) at the voice's own
// rate and at the loudness the program plays it (voice_loudness.h; --engine-level: as the engine
// renders it), and a "transcription" file as the recognizer's accuracy tool reads it. Then one line a voice
// says how it sounds: its median pitch and pitch range (in semitones), the seconds of speech a
// sentence takes, and the distance of its long-term spectrum to every other voice's (in dB, spread
// over 24 bands of the speech range; below about 2 dB two voices sound alike in timbre).
#include "host/platform/espeak_engine.h"
#include "host/platform/flite_engine.h"
#include "host/platform/speech_engines.h"
#include "host/platform/voice_loudness.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <numbers>
#include <vector>

namespace quorbel {
namespace {

constexpr int bandCount = 24;

// The samples of one rendering at a gain, waited for.
std::vector<std::int16_t> render(SpeechEngine& engine, const QString& text, const QString& voiceId, double gainDb) {
    struct Collected {
        std::mutex lock;
        std::condition_variable ended;
        std::vector<std::int16_t> samples;
        bool done = false;
    };
    auto collected = std::make_shared<Collected>();
    engine.render(
        text, voiceId,
        levelledBlocks(gainDb,
                       [collected](const SpeechEngine::Block& block) {
                           std::lock_guard lock(collected->lock);
                           collected->samples.insert(collected->samples.end(), block.samples.begin(),
                                                     block.samples.end());
                       }),
        [collected](SpeechEngine::Outcome) {
            std::lock_guard lock(collected->lock);
            collected->done = true;
            collected->ended.notify_all();
        });
    std::unique_lock lock(collected->lock);
    collected->ended.wait(lock, [&] { return collected->done; });
    return collected->samples;
}

bool writeWav(const QString& path, const std::vector<std::int16_t>& samples, int sampleRate) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    const auto put32 = [&file](std::uint32_t value) {
        const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                               static_cast<char>(value >> 24)};
        file.write(bytes, 4);
    };
    const auto put16 = [&file](std::uint16_t value) {
        const char bytes[2] = {static_cast<char>(value), static_cast<char>(value >> 8)};
        file.write(bytes, 2);
    };
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    file.write("RIFF", 4);
    put32(36 + dataBytes);
    file.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(1);
    put32(static_cast<std::uint32_t>(sampleRate));
    put32(static_cast<std::uint32_t>(sampleRate) * 2);
    put16(2);
    put16(16);
    file.write("data", 4);
    put32(dataBytes);
    for (const std::int16_t sample : samples) {
        put16(static_cast<std::uint16_t>(sample));
    }
    return file.error() == QFile::NoError;
}

// How a voice sounds, over all its sentences.
struct Sound {
    std::vector<double> pitches;           // Hz, one a voiced frame
    std::vector<double> bands;             // summed power a band
    double seconds = 0;
    int sentences = 0;
};

// The pitch of a 40 ms frame by autocorrelation between 60 and 400 Hz; none when the frame is not
// clearly voiced.
std::optional<double> framePitch(std::span<const std::int16_t> frame, int sampleRate) {
    double energy = 0;
    for (const auto sample : frame) {
        energy += static_cast<double>(sample) * sample;
    }
    if (energy / static_cast<double>(frame.size()) < 300.0 * 300.0) {
        return std::nullopt;
    }
    const int shortest = sampleRate / 400;
    const int longest = sampleRate / 60;
    double best = 0;
    int bestLag = 0;
    for (int lag = shortest; lag <= longest && lag < static_cast<int>(frame.size()) / 2; ++lag) {
        double sum = 0;
        for (std::size_t index = 0; index + static_cast<std::size_t>(lag) < frame.size(); ++index) {
            sum += static_cast<double>(frame[index]) * frame[index + static_cast<std::size_t>(lag)];
        }
        if (sum > best) {
            best = sum;
            bestLag = lag;
        }
    }
    if (bestLag == 0 || best < 0.5 * energy) {
        return std::nullopt;
    }
    return static_cast<double>(sampleRate) / bestLag;
}

// Adds a sentence's frames to the sound: the pitch of each voiced frame, and the power of each band
// (mel-spaced from 100 Hz to 7 kHz, by a plain DFT of 512 points) of each frame with speech.
void listen(Sound& sound, const std::vector<std::int16_t>& samples, int sampleRate) {
    sound.seconds += static_cast<double>(samples.size()) / sampleRate;
    ++sound.sentences;
    if (sound.bands.empty()) {
        sound.bands.assign(bandCount, 0.0);
    }
    const auto frameLength = static_cast<std::size_t>(sampleRate / 25);
    const auto mel = [](double hertz) { return 2595.0 * std::log10(1.0 + hertz / 700.0); };
    const double low = mel(100);
    const double high = mel(7000);
    constexpr int points = 512;
    for (std::size_t start = 0; start + frameLength <= samples.size(); start += frameLength) {
        const std::span<const std::int16_t> frame(samples.data() + start, frameLength);
        if (const auto pitch = framePitch(frame, sampleRate)) {
            sound.pitches.push_back(*pitch);
        }
        double energy = 0;
        for (const auto sample : frame) {
            energy += static_cast<double>(sample) * sample;
        }
        if (energy / static_cast<double>(frameLength) < 100.0 * 100.0) {
            continue;
        }
        for (int bin = 1; bin < points / 2; ++bin) {
            const double hertz = static_cast<double>(bin) * sampleRate / points;
            const double position = (mel(hertz) - low) / (high - low);
            if (position < 0 || position >= 1) {
                continue;
            }
            double real = 0;
            double imaginary = 0;
            for (int index = 0; index < points && static_cast<std::size_t>(index) < frameLength; ++index) {
                const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * index / (points - 1));
                const double angle = 2 * std::numbers::pi * bin * index / points;
                real += window * frame[static_cast<std::size_t>(index)] * std::cos(angle);
                imaginary -= window * frame[static_cast<std::size_t>(index)] * std::sin(angle);
            }
            sound.bands[static_cast<std::size_t>(position * bandCount)] += real * real + imaginary * imaginary;
        }
    }
}

double quantile(std::vector<double> values, double at) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(at * static_cast<double>(values.size() - 1))];
}

// The long-term spectrum in dB, its mean taken away (loudness does not count).
std::vector<double> spectrum(const Sound& sound) {
    std::vector<double> decibels;
    for (const double power : sound.bands) {
        decibels.push_back(10 * std::log10(power + 1));
    }
    double mean = 0;
    for (const double value : decibels) {
        mean += value;
    }
    mean /= static_cast<double>(decibels.size());
    for (double& value : decibels) {
        value -= mean;
    }
    return decibels;
}

double spectralDistance(const Sound& first, const Sound& second) {
    const auto a = spectrum(first);
    const auto b = spectrum(second);
    double sum = 0;
    for (std::size_t band = 0; band < a.size(); ++band) {
        sum += (a[band] - b[band]) * (a[band] - b[band]);
    }
    return std::sqrt(sum / static_cast<double>(a.size()));
}

QString folderName(const QString& voiceId) {
    QString name = voiceId;
    for (QChar& character : name) {
        if (!character.isLetterOrNumber() && character != QLatin1Char('-') && character != QLatin1Char('_')) {
            character = QLatin1Char('_');
        }
    }
    return name;
}

}  // namespace
}  // namespace quorbel

int main(int argc, char** argv) {
    using namespace quorbel;
    QCoreApplication application(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SENTENCES FOLDER [--engine-level] [VOICE_ID...]\n", argv[0]);
        return 2;
    }
    QFile sentencesFile(QString::fromLocal8Bit(argv[1]));
    if (!sentencesFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    QStringList sentences;
    for (const QByteArray& line : sentencesFile.readAll().split('\n')) {
        if (!line.trimmed().isEmpty()) {
            sentences.append(QString::fromUtf8(line.trimmed()));
        }
    }
    const QDir folder(QString::fromLocal8Bit(argv[2]));
    SpeechEngines engines({std::make_shared<EspeakEngine>(), std::make_shared<FliteEngine>()});
    QStringList voices;
    bool engineLevel = false;
    for (int index = 3; index < argc; ++index) {
        const QString argument = QString::fromLocal8Bit(argv[index]);
        if (argument == QLatin1String("--engine-level")) {
            engineLevel = true;
        } else {
            voices.append(argument);
        }
    }
    if (voices.isEmpty()) {
        for (const PlatformVoice& voice : engines.installedVoices()) {
            if (voice.language.startsWith(QLatin1String("en")) && voice.gender != PlatformVoiceGender::unspecified) {
                voices.append(voice.identifier);
            }
        }
    }
    std::vector<Sound> sounds;
    for (const QString& voice : voices) {
        const auto sampleRate = engines.voiceSampleRate(voice);
        if (!sampleRate) {
            std::fprintf(stderr, "no installed voice has the id %s\n", qPrintable(voice));
            return 1;
        }
        const QString name = folderName(voice);
        folder.mkpath(name);
        QFile transcription(folder.filePath(name + QStringLiteral("/transcription")));
        if (!transcription.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "cannot write in %s\n", qPrintable(folder.filePath(name)));
            return 1;
        }
        Sound sound;
        for (qsizetype index = 0; index < sentences.size(); ++index) {
            const QString recording = QStringLiteral("s%1").arg(index + 1, 2, 10, QLatin1Char('0'));
            const auto samples =
                render(engines, sentences[index], voice, engineLevel ? 0.0 : voiceLoudnessGainDb(voice));
            if (!writeWav(folder.filePath(name + QLatin1Char('/') + recording + QStringLiteral(".wav")), samples,
                          *sampleRate)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(recording));
                return 1;
            }
            transcription.write(QStringLiteral("<s> %1 </s> (%2)\n").arg(sentences[index], recording).toUtf8());
            listen(sound, samples, *sampleRate);
        }
        sounds.push_back(std::move(sound));
    }
    std::printf("%-30s %8s %8s %8s  spectral distance to voice 1..%lld (dB)\n", "voice", "pitch Hz", "range st",
                "s/sent", static_cast<long long>(voices.size()));
    for (std::size_t row = 0; row < sounds.size(); ++row) {
        const Sound& sound = sounds[row];
        const double range = 12 * std::log2(std::max(quantile(sound.pitches, 0.9), 1.0) /
                                            std::max(quantile(sound.pitches, 0.1), 1.0));
        std::printf("%2zu %-27s %8.0f %8.1f %8.2f ", row + 1, qPrintable(voices[static_cast<qsizetype>(row)]),
                    quantile(sound.pitches, 0.5), range, sound.seconds / std::max(sound.sentences, 1));
        for (const Sound& other : sounds) {
            std::printf(" %4.1f", spectralDistance(sound, other));
        }
        std::printf("\n");
    }
    return 0;
}
