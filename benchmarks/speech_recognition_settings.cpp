// What a setting of the pocketsphinx decoder costs and buys: for the host tests' spoken sentence
// and ten more spoken by espeak-ng in five voices (rendered into memory at each run), the median
// finalisation (end of the audio to the final transcript, every block already decoded), the
// real-time factor of the whole decoding, and the share of the sentence's words the transcript
// holds. Release build; the machine's load is printed beside the figures.
//
//   speech_recognition_settings [--runs N] [--rate WORDS_A_MINUTE] [-option value]...
//
// The options go on top of the recognizer's own (PocketsphinxRecognizer::applicationDecoderOptions()),
// replacing one of the same name: `-fwdflat no`, `-fwdflatbeam 1e-40`, ... pocketsphinx's own
// second pass, for comparison: `-fwdflatbeam 1e-64 -fwdflatefwid 4 -fwdflatsfwin 25`.
#include "host/platform/pocketsphinx_recognizer.h"
#include "tests/host/speech_fixture.h"

#include <QCoreApplication>
#include <QByteArray>
#include <QFile>

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

namespace quorbel {
namespace {

struct Sentence {
    QString text;
    // The espeak-ng voice; empty for the host tests' recording.
    QByteArray voice;
    test::RecognizerBlocks blocks;
};

// The rendering in progress; espeak-ng's callback has no context of its own.
std::vector<float>* rendering = nullptr;

int collect(short* samples, int count, espeak_EVENT*) {
    for (int index = 0; index < count; ++index) {
        rendering->push_back(static_cast<float>(samples[index]) / 32768.0F);
    }
    return 0;
}

// Everyday sentences of a learner, spoken at a learner's pace (the fixture: 130 words a minute) in
// US and UK voices, male and female. espeak-ng is driven directly: the application's engine speaks
// at its own rate.
std::vector<Sentence> spokenSentences(int wordsAMinute) {
    const QByteArray voices[] = {"gmw/en-US", "gmw/en-US+f3", "gmw/en", "gmw/en-US+m3", "gmw/en+f2"};
    const QString texts[] = {
        QStringLiteral("I would like to book a table for two people on Friday evening."),
        QStringLiteral("Could you tell me how to get to the train station please?"),
        QStringLiteral("My sister works as a nurse in a large hospital near the city."),
        QStringLiteral("We usually go to the beach with our children in the summer."),
        QStringLiteral("I have been learning English for three years but I still make mistakes."),
        QStringLiteral("The weather was very cold this morning so I stayed at home."),
        QStringLiteral("What time does the museum open on Sunday?"),
        QStringLiteral("He said that the meeting has been moved to next Tuesday."),
        QStringLiteral("I think it is important to read a book every day."),
        QStringLiteral("Last week my friends and I watched a film about a family in London."),
    };
    std::vector<Sentence> sentences;
    sentences.push_back({QStringLiteral("Yesterday I went to the shop. Today I want to practice my English with you."),
                         QByteArray(), test::recognizerBlocks(test::speechFixturePath(QStringLiteral(QUORBEL_SOURCE_DIR)))});
    const int sampleRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 100, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (sampleRate <= 0) {
        std::fprintf(stderr, "espeak-ng is unavailable\n");
        return sentences;
    }
    espeak_SetSynthCallback(&collect);
    espeak_SetParameter(espeakRATE, wordsAMinute, 0);
    std::size_t index = 0;
    for (const QString& text : texts) {
        const QByteArray voice = voices[index++ % std::size(voices)];
        // Half a second of quiet on either side, as in the fixture.
        const auto quiet = static_cast<std::size_t>(sampleRate / 2);
        std::vector<float> samples(quiet, 0.0F);
        rendering = &samples;
        const QByteArray utf8 = text.toUtf8();
        const bool spoken = espeak_SetVoiceByName(voice.constData()) == EE_OK &&
                            espeak_Synth(utf8.constData(), static_cast<std::size_t>(utf8.size()) + 1, 0, POS_CHARACTER,
                                         0, espeakCHARS_UTF8, nullptr, nullptr) == EE_OK;
        rendering = nullptr;
        if (!spoken) {
            std::fprintf(stderr, "espeak-ng failed on \"%s\" in %s\n", qPrintable(text), voice.constData());
            continue;
        }
        samples.insert(samples.end(), quiet, 0.0F);
        sentences.push_back({text, voice, test::recognizerBlocks(samples, sampleRate)});
    }
    espeak_Terminate();
    return sentences;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2)
                                          : QStringLiteral("?");
}

}  // namespace
}  // namespace quorbel

int main(int argc, char** argv) {
    using namespace quorbel;
    QCoreApplication application(argc, argv);
    int runs = 5;
    int rate = 150;
    auto options = PocketsphinxRecognizer::applicationDecoderOptions();
    for (int index = 1; index + 1 < argc; index += 2) {
        const std::string name = argv[index];
        const std::string value = argv[index + 1];
        if (name == "--runs") {
            runs = std::max(1, std::stoi(value));
            continue;
        }
        if (name == "--rate") {
            rate = std::clamp(std::stoi(value), 80, 450);
            continue;
        }
        auto same = std::find_if(options.begin(), options.end(), [&](const auto& option) { return option.first == name; });
        if (same != options.end()) {
            same->second = value;
        } else {
            options.emplace_back(name, value);
        }
    }
    if (argc % 2 == 0) {
        std::fprintf(stderr, "usage: %s [--runs N] [--rate WORDS_A_MINUTE] [-option value]...\n", argv[0]);
        return 2;
    }

    const std::vector<Sentence> sentences = spokenSentences(rate);
    auto recognizer = PocketsphinxRecognizer::create(PocketsphinxRecognizer::debianEnglishModels(), options);
    recognizer->prepare();
    recognizer->waitUntilIdle();
    if (!recognizer->isAvailable()) {
        std::fprintf(stderr, "the decoder could not be set up with these options\n");
        return 1;
    }

    std::printf("options:");
    for (const auto& [name, value] : options) {
        std::printf(" %s %s", name.c_str(), value.c_str());
    }
    std::printf("\nespeak-ng at %d words a minute\nload before: %s\n", rate, qPrintable(loadAverage()));
    std::printf("%8s %8s %6s %6s  %-20s %s\n", "final ms", "rtf", "words", "extra", "voice", "transcript");
    std::vector<double> allFinalisations;
    std::vector<double> otherOverlaps;
    qsizetype extraWords = 0;
    double fixtureFinalisation = 0;
    double fixtureOverlap = 0;
    for (const Sentence& sentence : sentences) {
        // The first decoding of a sentence warms caches; it is not counted.
        test::recognizeTimed(*recognizer, sentence.blocks);
        std::vector<double> finalisations;
        std::vector<double> factors;
        QString transcript;
        for (int run = 0; run < runs; ++run) {
            const test::TimedRecognition result = test::recognizeTimed(*recognizer, sentence.blocks);
            finalisations.push_back(std::chrono::duration<double, std::milli>(result.finalisation).count());
            factors.push_back(result.whole.count() / test::audioSeconds(sentence.blocks));
            transcript = result.failed ? QStringLiteral("<error>") : result.transcript;
        }
        allFinalisations.insert(allFinalisations.end(), finalisations.begin(), finalisations.end());
        const double overlap = test::wordOverlap(sentence.text, transcript);
        // Words heard that were not said: a learner would be corrected for them.
        const auto wordCount = [](const QString& text) {
            return text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
        };
        const auto extra = wordCount(transcript) - qRound(overlap * static_cast<double>(wordCount(sentence.text)));
        extraWords += extra;
        const double finalisation = median(finalisations);
        if (sentence.voice.isEmpty()) {
            fixtureFinalisation = finalisation;
            fixtureOverlap = overlap;
        } else {
            otherOverlaps.push_back(overlap);
        }
        std::printf("%8.1f %8.3f %6.2f %6lld  %-20s %s\n", finalisation, median(factors), overlap,
                    static_cast<long long>(extra),
                    sentence.voice.isEmpty() ? "fixture" : sentence.voice.constData(),
                    qPrintable(transcript));
    }
    double otherSum = 0;
    for (const double overlap : otherOverlaps) {
        otherSum += overlap;
    }
    const double otherMean = otherOverlaps.empty() ? 0 : otherSum / static_cast<double>(otherOverlaps.size());
    std::printf("fixture: finalisation %.1f ms, words %.2f\n", fixtureFinalisation, fixtureOverlap);
    std::printf("all: finalisation median %.1f ms; words, mean of the %zu others %.3f, with the fixture %.3f; "
                "%lld extra words\n",
                median(allFinalisations), otherOverlaps.size(), otherMean,
                (otherSum + fixtureOverlap) / static_cast<double>(otherOverlaps.size() + 1),
                static_cast<long long>(extraWords));
    std::printf("load after: %s\n", qPrintable(loadAverage()));
    return 0;
}
