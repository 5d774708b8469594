#pragma once

#include "product/implementations/worker_language_model_api.h"
#include "product/language_model/dialect_detector.h"
#include "product/language_model/dialect_detector_prompts.h"

#include <memory>

namespace quorbel {

// Dialect detection on the worker: one "dialect_detection" completion per attempt, under the
// client's boundary with the standard policy (three attempts, two seconds apart) and the client's
// attempt recorder, in the client's model scope.
class WorkerDialectDetector final : public DialectDetector,
                                    public std::enable_shared_from_this<WorkerDialectDetector> {
public:
    WorkerDialectDetector(std::shared_ptr<WorkerLanguageModelApi> api, std::shared_ptr<DialectDetectorPrompts> prompts);

    // Completes with DialectDetectionFailed for every failure of the run: the last attempt's
    // LanguageModelException, or "unexpected_dialect_detection_failure" for any other error (an
    // unset learner language, a language without a prompt entry, a broken asset), which itself goes
    // to the error journal (DialectDetectionFailed::of).
    Future<DialectDetectionResult> detect(DialectDetectionRequest request) override;

    // The reply's "pairs" list, copied unchecked. "invalid_dialect_detection" (with the
    // completion's fields) when the content holds no JSON object or its "pairs" is no list.
    static DialectDetectionSucceeded readReply(const WorkerLanguageModelApi::RawCompletion& completion);

private:
    static Future<DialectDetectionResult> resultOf(Future<LlmOperationState<DialectDetectionSucceeded>> run);
    Future<DialectDetectionSucceeded> attempt(DialectDetectionRequest request);

    std::shared_ptr<WorkerLanguageModelApi> api_;
    std::shared_ptr<DialectDetectorPrompts> prompts_;
};

}  // namespace quorbel
