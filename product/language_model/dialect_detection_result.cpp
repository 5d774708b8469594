#include "product/language_model/dialect_detection_result.h"

namespace quorbel {

DialectDetectionSucceeded::DialectDetectionSucceeded(std::vector<Json> pairs) : pairs_(std::move(pairs)) {}

DialectDetectionFailed::DialectDetectionFailed(LanguageModelException error, int attempts)
    : error_(std::move(error)), attempts_(attempts) {}

}  // namespace quorbel
