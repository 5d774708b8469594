// The persona system prompt: reading and checking every prompt text once at start-up, and filling
// one tutor's template for a learner, which every tutor-reply attempt and every history-window
// measurement does.
#include "product/assets/asset_locator.h"
#include "product/language_model/tutor_prompt/tutor_free_prompt.h"
#include "product/language_model/tutor_prompt/tutor_prompt_texts.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace quorbel {
namespace {

void loadPromptTexts(benchmark::State& state) {
    const AssetLocator assets = AssetLocator::standard();
    for (auto _ : state) {
        benchmark::DoNotOptimize(TutorPromptTexts::load(assets));
    }
}
BENCHMARK(loadPromptTexts)->Unit(benchmark::kMillisecond);

void fillSystemPrompt(benchmark::State& state) {
    installTutorPromptTextsForTesting(
        std::make_shared<const TutorPromptTexts>(TutorPromptTexts::load(AssetLocator::standard())));
    const LocaleId english(QStringLiteral("en"));
    const QString activity = QStringLiteral("I was sketching the wings of a pigeon on the windowsill.");
    for (auto _ : state) {
        benchmark::DoNotOptimize(TutorFreePrompt::systemPrompt(activity, true, english, QStringLiteral("Marta"),
                                                               EnglishLevel::intermediate,
                                                               QStringLiteral("percival-dunmore")));
    }
    installTutorPromptTextsForTesting(nullptr);
}
BENCHMARK(fillSystemPrompt)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorbel

BENCHMARK_MAIN();
