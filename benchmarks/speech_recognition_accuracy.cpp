// Word error rate of the product's recognizer on recorded speech, in the order the recordings are
// heard, with the time from the end of each recording's audio to its final transcript. Release
// build; scripts/bench/recognition_accuracy.sh runs it in every order, idle and busy.
//
//   speech_recognition_accuracy FOLDER [--order forward|reverse|twice] [--only NAME] [--realtime]
//                               [--hypotheses FILE] [--defaults] [-option value]...
//   speech_recognition_accuracy FOLDER --score HYPOTHESES
//
// FOLDER holds a file "transcription" with one line per recording, "<s> the words </s> (name)", and
// the recording "name.wav" (any rate, mono). One recognizer hears the recordings one after the
// other, as the application hears a learner's turns: in the transcription's order, in reverse, or
// each twice in a row (the second hearing is the one scored; whether it differs from the first is
// said); --only NAME hears that recording alone. Each recording is handed over at once (the figures
// are then the real-time factor and the finalisation: the end of the audio, every sample the
// recognizer could take before it taken, to the final transcript), or with --realtime at the pace
// a microphone delivers it (the figure is then the learner's wait: the end of the audio to the
// final transcript). --hypotheses writes the transcripts, "words (name)" per line, in the
// transcription's order. The decoder options are the application's
// (PocketsphinxRecognizer::applicationDecoderOptions()) with the given ones on top; --defaults
// starts from pocketsphinx's own defaults instead. --score reads another recognizer's transcripts
// (as --hypotheses writes them) and scores them against the same references.
#include "host/platform/pocketsphinx_recognizer.h"
#include "tests/host/speech_fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <map>
#include <optional>
#include <thread>
#include <vector>

namespace quorbel {
namespace {

using Clock = std::chrono::steady_clock;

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

// Prints each recording's errors and transcript, and the word error rate over them all.
void report(const std::vector<std::pair<QString, QStringList>>& references,
            const std::map<QString, QStringList>& hypotheses) {
    int errors = 0;
    qsizetype words = 0;
    for (const auto& [name, reference] : references) {
        const auto found = hypotheses.find(name);
        const QStringList hypothesis = found != hypotheses.end() ? found->second : QStringList();
        const int here = wordErrors(reference, hypothesis);
        errors += here;
        words += reference.size();
        std::printf("%3d/%-3lld %-45s %s\n", here, static_cast<long long>(reference.size()), qPrintable(name),
                    qPrintable(hypothesis.join(QLatin1Char(' '))));
    }
    std::printf("word error rate: %.1f %% (%d errors in %lld words)\n",
                100.0 * errors / static_cast<double>(std::max<qsizetype>(words, 1)), errors,
                static_cast<long long>(words));
}

// The processor time of the whole process so far (the recognizer's threads and this one).
std::chrono::duration<double> processorTime() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

struct PacedRecognition {
    test::TimedRecognition timed;
    // The processor time spent from the end of the audio to the final transcript: the wait of a
    // machine with a processor free for the recognizer (the decoding runs on one thread).
    std::chrono::duration<double> processorAfterEnd{};
    // From the start of the audio to the first partial transcript with words in it; none: no words
    // before the final transcript.
    std::optional<std::chrono::duration<double>> firstWords;
};

// Hands the recording over at the pace a microphone delivers it, delivering the recognizer's
// reports on this thread's loop meanwhile; answers the final transcript and the time from the end of
// the audio to it.
PacedRecognition recognizeInRealTime(PocketsphinxRecognizer& recognizer, const test::RecognizerBlocks& blocks) {
    PacedRecognition paced;
    test::TimedRecognition& result = paced.timed;
    std::optional<std::chrono::duration<double>> processorAtFinal;
    std::optional<Clock::time_point> finished;
    const auto began = Clock::now();
    auto task = recognizer.startTask([&](const SpeechRecognitionReport& report) {
        if (!report.isLast() && !paced.firstWords && !report.transcript.trimmed().isEmpty()) {
            paced.firstWords = Clock::now() - began;
        }
        if (report.isLast()) {
            finished = Clock::now();
            processorAtFinal = processorTime();
            result.transcript = report.transcript;
            result.failed = report.error.has_value();
        }
    });
    std::int64_t handed = 0;
    for (const auto& block : blocks) {
        task->appendAudio(block);
        handed += static_cast<std::int64_t>(block.size());
        const auto due = began + std::chrono::microseconds(handed * 1'000'000 / SpeechRecognitionTask::sampleRate);
        while (Clock::now() < due) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_until(std::min(due, Clock::now() + std::chrono::milliseconds(5)));
        }
    }
    const auto ended = Clock::now();
    const auto processorAtEnd = processorTime();
    task->endAudio();
    while (!finished) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    result.finalisation = *finished - ended;
    result.whole = *finished - began;
    paced.processorAfterEnd = *processorAtFinal - processorAtEnd;
    return paced;
}

}  // namespace
}  // namespace quorbel

int main(int argc, char** argv) {
    using namespace quorbel;
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: %s FOLDER [--order forward|reverse|twice] [--only NAME] [--realtime] [--hypotheses FILE] "
                     "[--defaults] [-option value]...\n       %s FOLDER --score FILE\n",
                     argv[0], argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    auto references = readTranscripts(folder + QStringLiteral("/transcription"));
    if (references.empty()) {
        std::fprintf(stderr, "no transcription in %s\n", argv[1]);
        return 2;
    }
    QString order = QStringLiteral("forward");
    QString only;
    QString hypothesesPath;
    bool realtime = false;
    PocketsphinxRecognizer::DecoderOptions options = PocketsphinxRecognizer::applicationDecoderOptions();
    for (int index = 2; index < argc; ++index) {
        const std::string name = argv[index];
        if (name == "--defaults") {
            options.clear();
            continue;
        }
        if (name == "--realtime") {
            realtime = true;
            continue;
        }
        if (index + 1 >= argc) {
            std::fprintf(stderr, "%s needs a value\n", name.c_str());
            return 2;
        }
        const QString value = QString::fromLocal8Bit(argv[++index]);
        if (name == "--score") {
            std::map<QString, QStringList> hypotheses;
            for (auto& [recording, words] : readTranscripts(value)) {
                hypotheses[recording] = words;
            }
            report(references, hypotheses);
            return 0;
        }
        if (name == "--order" && (value == QLatin1String("forward") || value == QLatin1String("reverse") ||
                                  value == QLatin1String("twice"))) {
            order = value;
        } else if (name == "--only") {
            only = value;
        } else if (name == "--hypotheses") {
            hypothesesPath = value;
        } else if (name.starts_with("--")) {
            std::fprintf(stderr, "unknown option %s %s\n", name.c_str(), argv[index]);
            return 2;
        } else {
            auto same = std::find_if(options.begin(), options.end(),
                                     [&](const auto& option) { return option.first == name; });
            if (same != options.end()) {
                same->second = value.toStdString();
            } else {
                options.emplace_back(name, value.toStdString());
            }
        }
    }
    if (!only.isEmpty()) {
        std::erase_if(references, [&](const auto& reference) { return reference.first != only; });
        if (references.empty()) {
            std::fprintf(stderr, "no recording %s in the transcription\n", qPrintable(only));
            return 2;
        }
    }

    std::vector<Recording> recordings;
    for (const auto& [name, words] : references) {
        Recording recording{name, words,
                            test::recognizerBlocks(folder + QLatin1Char('/') + name + QStringLiteral(".wav"))};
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
    std::printf("%s; order %s%s\n", options.empty() ? " (pocketsphinx's defaults)" : "", qPrintable(order),
                realtime ? ", at the microphone's pace" : "");

    std::vector<const Recording*> heard;
    for (const Recording& recording : recordings) {
        heard.push_back(&recording);
    }
    if (order == QLatin1String("reverse")) {
        std::reverse(heard.begin(), heard.end());
    }
    std::map<QString, QStringList> hypotheses;
    std::vector<double> finalisations;
    std::vector<double> processorAfterEnd;
    // Seconds into each recording at which its first partial words came, and how many came before the
    // recording's audio had ended.
    std::vector<double> firstWords;
    int wordsWhileSpeaking = 0;
    double decodingSeconds = 0;
    double audioSeconds = 0;
    int changedOnSecondHearing = 0;
    for (const Recording* recording : heard) {
        const auto hear = [&] {
            test::TimedRecognition result;
            if (realtime) {
                const PacedRecognition paced = recognizeInRealTime(*recognizer, recording->blocks);
                result = paced.timed;
                processorAfterEnd.push_back(std::chrono::duration<double, std::milli>(paced.processorAfterEnd).count());
                if (paced.firstWords) {
                    firstWords.push_back(paced.firstWords->count());
                    wordsWhileSpeaking += paced.firstWords->count() < test::audioSeconds(recording->blocks) ? 1 : 0;
                }
            } else {
                result = test::recognizeTimed(*recognizer, recording->blocks);
            }
            finalisations.push_back(std::chrono::duration<double, std::milli>(result.finalisation).count());
            decodingSeconds += result.whole.count();
            audioSeconds += test::audioSeconds(recording->blocks);
            return result.failed ? QStringLiteral("(failed)") : result.transcript;
        };
        QString transcript = hear();
        if (order == QLatin1String("twice")) {
            const QString again = hear();
            changedOnSecondHearing += again != transcript ? 1 : 0;
            transcript = again;
        }
        hypotheses[recording->name] = wordsOf(transcript);
    }
    report(references, hypotheses);
    if (order == QLatin1String("twice")) {
        std::printf("changed on the second hearing: %d of %zu\n", changedOnSecondHearing, recordings.size());
    }
    if (realtime) {
        std::printf("end of audio to final transcript: median %.0f ms, longest %.0f ms over %zu recordings\n",
                    median(finalisations), *std::max_element(finalisations.begin(), finalisations.end()),
                    finalisations.size());
        std::printf("processor time in it (the wait with a processor free): median %.0f ms, longest %.0f ms\n",
                    median(processorAfterEnd), *std::max_element(processorAfterEnd.begin(), processorAfterEnd.end()));
        std::printf("first partial words: median %.2f s into the recording; before its audio ended in %d of %zu\n",
                    median(firstWords), wordsWhileSpeaking, processorAfterEnd.size());
    } else {
        std::printf("real-time factor: %.3f; finalisation median %.1f ms over %zu recognitions\n",
                    decodingSeconds / audioSeconds, median(finalisations), finalisations.size());
    }
    if (!hypothesesPath.isEmpty()) {
        QFile file(hypothesesPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(hypothesesPath));
            return 1;
        }
        for (const auto& [name, words] : references) {
            file.write((hypotheses[name].join(QLatin1Char(' ')) + QStringLiteral(" (") + name + QStringLiteral(")\n"))
                           .toUtf8());
        }
    }
    return 0;
}
