#pragma once

#include <QString>

#include <string>

namespace quorbel {

// The operation-scope key under which a language-model operation carries its model id, so that
// every completion the operation makes, also after waits, names the same model.
inline const std::string kWorkerLanguageModelIdKey = "workerLanguageModelId";

// The model id of the product.
inline QString defaultLanguageModelId() {
    return QStringLiteral("deepseek-flash");
}

// The model id of the current operation scope, or the product's model id outside any operation.
QString activeLanguageModelId();

}  // namespace quorbel
