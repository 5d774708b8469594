/*
 * Runs a dialect detection with its own usage collector and passes a successful result on to the
 * store. The detection starts inside the usage scope, errors are turned into a failed result, and
 * a continuation then joins that result with the collected total. Saving is a separate step that
 * the caller takes with the same request.
 */
#include "product/services/conversation/dialect_detection_run.h"

#include "product/language_model/model_usage_collector.h"
#include "product/state/application_state_store.h"

namespace quorbel {

namespace {

// As a coroutine with by-value parameters it owns the detector and request until the end, and it
// also catches an error thrown before detect() returns its future.
Future<DialectDetectionResult> detectSafely(std::shared_ptr<DialectDetector> detector,
                                            DialectDetectionRequest request) {
    try {
        co_return co_await detector->detect(std::move(request));
    } catch (...) {
        co_return DialectDetectionResult(DialectDetectionFailed::of(std::current_exception(), 1));
    }
}

Future<MeasuredDialectDetection> withUsage(Future<DialectDetectionResult> detection,
                                           std::shared_ptr<ModelUsageCollector> collector) {
    // A continuation, not a coroutine returning the aggregate: g++ 12 at -O2 takes the variant moved
    // into a coroutine's returned temporary for an uninitialised one (-Wmaybe-uninitialized).
    return detection.then([collector = std::move(collector)](DialectDetectionResult result) {
        // The total is read only once the detection has finished, so completions made along the
        // way are included.
        return MeasuredDialectDetection{std::move(result), collector->total()};
    });
}

}  // namespace

Future<MeasuredDialectDetection> measuredDialectDetection(std::shared_ptr<DialectDetector> detector,
                                                          DialectDetectionRequest request) {
    auto collector = std::make_shared<ModelUsageCollector>();
    // The collector is passed as a copy of the pointer here because it is needed again below,
    // where the last use may move it.
    Future<DialectDetectionResult> detection = ModelUsageScope::run(
        collector, [&detector, &request]() { return detectSafely(std::move(detector), std::move(request)); });
    return withUsage(std::move(detection), std::move(collector));
}

Future<int> saveDetectedDialectCards(ApplicationStateStore& store, QString turnId, const DialectDetectionRequest& request,
                                 const DialectDetectionSucceeded& detection, QString tutorId) {
    return store.saveDialectDetection(std::move(turnId), request.learnerTexts(), detection.pairs(), std::move(tutorId));
}

}  // namespace quorbel
