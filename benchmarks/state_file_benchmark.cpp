// The application-state file of a learner who has held 10,000 exchanges with the twelve tutors,
// read (as at start-up) and written whole (as every save does), next to a plain parse and dump of
// the same bytes.
#include "foundation/json/json.h"
#include "product/state/application_state_file.h"
#include "tests/product/state/application_state_tree.h"
#include "tests/tools/shell_run/long_used_state.h"

#include <benchmark/benchmark.h>

#include <QString>

namespace quorbel {
namespace {

constexpr int kTurns = 10'000;

const ApplicationState& state() {
    static const ApplicationState value = longUsedState(kTurns);
    return value;
}

const std::string& text() {
    static const std::string value = ApplicationStateJson::encodeText(state());
    return value;
}

void setBytes(benchmark::State& run) {
    run.SetBytesProcessed(static_cast<std::int64_t>(run.iterations()) *
                          static_cast<std::int64_t>(text().size()));
    run.counters["file_bytes"] = static_cast<double>(text().size());
}

// The state and its text are built once, before any timing starts.
// As the store reads the file: straight from its bytes, exchanges keeping their text.
void BM_ReadStateFile(benchmark::State& run) {
    const QByteArray bytes = QByteArray::fromStdString(text());
    for (auto _ : run) {
        ApplicationState read = ApplicationStateJson::read(bytes);
        benchmark::DoNotOptimize(read);
    }
    setBytes(run);
}

// The same bytes read and then every exchange's content asked for, as if every conversation were
// opened.
void BM_ReadStateFileAndEveryTurn(benchmark::State& run) {
    const QByteArray bytes = QByteArray::fromStdString(text());
    for (auto _ : run) {
        ApplicationState read = ApplicationStateJson::read(bytes);
        for (const auto& [tutorId, turns] : read.conversations()) {
            for (const ConversationTurn& turn : turns) {
                benchmark::DoNotOptimize(turn.tutorReply());
            }
        }
    }
    setBytes(run);
}

// Through the tree of the parsed document.
void BM_ReadStateFileThroughTree(benchmark::State& run) {
    const std::string& bytes = text();
    for (auto _ : run) {
        ApplicationState read = ApplicationStateJson::decode(parseJson(bytes));
        benchmark::DoNotOptimize(read);
    }
    setBytes(run);
}

void BM_WriteStateFile(benchmark::State& run) {
    const ApplicationState& source = state();
    for (auto _ : run) {
        std::string written = ApplicationStateJson::encodeText(source);
        benchmark::DoNotOptimize(written);
    }
    setBytes(run);
}

// Writing through the JSON tree instead of directly.
void BM_WriteStateFileThroughTree(benchmark::State& run) {
    const ApplicationState& source = state();
    for (auto _ : run) {
        std::string written = writeJson(test::applicationStateTree(source)) + "\n";
        benchmark::DoNotOptimize(written);
    }
    setBytes(run);
}

// The baseline: nlohmann's own parse and dump of the same bytes, with the ordered JSON type the
// product uses.
void BM_PlainParse(benchmark::State& run) {
    const std::string& bytes = text();
    for (auto _ : run) {
        Json parsed = Json::parse(bytes);
        benchmark::DoNotOptimize(parsed);
    }
    setBytes(run);
}

void BM_PlainDump(benchmark::State& run) {
    const Json parsed = Json::parse(text());
    for (auto _ : run) {
        std::string dumped = parsed.dump();
        benchmark::DoNotOptimize(dumped);
    }
    setBytes(run);
}

BENCHMARK(BM_ReadStateFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadStateFileAndEveryTurn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadStateFileThroughTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteStateFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteStateFileThroughTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainDump)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorbel

BENCHMARK_MAIN();
