// What every send of a long persona conversation (1,000 to 10,000 exchanges) costs before the
// request is assembled: the history window and the two history messages of each exchange in it.
// BM_HistoryForOneSend works the window out from the turns (estimating only from the stored start
// on); BM_HistoryForOneSendEstimatingAll estimates every exchange first, and
// BM_EstimatesByWritingEveryMessage shows what those estimates would cost if every exchange's
// messages were written to be measured. BM_FormHint* replay the conversation for the form hint,
// which every send does as well: with replies of varied shapes, and with every reply alike, where
// the replay has to go back to the first exchange (the worst case). BM_PersonaRequestAssembly
// builds the whole persona request of such a conversation.
#include "product/assets/asset_locator.h"
#include "product/language_model/tutor_prompt/history_messages.h"
#include "product/language_model/tutor_prompt/history_window.h"
#include "product/language_model/tutor_prompt/reply_shape.h"
#include "product/language_model/tutor_prompt/turn_note_texts.h"
#include "product/language_model/tutor_prompt/tutor_prompt_texts.h"
#include "product/language_model/tutor_reply/tutor_prompt_assembly.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace quorbel {
namespace {

QString repeated(const QString& sentence, int times) {
    QString text;
    for (int i = 0; i < times; ++i) {
        text += sentence;
    }
    return text;
}

// A persona reply of 300 to 600 characters, every third one without a closing question, with notes
// that grow over the conversation, as the tutor's running summary does.
ConversationTurn exchange(int number) {
    TutorReplyFields fields;
    fields.reply = repeated(QStringLiteral("That sounds like a lovely weekend, and the \"old\" harbour too. "), 4 + number % 5) +
                   QStringLiteral("\n\nOn day ") + QString::number(number) +
                   (number % 3 == 0 ? QStringLiteral(", that was the best part.") : QStringLiteral(", what did you enjoy most?"));
    if (number % 2 == 0) {
        fields.correctionKind = CorrectionKind::grammar;
        fields.correctionEnglishForm = QStringLiteral("I went to the seaside");
        fields.correctionExplanation = QStringLiteral("Użyj czasu przeszłego: „went”, nie „go”.");
    }
    fields.topicNotes = TopicNotes(QStringLiteral("The learner's weekend at the seaside and how it felt"),
                                   repeated(QStringLiteral("the journey, the weather, the fish; "), 1 + number % 12),
                                   {QStringLiteral("work stress"), QStringLiteral("a new flat")},
                                   {QStringLiteral("the lost umbrella"), QStringLiteral("the bridge from both banks")});
    fields.move = QStringLiteral("Ask an open question about the best moment.");
    fields.errorScan = ImmutableList<QString>{QStringLiteral("I go to the seaside | minor")};
    fields.learnerGoal = LearnerGoal::chat;
    fields.goalEvidence = QStringLiteral("I want to tell you about my weekend");
    fields.topicChanged = false;
    return ConversationTurn::exchange(
        QStringLiteral("turn-") + QString::number(number + 1),
        repeated(QStringLiteral("Last weekend I go to the seaside with my family and we eat fish. "), 2),
        TutorReply(std::move(fields)), LearnerInputChannel::speech);
}

std::vector<ConversationTurn> conversation(std::size_t exchanges) {
    std::vector<ConversationTurn> turns;
    turns.reserve(exchanges);
    for (std::size_t i = 0; i < exchanges; ++i) {
        turns.push_back(exchange(static_cast<int>(i)));
    }
    return turns;
}

constexpr double kCharactersPerToken = 4.4;

// The stored start a conversation of this length would have after its last jump, plus the turns
// sent since.
qint64 storedStartOf(const std::vector<ConversationTurn>& turns) {
    const auto end = static_cast<qint64>(turns.size());
    return end - 25;
}

std::vector<ChatMessage> windowMessages(const std::vector<ConversationTurn>& turns, qint64 start) {
    std::vector<ChatMessage> messages;
    messages.reserve(2 * (turns.size() - static_cast<std::size_t>(start)));
    for (std::size_t i = static_cast<std::size_t>(start); i < turns.size(); ++i) {
        const auto pair = historyTurnMessages(turns[i], true);
        messages.insert(messages.end(), pair.begin(), pair.end());
    }
    return messages;
}

void BM_HistoryForOneSend(benchmark::State& state) {
    const std::vector<ConversationTurn> turns = conversation(static_cast<std::size_t>(state.range(0)));
    const qint64 storedStart = storedStartOf(turns);
    for (auto _ : state) {
        const HistoryWindow window = resolveHistoryWindow(turns, storedStart, true, kCharactersPerToken);
        benchmark::DoNotOptimize(windowMessages(turns, window.start));
    }
}
BENCHMARK(BM_HistoryForOneSend)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_HistoryForOneSendEstimatingAll(benchmark::State& state) {
    const std::vector<ConversationTurn> turns = conversation(static_cast<std::size_t>(state.range(0)));
    const qint64 storedStart = storedStartOf(turns);
    for (auto _ : state) {
        const std::vector<int> estimates = historyTurnTokenEstimates(turns, true, kCharactersPerToken);
        const qint64 start = resolveHistoryWindowStart(static_cast<qint64>(turns.size()), storedStart, estimates);
        benchmark::DoNotOptimize(windowMessages(turns, start));
    }
}
BENCHMARK(BM_HistoryForOneSendEstimatingAll)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_EstimatesByWritingEveryMessage(benchmark::State& state) {
    const std::vector<ConversationTurn> turns = conversation(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::vector<int> estimates;
        estimates.reserve(turns.size());
        for (const ConversationTurn& turn : turns) {
            const auto pair = historyTurnMessages(turn, true);
            estimates.push_back(static_cast<int>((pair[0].content.size() + pair[1].content.size()) / kCharactersPerToken));
        }
        benchmark::DoNotOptimize(estimates);
    }
}
BENCHMARK(BM_EstimatesByWritingEveryMessage)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_FormHintVariedReplies(benchmark::State& state) {
    const std::vector<ConversationTurn> turns = conversation(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(formHintDescription(turns));
    }
}
BENCHMARK(BM_FormHintVariedReplies)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_FormHintEveryReplyAlike(benchmark::State& state) {
    std::vector<ConversationTurn> turns;
    for (int i = 0; i < state.range(0); ++i) {
        turns.push_back(ConversationTurn::exchange(
            QStringLiteral("turn-") + QString::number(i + 1), QStringLiteral("Tell me more."),
            TutorReply(TutorReplyFields{.reply = repeated(QStringLiteral("That sounds lovely. "), 8) +
                                                 QStringLiteral("What happened next?")}),
            LearnerInputChannel::typed));
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(formHintDescription(turns));
    }
}
BENCHMARK(BM_FormHintEveryReplyAlike)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A whole persona request as every send assembles it, for a conversation of 1,000 to 10,000
// exchanges with its window at the stored start: the system prompt, the greeting, the window's
// history, and the notes and reminders that look at the whole conversation.
void BM_PersonaRequestAssembly(benchmark::State& state) {
    installTutorPromptTextsForTesting(
        std::make_shared<const TutorPromptTexts>(TutorPromptTexts::load(AssetLocator::standard())));
    installTurnNoteTextsForTesting(std::make_shared<const TurnNoteTexts>(TurnNoteTexts::load(AssetLocator::standard())));
    const std::vector<ConversationTurn> turns = conversation(static_cast<std::size_t>(state.range(0)));
    const Tutor tutor(QStringLiteral("ambrose-tellwick"), QStringLiteral("Ambrose"), std::nullopt,
                      TutorVoiceGender::male, QStringLiteral("You are a retired ship's carpenter."),
                      QStringLiteral("Ahoy!"), {}, {});
    const TutorConversationPromptContext context =
        MainConversationPromptContext(std::nullopt, turns, storedStartOf(turns), QStringLiteral("Ahoy there!"));
    const std::optional<LocaleId> polish = LocaleId(QStringLiteral("pl"));
    const UserProfile profile(QStringLiteral("Ola"), EnglishLevel::intermediate);
    for (auto _ : state) {
        benchmark::DoNotOptimize(buildTutorReplyMessages(EnglishDialect::us, turns, std::nullopt, tutor,
                                                         QStringLiteral("I go to the seaside again."), profile,
                                                         &context, polish));
    }
    installTurnNoteTextsForTesting(nullptr);
    installTutorPromptTextsForTesting(nullptr);
}
BENCHMARK(BM_PersonaRequestAssembly)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorbel

BENCHMARK_MAIN();
