/*
 * Turns the provider's usage object into token counts with a cost, and adds such usages up in a
 * collector that code finds through the current operation scope. Unusable counts become 0 instead
 * of raising an error, so odd usage data does not fail the completion it belongs to.
 */
#include "product/language_model/model_usage_collector.h"

#include "foundation/json/json.h"

#include <cmath>
#include <limits>

namespace quorbel {

void ModelUsageCollector::add(const std::optional<ModelUsage>& usage) {
    if (usage) {
        total_ = total_ + *usage;
    }
}

void ModelUsageCollector::addRequestMeasurement(std::int64_t inputCharacters, std::int64_t inputTokens) {
    // The pair is replaced, not summed, and only when both values are positive, so the two stored
    // numbers come from the same request.
    if (inputCharacters > 0 && inputTokens > 0) {
        inputCharacters_ = inputCharacters;
        inputTokens_ = inputTokens;
    }
}

std::shared_ptr<ModelUsageCollector> ModelUsageScope::current() {
    // Null outside a usage scope, so callers must check before adding.
    return currentScopeValue<std::shared_ptr<ModelUsageCollector>>(key).value_or(nullptr);
}

bool isPricedModel(const QString& model) {
    return model == QLatin1String("deepseek-flash") || model == QLatin1String("deepseek-v4-flash");
}

namespace {

// A token count: a number of 0 or more, truncated; anything else (and a count beyond the 64-bit
// range) is 0.
std::int64_t tokenCount(const Json& usage, const char* key) {
    const auto found = usage.find(key);
    if (found == usage.end()) {
        return 0;
    }
    const Json& value = *found;
    // Must come before the is_number_integer test, which is also true for unsigned values; a count
    // above the signed range would otherwise be converted to a wrong number.
    if (value.is_number_unsigned()) {
        const auto count = value.get<std::uint64_t>();
        return count <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? static_cast<std::int64_t>(count)
                   : 0;
    }
    if (value.is_number_integer()) {
        const auto count = value.get<std::int64_t>();
        return count >= 0 ? count : 0;
    }
    if (value.is_number_float()) {
        const double count = value.get<double>();
        // 2^63 is the first double beyond the signed range.
        if (!std::isfinite(count) || count < 0.0 || count >= 9223372036854775808.0) {
            return 0;
        }
        return static_cast<std::int64_t>(std::trunc(count));
    }
    return 0;
}

bool missingOrNull(const Json& usage, const char* key) {
    const auto found = usage.find(key);
    return found == usage.end() || found->is_null();
}

}  // namespace

std::optional<ModelUsage> modelUsageFromProvider(const Json& usage, const QString& model) {
    if (!usage.is_object()) {
        return std::nullopt;
    }
    std::int64_t cacheHit = tokenCount(usage, "prompt_cache_hit_tokens");
    std::int64_t cacheMiss = tokenCount(usage, "prompt_cache_miss_tokens");
    const std::int64_t completion = tokenCount(usage, "completion_tokens");
    // prompt_tokens stands in only when both cache counts are missing or null, and is then charged
    // wholly as cache misses. A reported 0 counts as present: hit 0 with no miss count leaves both
    // at 0.
    if (missingOrNull(usage, "prompt_cache_hit_tokens") && missingOrNull(usage, "prompt_cache_miss_tokens")) {
        cacheHit = 0;
        cacheMiss = tokenCount(usage, "prompt_tokens");
    }
    // Tokens of a model without a price are still counted; the cost is 0 and the last argument is
    // 1 instead of 0.
    if (!isPricedModel(model)) {
        return ModelUsage(cacheHit, cacheMiss, completion, 0.0, 1);
    }
    const double cost = (static_cast<double>(cacheHit) * kCacheHitInputPricePerMillion +
                         static_cast<double>(cacheMiss) * kCacheMissInputPricePerMillion +
                         static_cast<double>(completion) * kCompletionPricePerMillion) /
                        1'000'000.0;
    return ModelUsage(cacheHit, cacheMiss, completion, cost, 0);
}

}  // namespace quorbel
