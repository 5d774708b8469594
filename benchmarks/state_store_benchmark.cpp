// Committing one tutor reply through the application state store into the state of a learner who
// has held 1,000 to 10,000 exchanges with the twelve tutors, and loading such a state. Every commit
// rewrites the state file whole (through "<file>.next", flushed to disk and renamed), so the time
// grows with the state; the in-memory variant replaces the file by nothing and shows what the
// store itself costs.
//
// The file work runs on the background thread. "Time" is the whole save (or load), from the call
// until its future completes; "loop_cpu_ms" is what the loop thread spent of it (CPU time of the
// loop thread, which waits without spending any): the time the interface cannot respond.
#include "foundation/async/virtual_scheduler.h"
#include "product/state/application_state_file.h"
#include "product/state/application_state_store.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <memory>

#include <time.h>

namespace quorbel {
namespace {

constexpr int kTutors = 12;
const QString kTutor = QStringLiteral("tutor-0");

QString repeated(const QString& sentence, int times) {
    QString text;
    for (int i = 0; i < times; ++i) {
        text += sentence;
    }
    return text;
}

TutorReply reply(int number) {
    TutorReplyFields fields;
    fields.reply = repeated(QStringLiteral("That sounds like a lovely weekend, tell me more about it! "), 5) +
                   QStringLiteral("What did you enjoy most? (") + QString::number(number) + QStringLiteral(")");
    if (number % 3 == 0) {
        fields.learnerTranslation = repeated(QStringLiteral("Brzmi jak wspaniały weekend, opowiedz mi więcej! "), 4);
    }
    if (number % 2 == 0) {
        fields.correctionKind = CorrectionKind::grammar;
        fields.correctionEnglishForm = QStringLiteral("I went to the seaside with my family last weekend.");
        fields.correctionExplanation = QStringLiteral("Użyj czasu przeszłego: „went”, nie „go”.");
    }
    fields.topicNotes = TopicNotes(QStringLiteral("The learner's weekend at the seaside and how it felt"),
                                   QStringLiteral("the journey and the weather"),
                                   {QStringLiteral("work stress"), QStringLiteral("a new flat")},
                                   {QStringLiteral("the lost umbrella")});
    fields.move = QStringLiteral("Ask an open question about the best moment.");
    fields.errorScan = ImmutableList<QString>{QStringLiteral("go -> went")};
    fields.learnerGoal = LearnerGoal::chat;
    fields.goalEvidence = QStringLiteral("I want to tell you about my weekend");
    fields.topicChanged = false;
    return TutorReply(std::move(fields));
}

const QString& learnerMessage() {
    static const QString text =
        repeated(QStringLiteral("Last weekend I go to the seaside with my family and we eat fish. "), 2);
    return text;
}

// `turns` exchanges spread over the twelve tutors, each conversation with its ledger.
ApplicationState stateWithTurns(int turns) {
    std::vector<ConversationMap::Entry> conversations;
    std::vector<ConversationLedgerMap::Entry> ledgers;
    int number = 0;
    for (int tutor = 0; tutor < kTutors; ++tutor) {
        std::vector<ConversationTurn> list;
        const int count = turns / kTutors + (tutor < turns % kTutors ? 1 : 0);
        for (int i = 0; i < count; ++i) {
            ++number;
            list.push_back(ConversationTurn::exchange(QStringLiteral("turn-") + QString::number(number),
                                                      learnerMessage(), reply(number),
                                                      LearnerInputChannel::speech));
        }
        const QString tutorId = QStringLiteral("tutor-") + QString::number(tutor);
        conversations.emplace_back(tutorId, ConversationTurns(std::move(list)));
        ledgers.emplace_back(tutorId, std::make_shared<const ConversationLedger>(
                                          40, 20, ModelUsage(123456, 987654, 55555, 0.4567891, 2),
                                          ModelUsage(10, 2000, 300, 0.000765, 0), ModelUsage::zero(), 1, 3100,
                                          12000));
    }
    ApplicationStateFields fields;
    fields.userConfiguration = UserConfiguration(
        EnglishDialect::uk, QStringLiteral("en-us-f"), QStringLiteral("en-us-m"), QStringLiteral("en-gb-f"),
        QStringLiteral("en-gb-m"), UserProfile(QStringLiteral("Zoë"), EnglishLevel::intermediate),
        SpeechInputSetup(true, true, true));
    fields.conversations = ConversationMap(std::move(conversations));
    fields.conversationLedgers = ConversationLedgerMap(std::move(ledgers));
    fields.completedTurnCount = number;
    return ApplicationState(std::move(fields));
}

// A store holding `turns` exchanges, loaded from its file (or, in memory, from the state itself).
struct LoadedStore {
    LoadedStore(int turns, bool onDisk) {
        const ApplicationState state = stateWithTurns(turns);
        const QString path = QDir(folder.path()).filePath(QStringLiteral("Quorbel/application-data.json"));
        if (onDisk) {
            ApplicationStateStore::saveApplicationState(path, state).ignore();
            scheduler.runUntilIdle();
            store = ApplicationStateStore::fromFile(path);
        } else {
            store = ApplicationStateStore::create([state]() { return makeReadyFuture(state); },
                                                  [](ApplicationState) { return makeReadyFuture(); });
        }
        store->load().ignore();
        scheduler.runUntilIdle();
        fileBytes = static_cast<double>(ApplicationStateJson::encodeText(*store->data()).size());
    }

    VirtualScheduler scheduler;
    QTemporaryDir folder;
    std::shared_ptr<ApplicationStateStore> store;
    double fileBytes = 0;
};

double loopThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void commitTurns(benchmark::State& run, bool onDisk) {
    LoadedStore loaded(static_cast<int>(run.range(0)), onDisk);
    const TutorReply tutorReply = reply(7);
    double loopMs = 0;
    for (auto _ : run) {
        const double before = loopThreadCpuMs();
        Future<ConversationTurn> turn =
            loaded.store->commitTutorReply(kTutor, learnerMessage(), tutorReply, LearnerInputChannel::speech,
                                           ModelUsage(0, 3000, 200, 0.0012, 0), {10, 20, 3000, 12000});
        // Waits (without spending loop time) for the background thread's write to come back.
        loaded.scheduler.flushMicrotasks();
        loopMs += loopThreadCpuMs() - before;
        if (!turn.isCompleted() || turn.hasError()) {
            run.SkipWithError("the commit did not complete");
            break;
        }
    }
    run.counters["file_bytes"] = loaded.fileBytes;
    run.counters["loop_cpu_ms"] = benchmark::Counter(loopMs, benchmark::Counter::kAvgIterations);
}

// Loading the state file at start-up: read, parse and decode on the background thread.
void BM_LoadState(benchmark::State& run) {
    LoadedStore loaded(static_cast<int>(run.range(0)), true);
    const QString path = QDir(loaded.folder.path()).filePath(QStringLiteral("Quorbel/application-data.json"));
    double loopMs = 0;
    for (auto _ : run) {
        auto store = ApplicationStateStore::fromFile(path);
        const double before = loopThreadCpuMs();
        Future<void> load = store->load();
        loaded.scheduler.flushMicrotasks();
        loopMs += loopThreadCpuMs() - before;
        if (!load.isCompleted() || load.hasError() || !store->data()) {
            run.SkipWithError("the load did not complete");
            break;
        }
        run.PauseTiming();
        store.reset();
        run.ResumeTiming();
    }
    run.counters["file_bytes"] = loaded.fileBytes;
    run.counters["loop_cpu_ms"] = benchmark::Counter(loopMs, benchmark::Counter::kAvgIterations);
}

void BM_CommitTurn(benchmark::State& run) {
    commitTurns(run, true);
}

void BM_CommitTurnInMemory(benchmark::State& run) {
    commitTurns(run, false);
}

// A fixed number of commits per run, so the state grows by at most 0.2 % while it is measured.
BENCHMARK(BM_CommitTurn)
    ->Arg(1000)->Arg(2000)->Arg(5000)->Arg(10000)
    ->Iterations(20)->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommitTurnInMemory)
    ->Arg(1000)->Arg(2000)->Arg(5000)->Arg(10000)
    ->Iterations(20)->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadState)
    ->Arg(1000)->Arg(10000)
    ->Iterations(5)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorbel

BENCHMARK_MAIN();
