#pragma once

#include "foundation/async/future.h"
#include "foundation/async/operation_scope.h"
#include "product/models/model_usage.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace quorbel {

// Collects the usage of every completion made on behalf of one learner turn, translation or
// transcript step. The caller that makes it owns it and reads it when its scope has ended.
class ModelUsageCollector {
public:
    ModelUsageCollector() = default;

    const ModelUsage& total() const { return total_; }
    // The last request measurement: input tokens (cache hits and misses) and the characters of
    // the request's messages; both 0 until one was stored.
    std::int64_t inputTokens() const { return inputTokens_; }
    std::int64_t inputCharacters() const { return inputCharacters_; }

    // Adds a usage to the total; an absent usage changes nothing.
    void add(const std::optional<ModelUsage>& usage);
    // Stores a request measurement, replacing an earlier one, when both values are above 0.
    void addRequestMeasurement(std::int64_t inputCharacters, std::int64_t inputTokens);

private:
    ModelUsage total_;
    std::int64_t inputTokens_ = 0;
    std::int64_t inputCharacters_ = 0;
};

// Carries a usage collector with asynchronous work, so that every completion the work makes,
// directly or after waits, adds its usage to the collector. The innermost scope wins.
class ModelUsageScope {
public:
    static inline const std::string key = "modelUsageCollector";

    // Runs `body` (which returns a Future) with `collector` as the current collector.
    template <class Body>
    static auto run(std::shared_ptr<ModelUsageCollector> collector, Body&& body) {
        return runWithScope(key, std::move(collector), std::forward<Body>(body));
    }

    // The collector of the current scope, or null.
    static std::shared_ptr<ModelUsageCollector> current();
};

// Prices in US dollars per million tokens, for the priced model ids.
inline constexpr double kCacheHitInputPricePerMillion = 0.0045;
inline constexpr double kCacheMissInputPricePerMillion = 0.225;
inline constexpr double kCompletionPricePerMillion = 0.9;

// True for the model ids whose cost is known: "deepseek-flash" and "deepseek-v4-flash".
bool isPricedModel(const QString& model);

// The usage of one completion from the provider's "usage" object and the model id: absent when
// `usage` is not an object. Counts that are missing, null, negative, not numbers or not finite
// count 0; reals are truncated. Without both cache keys the prompt tokens count as cache misses.
std::optional<ModelUsage> modelUsageFromProvider(const Json& usage, const QString& model);

}  // namespace quorbel
