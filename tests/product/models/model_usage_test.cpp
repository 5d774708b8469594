/*
 * Checks the token, cost and call counts kept for model use: adding them, testing them for
 * emptiness, and writing and reading them as JSON. Sums saturate at the largest count, and reading
 * never rejects a document but takes zero for each field it can't use.
 */
#include "product/models/model_usage.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

namespace quorbel {
namespace {

TEST(ModelUsageTest, AddsFieldByFieldAndZeroIsNeutral) {
    const ModelUsage a(10, 20, 30, 0.25, 1);
    const ModelUsage b(1, 2, 3, 0.5, 0);
    EXPECT_EQ(a + b, ModelUsage(11, 22, 33, 0.75, 1));
    EXPECT_EQ(a + ModelUsage::zero(), a);
    EXPECT_EQ(ModelUsage(10, 20, 30, 0.25, 1), a);
    EXPECT_NE(ModelUsage(10, 20, 30, 0.26, 1), a);
    // 0.0 and -0.0 compare equal, so their hashes must agree too, or equal usages could land in
    // different places in an unordered set.
    EXPECT_EQ(std::hash<ModelUsage>{}(ModelUsage(1, 2, 3, 0.0, 4)),
              std::hash<ModelUsage>{}(ModelUsage(1, 2, 3, -0.0, 4)));
    // Input tokens are cache hits plus cache misses, 10 + 20; the 30 completion tokens are not
    // part of it.
    EXPECT_EQ(a.inputTokens(), 30);
}

// Counts come from the worker and from the state file, so they may be as large as a count can be;
// adding to them stops at the largest count instead of overflowing into negative numbers.
TEST(ModelUsageTest, CountsStopAtTheLargestCountInsteadOfOverflowing) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const ModelUsage huge(max, max, max, 1.0, max);
    // Only the counts saturate; the cost is a double and adds up as usual, 1.0 + 0.5 = 1.5.
    EXPECT_EQ(huge + ModelUsage(1, 2, 3, 0.5, 4), ModelUsage(max, max, max, 1.5, max));
    EXPECT_EQ(huge.inputTokens(), max);
    // A sum that lands exactly on the largest count is still exact: (max - 1) + 1 = max.
    EXPECT_EQ(ModelUsage(max - 1, 1, 0, 0.0, 0).inputTokens(), max);
}

TEST(ModelUsageTest, EmptyOnlyWhenEveryFieldIsZero) {
    EXPECT_TRUE(ModelUsage::zero().isEmpty());
    EXPECT_TRUE(ModelUsage(0, 0, 0, -0.0, 0).isEmpty());
    EXPECT_FALSE(ModelUsage(0, 0, 0, 0.0, 1).isEmpty());
    EXPECT_FALSE(ModelUsage(0, 0, 1, 0.0, 0).isEmpty());
    EXPECT_FALSE(ModelUsage(0, 0, 0, 0.001, 0).isEmpty());
    // NaN is not equal to zero, so a usage with such a cost is not taken for an empty one.
    EXPECT_FALSE(ModelUsage(0, 0, 0, std::numeric_limits<double>::quiet_NaN(), 0).isEmpty());
}

TEST(ModelUsageTest, WritesKeysInOrderWithARealCost) {
    // A cost of zero must be written as 0.0, so that the JSON value stays a floating-point number
    // and doesn't turn into an integer.
    const Json json = ModelUsage(1, 2, 3, 0.0, 4).toJson();
    EXPECT_EQ(json.dump(),
              R"({"cacheHitTokens":1,"cacheMissTokens":2,"completionTokens":3,"costUsd":0.0,"unpricedCalls":4})");
    EXPECT_TRUE(json["costUsd"].is_number_float());
    EXPECT_EQ(ModelUsage::fromJson(json), ModelUsage(1, 2, 3, 0.0, 4));
}

TEST(ModelUsageTest, ReadsLeniently) {
    struct Case {
        const char* json;
        ModelUsage expected;
    };
    // Each field is judged alone, so a bad one doesn't spoil its neighbours. Counts must be JSON
    // integers: 2.0, 1e2 and "7" all give 0, as do negative numbers and 9223372036854775808, one
    // more than the largest count. The cost also accepts an integer, so 2 is read as 2.0, but not
    // a negative number or true.
    const Case cases[] = {
        {R"({"cacheHitTokens": -3, "costUsd": -0.5, "unpricedCalls": 2.0})", ModelUsage::zero()},
        {R"([1, 2])", ModelUsage::zero()},
        {R"(null)", ModelUsage::zero()},
        {R"("usage")", ModelUsage::zero()},
        {R"({"cacheHitTokens": 5, "cacheMissTokens": "7", "completionTokens": 9, "costUsd": 2})",
         ModelUsage(5, 0, 9, 2.0, 0)},
        {R"({"cacheMissTokens": 1e2, "costUsd": 0.125, "unpricedCalls": 3})",
         ModelUsage(0, 0, 0, 0.125, 3)},
        {R"({"cacheHitTokens": 9223372036854775807, "completionTokens": 9223372036854775808})",
         ModelUsage(9223372036854775807LL, 0, 0, 0.0, 0)},
        {R"({"costUsd": true, "unpricedCalls": null})", ModelUsage::zero()},
    };
    for (const Case& c : cases) {
        // Adds the JSON source to any failure message, which shows the case that broke.
        SCOPED_TRACE(c.json);
        EXPECT_EQ(ModelUsage::fromJson(Json::parse(c.json)), c.expected);
    }
}

}  // namespace
}  // namespace quorbel
