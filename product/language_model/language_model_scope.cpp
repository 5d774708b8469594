/*
 * Looks the id up in the scope on every call and caches nothing.
 */
#include "product/language_model/language_model_scope.h"

#include "foundation/async/operation_scope.h"

namespace quorbel {

QString activeLanguageModelId() {
    return currentScopeValue<QString>(kWorkerLanguageModelIdKey).value_or(defaultLanguageModelId());
}

}  // namespace quorbel
