/*
 * Tests how a provider's JSON usage becomes a priced ModelUsage, and how a ModelUsageCollector
 * adds such usages up. The last test runs several coroutines at once and checks that each reports
 * to the collector of the scope it was started in. Expected ModelUsage values list cache hits,
 * cache misses, completion tokens, cost in dollars and unpriced calls, in that order.
 */
#include "product/language_model/model_usage_collector.h"

#include "foundation/async/async_helpers.h"
#include "foundation/json/json.h"
#include "tests/support/async_test_support.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

// Returns an empty usage when none was read. Some cases expect exactly that value, so the check
// above the return is what makes a missing usage fail the test.
ModelUsage usageOf(const char* json, const char* model = "deepseek-flash") {
    const auto usage = modelUsageFromProvider(parseJson(std::string_view(json)), QString::fromLatin1(model));
    EXPECT_TRUE(usage.has_value()) << json;
    return usage.value_or(ModelUsage());
}

TEST(ModelUsageFromProviderTest, ReadsTheProviderCountsAndPricesThem) {
    const ModelUsage usage = usageOf(R"({"prompt_tokens": 1000, "completion_tokens": 200})");
    EXPECT_EQ(usage.cacheHitTokens(), 0);
    EXPECT_EQ(usage.cacheMissTokens(), 1000);
    EXPECT_EQ(usage.completionTokens(), 200);
    // Without cache keys all 1000 prompt tokens count as misses: 1000 * 0.225 + 200 * 0.9 = 405,
    // divided by a million.
    EXPECT_DOUBLE_EQ(usage.costUsd(), 0.000405);
    EXPECT_EQ(usage.unpricedCalls(), 0);

    const ModelUsage cached = usageOf(
        R"({"prompt_cache_hit_tokens": 300, "prompt_cache_miss_tokens": 700, "prompt_tokens": 1000,
            "completion_tokens": 50})",
        "deepseek-v4-flash");
    EXPECT_EQ(cached, ModelUsage(300, 700, 50, (300 * 0.0045 + 700 * 0.225 + 50 * 0.9) / 1'000'000, 0));
}

// Negative numbers, strings, booleans and numbers too large for a signed 64-bit count are read as
// 0, and 12.7 is cut to 12. A null cache key counts as absent, so the prompt tokens are used after
// all, unlike with a hit count of 0. An empty object still gives a usage, with zeros.
TEST(ModelUsageFromProviderTest, CountsOnlyNonNegativeNumbers) {
    const struct {
        const char* json;
        ModelUsage expected;
    } cases[] = {
        // The hit key is present, so the prompt tokens are not read.
        {R"({"prompt_cache_hit_tokens": 0, "prompt_tokens": 500})", ModelUsage(0, 0, 0, 0.0, 0)},
        {R"({"prompt_cache_hit_tokens": null, "prompt_cache_miss_tokens": null, "prompt_tokens": 10})",
         ModelUsage(0, 10, 0, 10 * 0.225 / 1'000'000, 0)},
        {R"({"prompt_tokens": -4, "completion_tokens": "12"})", ModelUsage()},
        {R"({"prompt_tokens": 12.7, "completion_tokens": true})", ModelUsage(0, 12, 0, 12 * 0.225 / 1'000'000, 0)},
        {R"({"prompt_tokens": 18446744073709551615, "completion_tokens": 1e300})", ModelUsage()},
        {R"({})", ModelUsage()},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.json);
        EXPECT_EQ(usageOf(entry.json), entry.expected);
    }
}

// The tokens are kept, the cost stays 0 and the call is counted as unpriced, so a total shows that
// its cost is incomplete.
TEST(ModelUsageFromProviderTest, OtherModelsAreCountedUnpriced) {
    EXPECT_EQ(usageOf(R"({"prompt_tokens": 100, "completion_tokens": 20})", "another-model"),
              ModelUsage(0, 100, 20, 0.0, 1));
}

TEST(ModelUsageFromProviderTest, AUsageThatIsNoObjectIsAbsent) {
    EXPECT_FALSE(modelUsageFromProvider(parseJson(std::string_view("[1,2]")), QStringLiteral("deepseek-flash")));
    EXPECT_FALSE(modelUsageFromProvider(Json(), QStringLiteral("deepseek-flash")));
}

// An absent usage adds nothing. A measurement replaces the previous one only when both numbers are
// positive: 800 with 0 and 0 with 90 leave 500 and 120 untouched, so characters and tokens come
// from the same request.
TEST(ModelUsageCollectorTest, AddsUsagesAndKeepsTheLastPositiveMeasurement) {
    ModelUsageCollector collector;
    collector.add(ModelUsage(1, 2, 3, 0.5, 0));
    collector.add(std::nullopt);
    collector.add(ModelUsage(10, 20, 30, 0.25, 1));
    EXPECT_EQ(collector.total(), ModelUsage(11, 22, 33, 0.75, 1));

    collector.addRequestMeasurement(500, 120);
    collector.addRequestMeasurement(800, 0);
    collector.addRequestMeasurement(0, 90);
    EXPECT_EQ(collector.inputCharacters(), 500);
    EXPECT_EQ(collector.inputTokens(), 120);
    collector.addRequestMeasurement(900, 200);
    EXPECT_EQ(collector.inputCharacters(), 900);
    EXPECT_EQ(collector.inputTokens(), 200);
}

TEST(ModelUsageScopeTest, TheCollectorTravelsWithItsWorkOnly) {
    VirtualScheduler scheduler;
    auto first = std::make_shared<ModelUsageCollector>();
    auto second = std::make_shared<ModelUsageCollector>();
    // The lambda captures nothing and takes its arguments by value, so the suspended coroutine
    // does not depend on the lambda object. It looks up the current collector after each wait,
    // where a lost scope would show.
    const auto work = [](std::int64_t tokens, int waitMs) -> Future<void> {
        co_await delay(Milliseconds(waitMs));
        ModelUsageScope::current()->add(ModelUsage(0, tokens, 0, 0.0, 0));
        co_await delay(Milliseconds(waitMs));
        ModelUsageScope::current()->add(ModelUsage(0, tokens, 0, 0.0, 0));
    };
    auto a = ModelUsageScope::run(first, [&]() { return work(1, 30); });
    auto b = ModelUsageScope::run(second, [&]() {
        // The innermost scope wins.
        return ModelUsageScope::run(std::make_shared<ModelUsageCollector>(), [&]() { return work(100, 20); });
    });
    auto c = ModelUsageScope::run(second, [&]() { return work(7, 10); });
    // Three pieces of work are suspended here, yet the caller sees no collector: starting scoped
    // work must not leak its scope.
    EXPECT_EQ(ModelUsageScope::current(), nullptr);
    test::settle(scheduler, a);
    test::settle(scheduler, b);
    test::settle(scheduler, c);
    EXPECT_EQ(first->total().cacheMissTokens(), 2);
    // Two additions of 7 make 14. The 200 tokens of the nested work went to the inner collector
    // and not to this one.
    EXPECT_EQ(second->total().cacheMissTokens(), 14);
}

}  // namespace
}  // namespace quorbel
