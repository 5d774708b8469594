/*
 * Adds up, hashes and stores language-model usage. Counts are summed through addCounts(), which
 * stops at the ends of the 64-bit range, and costs as plain doubles. toJson() and fromJson() share
 * the same five keys, so a key renamed in one must be renamed in the other or its value reads back
 * as 0.
 */
#include "product/models/model_usage.h"

#include "product/models/json_reading.h"

#include <nlohmann/json.hpp>

namespace quorbel {

bool ModelUsage::isEmpty() const {
    return cacheHitTokens_ == 0 && cacheMissTokens_ == 0 && completionTokens_ == 0 &&
           costUsd_ == 0.0 && unpricedCalls_ == 0;
}

ModelUsage ModelUsage::operator+(const ModelUsage& other) const {
    // A count already at the 64-bit maximum stays there when 1 is added, rather than wrapping to a
    // negative number.
    return ModelUsage(addCounts(cacheHitTokens_, other.cacheHitTokens_),
                      addCounts(cacheMissTokens_, other.cacheMissTokens_),
                      addCounts(completionTokens_, other.completionTokens_), costUsd_ + other.costUsd_,
                      addCounts(unpricedCalls_, other.unpricedCalls_));
}

std::size_t ModelUsage::hash() const {
    std::size_t seed = 0;
    // Each step depends on the seed so far, so the same numbers in different fields usually give
    // different hashes.
    const auto mix = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    mix(std::hash<std::int64_t>{}(cacheHitTokens_));
    mix(std::hash<std::int64_t>{}(cacheMissTokens_));
    mix(std::hash<std::int64_t>{}(completionTokens_));
    // Equal doubles must hash alike: 0.0 and -0.0 compare equal.
    mix(costUsd_ == 0.0 ? 0 : std::hash<double>{}(costUsd_));
    mix(std::hash<std::int64_t>{}(unpricedCalls_));
    return seed;
}

Json ModelUsage::toJson() const {
    Json result = Json::object();
    result["cacheHitTokens"] = cacheHitTokens_;
    result["cacheMissTokens"] = cacheMissTokens_;
    result["completionTokens"] = completionTokens_;
    result["costUsd"] = costUsd_;
    result["unpricedCalls"] = unpricedCalls_;
    return result;
}

ModelUsage ModelUsage::fromJson(const Json& value) {
    if (!value.is_object()) {
        return zero();
    }
    const auto counter = [&value](const char* key) -> std::int64_t {
        const auto found = value.find(key);
        if (found == value.end()) {
            return 0;
        }
        // Each field falls back on its own: -5, 3.5 or "7" reads as 0 while the other fields keep
        // their values.
        const std::optional<std::int64_t> number = jsonreading::integerValue(*found);
        return number && *number >= 0 ? *number : 0;
    };
    double cost = 0.0;
    if (const auto found = value.find("costUsd"); found != value.end() && found->is_number()) {
        const double number = found->get<double>();
        // A NaN fails this comparison too and becomes 0.0.
        cost = number >= 0.0 ? number : 0.0;
    }
    return ModelUsage(counter("cacheHitTokens"), counter("cacheMissTokens"),
                      counter("completionTokens"), cost, counter("unpricedCalls"));
}

}  // namespace quorbel
