// The program's share of a long spoken turn, which the learner waits for: filtering the repair
// model's text of a 9,000-character transcript against the raw one, then inserting the sentence
// ends and paragraph breaks that the split model named.
//
// The transcript is a learner's monologue without punctuation, made of varied sentences (drawn
// with a fixed seed, so every run measures the same text). The model's version adds capitals and
// full stops, fixes sound-alike words, and, as models do, also adds articles and changes word
// forms, which the filter takes back. A second case repeats eight sentences over and over: the
// hardest input for the word alignment, whose runs of equal words then recur everywhere.
#include "product/language_model/paragraph_split.h"
#include "product/language_model/transcript_repair_filter.h"

#include <benchmark/benchmark.h>

#include <QStringList>

#include <random>

namespace quorbel {
namespace {

constexpr qsizetype kTranscriptLength = 9000;

struct Transcript {
    QString raw;
    QString model;
    std::vector<Json> sentenceStarts;
    std::vector<Json> paragraphStarts;
};

// Adds one sentence (its raw and model words) to the transcript; the split model names its start
// and, every fourth sentence, a paragraph.
bool addSentence(Transcript& transcript, const QStringList& raw, QStringList model, int index) {
    const QString rawText = raw.join(QLatin1Char(' '));
    if (transcript.raw.size() + rawText.size() + 1 > kTranscriptLength) {
        return false;
    }
    model.first()[0] = model.first()[0].toUpper();
    model.last() += QLatin1Char('.');
    if (index > 0) {
        transcript.raw += QLatin1Char(' ');
        transcript.model += QLatin1Char(' ');
        const Json start(raw.mid(0, 3).join(QLatin1Char(' ')).toStdString());
        transcript.sentenceStarts.push_back(start);
        if (index % 4 == 0) {
            transcript.paragraphStarts.push_back(start);
        }
    }
    transcript.raw += rawText;
    transcript.model += model.join(QLatin1Char(' '));
    return true;
}

template <std::size_t N>
QString pick(std::mt19937& random, const char* const (&words)[N]) {
    return QString::fromUtf8(words[std::uniform_int_distribution<std::size_t>(0, N - 1)(random)]);
}

Transcript variedMonologue() {
    static const char* const kTimes[] = {"yesterday", "last week", "every morning", "on sunday", "after work",
                                         "two years ago", "in the summer", "at the weekend", "today", "sometimes"};
    static const char* const kSubjects[] = {"i", "my sister", "my friend tom", "we", "our neighbours",
                                            "the children", "my boss", "my parents", "she", "he", "they",
                                            "my colleague anna"};
    // Verb as the learner says it, and the form a model likes to put instead.
    static const char* const kVerbs[][2] = {{"walk", "walked"}, {"visit", "visited"}, {"cook", "cooked"},
                                            {"watch", "watched"}, {"clean", "cleaned"}, {"paint", "painted"},
                                            {"play", "played"}, {"help", "helped"}, {"order", "ordered"},
                                            {"call", "called"}, {"study", "studied"}, {"carry", "carried"}};
    static const char* const kObjects[] = {"a small flat", "old photos", "fresh bread", "the garden fence",
                                           "a long letter", "new shoes", "our kitchen", "a funny film",
                                           "the river path", "a birthday cake", "some vegetables", "the museum",
                                           "an english book", "a red bicycle", "the football match"};
    static const char* const kPlaces[] = {"in the city centre", "near the station", "at my grandmother's house",
                                          "in a little village", "by the lake", "at the office", "in the park",
                                          "on the mountain", "at school", "in the market"};
    static const char* const kReasons[] = {"because it was cheap", "because the weather was nice",
                                           "so we had time to talk", "and it made me happy",
                                           "but it was too expensive", "because my doctor told me",
                                           "and then we went home", "so nobody was bored",
                                           "because i want to improve", "and everybody was tired"};
    // What the recognizer wrote and what the model made of it.
    static const char* const kSoundAlikes[][2] = {{"by", "buy"},   {"see", "sea"},   {"whether", "weather"},
                                                  {"right", "write"}, {"peace", "piece"}, {"meet", "meat"}};

    std::mt19937 random(20240611);
    Transcript transcript;
    for (int index = 0;; ++index) {
        QStringList raw;
        QStringList model;
        const auto both = [&](const QString& words) {
            raw << words.split(QLatin1Char(' '));
            model << words.split(QLatin1Char(' '));
        };
        both(pick(random, kTimes));
        both(pick(random, kSubjects));
        const auto& verb = kVerbs[std::uniform_int_distribution<std::size_t>(0, std::size(kVerbs) - 1)(random)];
        raw << QString::fromUtf8(verb[0]);
        model << QString::fromUtf8(random() % 5 == 0 ? verb[1] : verb[0]);
        const QString object = pick(random, kObjects);
        if (random() % 4 == 0 && !object.startsWith(QLatin1String("the ")) && !object.startsWith(QLatin1String("a"))) {
            model << QStringLiteral("the");
        }
        raw << object.split(QLatin1Char(' '));
        model << object.split(QLatin1Char(' '));
        both(pick(random, kPlaces));
        if (random() % 3 == 0) {
            const auto& pair =
                kSoundAlikes[std::uniform_int_distribution<std::size_t>(0, std::size(kSoundAlikes) - 1)(random)];
            raw << QStringLiteral("to") << QString::fromUtf8(pair[0]);
            model << QStringLiteral("to") << QString::fromUtf8(pair[1]);
        }
        both(pick(random, kReasons));
        if (!addSentence(transcript, raw, model, index)) {
            return transcript;
        }
    }
}

Transcript repeatedSentences() {
    static const char* const kSentences[][2] = {
        {"yesterday i go to the beach with my friends", "Yesterday I go to the beach with my friends"},
        {"we swim in the see for two hours", "We swim in the sea for two hours"},
        {"then we eat ice cream and walk to old town", "Then we eat an ice cream and walk to the old town"},
        {"the weather was very hot so we stay there until evening",
         "The weather was very hot, so we stayed there until the evening"},
        {"my friend tell me about her new job in a bank", "My friend tells me about her new job in a bank"},
        {"she work there since march and she like it very much", "She work there since March and she likes it very much"},
        {"next weekend we want to go again because it was really fun",
         "Next weekend we want to go again because it was really fun"},
        {"i think i will bye a new towel before that", "I think I will buy a new towel before that"},
    };
    Transcript transcript;
    for (int index = 0;; ++index) {
        const auto& sentence = kSentences[static_cast<std::size_t>(index) % std::size(kSentences)];
        if (!addSentence(transcript, QString::fromUtf8(sentence[0]).split(QLatin1Char(' ')),
                         QString::fromUtf8(sentence[1]).split(QLatin1Char(' ')), index)) {
            return transcript;
        }
    }
}

void filterAndFormat(benchmark::State& state, const Transcript& transcript) {
    int paragraphs = 0;
    std::size_t reverted = 0;
    for (auto _ : state) {
        const TranscriptRepairFilterResult filtered = TranscriptRepairFilter::apply(transcript.raw, transcript.model);
        const ParagraphFormatted formatted =
            ParagraphSplit::format(filtered.text, transcript.sentenceStarts, transcript.paragraphStarts);
        paragraphs = formatted.paragraphBreaks;
        reverted = filtered.reversions.size();
        benchmark::DoNotOptimize(formatted.text.data());
    }
    state.counters["characters"] = static_cast<double>(transcript.raw.size());
    state.counters["reverted"] = static_cast<double>(reverted);
    state.counters["paragraph_breaks"] = paragraphs;
}

void BM_FilterAndFormatMonologue(benchmark::State& state) {
    filterAndFormat(state, variedMonologue());
}
BENCHMARK(BM_FilterAndFormatMonologue)->Unit(benchmark::kMillisecond);

void BM_FilterAndFormatRepeatedSentences(benchmark::State& state) {
    filterAndFormat(state, repeatedSentences());
}
BENCHMARK(BM_FilterAndFormatRepeatedSentences)->Unit(benchmark::kMillisecond);

// The two halves of the monologue case on their own.
void BM_FilterOnlyMonologue(benchmark::State& state) {
    const Transcript transcript = variedMonologue();
    for (auto _ : state) {
        benchmark::DoNotOptimize(TranscriptRepairFilter::apply(transcript.raw, transcript.model).text.data());
    }
}
BENCHMARK(BM_FilterOnlyMonologue)->Unit(benchmark::kMillisecond);

void BM_FormatOnlyMonologue(benchmark::State& state) {
    const Transcript transcript = variedMonologue();
    const QString filtered = TranscriptRepairFilter::apply(transcript.raw, transcript.model).text;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            ParagraphSplit::format(filtered, transcript.sentenceStarts, transcript.paragraphStarts).text.data());
    }
}
BENCHMARK(BM_FormatOnlyMonologue)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorbel

BENCHMARK_MAIN();
