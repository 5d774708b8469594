#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>

namespace quorbel {

using Json = nlohmann::ordered_json;

// The amount of language-model use of one or more calls: prompt tokens served from the
// provider's cache and outside it, completion tokens, the cost in US dollars, and how many calls
// could not be priced. Usages add up field by field.
class ModelUsage {
public:
    // The zero usage.
    constexpr ModelUsage() = default;
    constexpr ModelUsage(std::int64_t cacheHitTokens, std::int64_t cacheMissTokens,
                         std::int64_t completionTokens, double costUsd, std::int64_t unpricedCalls)
        : cacheHitTokens_(cacheHitTokens),
          cacheMissTokens_(cacheMissTokens),
          completionTokens_(completionTokens),
          costUsd_(costUsd),
          unpricedCalls_(unpricedCalls) {}

    // Every counter 0 and a cost of 0.0.
    static constexpr ModelUsage zero() { return ModelUsage(); }

    std::int64_t cacheHitTokens() const { return cacheHitTokens_; }
    std::int64_t cacheMissTokens() const { return cacheMissTokens_; }
    std::int64_t completionTokens() const { return completionTokens_; }
    double costUsd() const { return costUsd_; }
    std::int64_t unpricedCalls() const { return unpricedCalls_; }

    // Prompt tokens in and out of the cache together.
    std::int64_t inputTokens() const { return addCounts(cacheHitTokens_, cacheMissTokens_); }

    // a + b, held at the ends of the 64-bit range instead of overflowing: counts come from the
    // worker and the state file and may be as large as a count can be.
    static std::int64_t addCounts(std::int64_t a, std::int64_t b) {
        std::int64_t sum = 0;
        if (__builtin_add_overflow(a, b, &sum)) {
            return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
        }
        return sum;
    }

    // True when all three token counters and the unpriced calls are 0 and the cost equals 0.0.
    // A cost that is not a number makes the usage non-empty.
    bool isEmpty() const;

    // Field by field; the costs are added as doubles.
    ModelUsage operator+(const ModelUsage& other) const;

    // All five fields equal (the costs compared as doubles).
    bool operator==(const ModelUsage& other) const = default;

    std::size_t hash() const;

    // {"cacheHitTokens", "cacheMissTokens", "completionTokens", "costUsd", "unpricedCalls"} in this
    // order; the cost is always a real number.
    Json toJson() const;

    // Lenient, never fails: anything but an object gives the zero usage; a counter is taken when it
    // is an integer of 0 or more and is 0 otherwise; the cost is taken when it is any number of 0 or
    // more and is 0.0 otherwise.
    static ModelUsage fromJson(const Json& value);

private:
    std::int64_t cacheHitTokens_ = 0;
    std::int64_t cacheMissTokens_ = 0;
    std::int64_t completionTokens_ = 0;
    double costUsd_ = 0.0;
    std::int64_t unpricedCalls_ = 0;
};

}  // namespace quorbel

template <>
struct std::hash<quorbel::ModelUsage> {
    std::size_t operator()(const quorbel::ModelUsage& usage) const noexcept { return usage.hash(); }
};
