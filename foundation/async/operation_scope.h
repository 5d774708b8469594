#pragma once

#include "foundation/async/unique_function.h"

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace quorbel {

// Operation-scoped values: a small immutable key → value map that travels with asynchronous work.
// Microtasks, timers, future continuations and coroutines capture the scope current when they are
// created and restore it whenever they run, so concurrent operations never see each other's values.
class OperationScope {
public:
    using Values = std::map<std::string, std::any>;

    OperationScope() = default;

    // The scope of the code running now.
    static OperationScope current();

    // A copy of this scope with `key` set to `value` (an inner value hides an outer one).
    OperationScope with(const std::string& key, std::any value) const;

    // The value under `key`, or nullptr.
    const std::any* find(const std::string& key) const;

    template <class T>
    std::optional<T> get(const std::string& key) const {
        const std::any* found = find(key);
        if (found == nullptr) {
            return std::nullopt;
        }
        if (const T* typed = std::any_cast<T>(found)) {
            return *typed;
        }
        return std::nullopt;
    }

    bool isEmpty() const { return !values_ || values_->empty(); }
    bool sameAs(const OperationScope& other) const { return values_ == other.values_; }

private:
    friend class ScopeRestorer;
    explicit OperationScope(std::shared_ptr<const Values> values) : values_(std::move(values)) {}
    std::shared_ptr<const Values> values_;
};

// Makes `scope` current for its own lifetime, restoring the previous scope afterwards.
class ScopeRestorer {
public:
    explicit ScopeRestorer(const OperationScope& scope);
    ~ScopeRestorer();
    ScopeRestorer(const ScopeRestorer&) = delete;
    ScopeRestorer& operator=(const ScopeRestorer&) = delete;

private:
    std::shared_ptr<const OperationScope::Values> previous_;
};

// Runs `body` synchronously with `scope` current; asynchronous work that body starts keeps it.
template <class Body>
decltype(auto) runInScope(const OperationScope& scope, Body&& body) {
    ScopeRestorer restorer(scope);
    return std::forward<Body>(body)();
}

// Runs `body` in a new scope that adds `key` = `value` to the current one.
template <class Body>
decltype(auto) runWithScope(const std::string& key, std::any value, Body&& body) {
    return runInScope(OperationScope::current().with(key, std::move(value)), std::forward<Body>(body));
}

// The value under `key` in the current scope.
template <class T>
std::optional<T> currentScopeValue(const std::string& key) {
    return OperationScope::current().get<T>(key);
}

}  // namespace quorbel
