/*
 * Keeps the current value map in a thread-local shared pointer that scopes copy and restorers
 * swap, so switching scope never copies a map.
 */
#include "foundation/async/operation_scope.h"

namespace quorbel {
namespace {
// The product runs on one event loop; host threads never touch operation scopes.
thread_local std::shared_ptr<const OperationScope::Values> currentValues;
}  // namespace

OperationScope OperationScope::current() {
    return OperationScope(currentValues);
}

OperationScope OperationScope::with(const std::string& key, std::any value) const {
    // Copies the whole map, because other scopes may still share the old one.
    auto values = values_ ? std::make_shared<Values>(*values_) : std::make_shared<Values>();
    (*values)[key] = std::move(value);
    return OperationScope(std::move(values));
}

// The returned pointer is valid only while something still holds this map.
const std::any* OperationScope::find(const std::string& key) const {
    if (!values_) {
        return nullptr;
    }
    auto it = values_->find(key);
    return it == values_->end() ? nullptr : &it->second;
}

// Restorers must end in reverse order of creation, or a stale map becomes current.
ScopeRestorer::ScopeRestorer(const OperationScope& scope) : previous_(std::move(currentValues)) {
    currentValues = scope.values_;
}

ScopeRestorer::~ScopeRestorer() {
    currentValues = std::move(previous_);
}

}  // namespace quorbel
