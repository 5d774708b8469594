// Word error rate of the product's recognizer on recorded speech, with its real-time factor and its
// finalisation (end of the audio, every block decoded, to the final transcript). Release build.
//
//   speech_recognition_accuracy FOLDER [--defaults] [--runs N] [-option value]...
//   speech_recognition_accuracy FOLDER --score HYPOTHESES
//
// FOLDER holds a file "transcription" with one line per recording, "<s> the words </s> (name)", and
// the recording "name.wav" (any rate, mono). The recordings are decoded in their order by one
// decoder, as the application decodes a learner's turns. The decoder options are the application's
// (PocketsphinxRecognizer::applicationDecoderOptions()) with the given ones on top; --defaults starts
// from pocketsphinx's own defaults instead. --score reads another recognizer's transcripts
// ("words (name)" per line, as scripts/bench/recognition_accuracy.sh writes those of the engine's
// command-line tool) and scores them against the same references.
#include "host/platform/pocketsphinx_recognizer.h"
#include "tests/host/speech_fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

namespace quorbel {
namespace {

struct Recording {
    QString name;
    QStringList words;
    test::RecognizerBlocks blocks;
};

QStringList wordsOf(const QString& text) {
    return text.toLower().split(QRegularExpression(QStringLiteral("[^a-z']+")), Qt::SkipEmptyParts);
}

// "<s> words </s> (name)" or "words (name)" per line: name -> words.
std::vector<std::pair<QString, QStringList>> readTranscripts(const QString& path) {
    std::vector<std::pair<QString, QStringList>> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return lines;
    }
    static const QRegularExpression line(QStringLiteral("^(.*)\\(([^()]+)\\)\\s*$"));
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const auto match = line.match(QString::fromUtf8(raw));
        if (!match.hasMatch()) {
            continue;
        }
        QString text = match.captured(1);
        text.remove(QStringLiteral("<s>")).remove(QStringLiteral("</s>"));
        lines.emplace_back(match.captured(2).trimmed(), wordsOf(text));
    }
    return lines;
}

// Substitutions, deletions and insertions that turn the reference into the hypothesis.
int wordErrors(const QStringList& reference, const QStringList& hypothesis) {
    std::vector<int> previous(static_cast<std::size_t>(hypothesis.size()) + 1);
    std::vector<int> current(previous.size());
    for (std::size_t column = 0; column < previous.size(); ++column) {
        previous[column] = static_cast<int>(column);
    }
    for (qsizetype row = 1; row <= reference.size(); ++row) {
        current[0] = static_cast<int>(row);
        for (qsizetype column = 1; column <= hypothesis.size(); ++column) {
            const int substitution = previous[static_cast<std::size_t>(column) - 1] +
                                     (reference[row - 1] == hypothesis[column - 1] ? 0 : 1);
            current[static_cast<std::size_t>(column)] =
                std::min({substitution, previous[static_cast<std::size_t>(column)] + 1,
                          current[static_cast<std::size_t>(column) - 1] + 1});
        }
        std::swap(previous, current);
    }
    return previous.back();
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

int score(const std::vector<std::pair<QString, QStringList>>& references, const QString& hypothesesPath) {
    std::map<QString, QStringList> hypotheses;
    for (auto& [name, words] : readTranscripts(hypothesesPath)) {
        hypotheses[name] = words;
    }
    int errors = 0;
    qsizetype words = 0;
    for (const auto& [name, reference] : references) {
        const QStringList hypothesis = hypotheses[name];
        const int here = wordErrors(reference, hypothesis);
        errors += here;
        words += reference.size();
        std::printf("%3d/%-3lld %-45s %s\n", here, static_cast<long long>(reference.size()), qPrintable(name),
                    qPrintable(hypothesis.join(QLatin1Char(' '))));
    }
    std::printf("word error rate: %.1f %% (%d errors in %lld words)\n",
                100.0 * errors / static_cast<double>(std::max<qsizetype>(words, 1)), errors, static_cast<long long>(words));
    return 0;
}

}  // namespace
}  // namespace quorbel

int main(int argc, char** argv) {
    using namespace quorbel;
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [--defaults] [--runs N] [--score FILE] [-option value]...\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const auto references = readTranscripts(folder + QStringLiteral("/transcription"));
    if (references.empty()) {
        std::fprintf(stderr, "no transcription in %s\n", argv[1]);
        return 2;
    }
    int runs = 3;
    PocketsphinxRecognizer::DecoderOptions options = PocketsphinxRecognizer::applicationDecoderOptions();
    for (int index = 2; index < argc; ++index) {
        const std::string name = argv[index];
        if (name == "--defaults") {
            options.clear();
            continue;
        }
        if (index + 1 >= argc) {
            std::fprintf(stderr, "%s needs a value\n", name.c_str());
            return 2;
        }
        const std::string value = argv[++index];
        if (name == "--score") {
            return score(references, QString::fromStdString(value));
        }
        if (name == "--runs") {
            runs = std::max(1, std::stoi(value));
            continue;
        }
        auto same = std::find_if(options.begin(), options.end(), [&](const auto& option) { return option.first == name; });
        if (same != options.end()) {
            same->second = value;
        } else {
            options.emplace_back(name, value);
        }
    }

    std::vector<Recording> recordings;
    for (const auto& [name, words] : references) {
        Recording recording{name, words, test::recognizerBlocks(folder + QLatin1Char('/') + name + QStringLiteral(".wav"))};
        if (recording.blocks.empty()) {
            std::fprintf(stderr, "cannot read %s/%s.wav\n", argv[1], qPrintable(name));
            return 1;
        }
        recordings.push_back(std::move(recording));
    }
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
    std::printf("%s\n", options.empty() ? " (pocketsphinx's defaults)" : "");

    // Each run decodes every recording once, in order; the transcripts of the first run are scored
    // (later runs decode with the cepstral mean the earlier ones left, as a long session does).
    std::vector<double> finalisations;
    double decodingSeconds = 0;
    double audioSeconds = 0;
    int errors = 0;
    qsizetype words = 0;
    for (int run = 0; run < runs; ++run) {
        for (const Recording& recording : recordings) {
            const test::TimedRecognition result = test::recognizeTimed(*recognizer, recording.blocks);
            finalisations.push_back(std::chrono::duration<double, std::milli>(result.finalisation).count());
            decodingSeconds += result.whole.count();
            audioSeconds += test::audioSeconds(recording.blocks);
            if (run == 0) {
                const QStringList hypothesis = result.failed ? QStringList() : wordsOf(result.transcript);
                const int here = wordErrors(recording.words, hypothesis);
                errors += here;
                words += recording.words.size();
                std::printf("%3d/%-3lld %-45s %s\n", here, static_cast<long long>(recording.words.size()),
                            qPrintable(recording.name), qPrintable(hypothesis.join(QLatin1Char(' '))));
            }
        }
    }
    std::printf("word error rate: %.1f %% (%d errors in %lld words)\n",
                100.0 * errors / static_cast<double>(std::max<qsizetype>(words, 1)), errors, static_cast<long long>(words));
    std::printf("real-time factor: %.3f; finalisation median %.1f ms over %zu recognitions\n",
                decodingSeconds / audioSeconds, median(finalisations), finalisations.size());
    return 0;
}
