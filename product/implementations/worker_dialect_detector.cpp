/*
 * Asks the worker's language model for dialect pairs and turns the outcome of the run into a
 * result value. detect() hands the client's boundary a callback; each call of it runs attempt(),
 * which builds the messages, awaits one completion and passes it to readReply(). resultOf() then
 * maps the boundary's final state to a success or a failure.
 */
#include "product/implementations/worker_dialect_detector.h"

#include "foundation/errors/errors.h"
#include "product/language_model/dialect_detector_request_builder.h"

namespace quorbel {

namespace {

const QString kOperation = QStringLiteral("dialect_detection");
const QString kInvalidReply = QStringLiteral("invalid_dialect_detection");

}  // namespace

WorkerDialectDetector::WorkerDialectDetector(std::shared_ptr<WorkerLanguageModelApi> api,
                                             std::shared_ptr<DialectDetectorPrompts> prompts)
    : api_(std::move(api)), prompts_(std::move(prompts)) {
    // The members are checked, since the parameters have been moved from by now.
    if (!api_) {
        throw ArgumentError(QStringLiteral("api"), QStringLiteral("must not be null"));
    }
    if (!prompts_) {
        throw ArgumentError(QStringLiteral("prompts"), QStringLiteral("must not be null"));
    }
}

Future<DialectDetectionResult> WorkerDialectDetector::detect(DialectDetectionRequest request) {
    // Built outside any coroutine on purpose: a lambda that copies a coroutine's parameter inside
    // a co_await expression has its captures destroyed twice (see scripts/check_co_await_operands.py).
    auto self = shared_from_this();
    // The callback may run more than once, so the request is held once, read-only, and attempt()
    // gets a fresh copy each time.
    auto shared = std::make_shared<const DialectDetectionRequest>(std::move(request));
    return WorkerLanguageModelApi::attributed<DialectDetectionResult>([self, shared]() {
        return resultOf(self->api_->runBoundary<DialectDetectionSucceeded>(
            kOperation, [self, shared](const LlmAttemptContext&) { return self->attempt(*shared); }));
    });
}

Future<DialectDetectionResult> WorkerDialectDetector::resultOf(Future<LlmOperationState<DialectDetectionSucceeded>> run) {
    LlmOperationState<DialectDetectionSucceeded> state = co_await run;
    if (auto* success = std::get_if<LlmSuccess<DialectDetectionSucceeded>>(&state)) {
        co_return DialectDetectionResult(std::move(success->value));
    }
    if (const auto* failed = std::get_if<LlmFailed>(&state)) {
        co_return DialectDetectionResult(DialectDetectionFailed::of(failed->error, failed->reference.attemptRecords));
    }
    // Reached only when the state holds neither a success nor a failure, so an unfinished run
    // never passes as a result.
    throw StateError(QStringLiteral("in progress"));
}

Future<DialectDetectionSucceeded> WorkerDialectDetector::attempt(DialectDetectionRequest request) {
    // Keeps the detector, and with it api_ and prompts_, alive across the await.
    auto self = shared_from_this();
    std::vector<ChatMessage> messages =
        DialectDetectorRequestBuilder::messages(request, api_->learnerLanguage(), *prompts_);
    const WorkerLanguageModelApi::RawCompletion completion = co_await api_->completeRaw(std::move(messages), kOperation);
    co_return readReply(completion);
}

DialectDetectionSucceeded WorkerDialectDetector::readReply(const WorkerLanguageModelApi::RawCompletion& completion) {
    const Json reply = WorkerLanguageModelApi::decodeCompletionObject(completion, kInvalidReply);
    const auto pairs = reply.find("pairs");
    // The end check comes first, since an end iterator must not be dereferenced. An empty list
    // passes and gives a success with no pairs.
    if (pairs == reply.end() || !pairs->is_array()) {
        throw WorkerLanguageModelApi::unreadable(kInvalidReply, completion);
    }
    return DialectDetectionSucceeded(std::vector<Json>(pairs->begin(), pairs->end()));
}

}  // namespace quorbel
