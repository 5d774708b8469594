/*
 * Runs two transcript operations through the worker, a repair and a split into paragraphs, and
 * turns a run that ended without a value into an ordinary result with the input text, a code and a
 * trace. Both take the same path: the public method enters the model scope, a second coroutine
 * hands an attempt to the retry boundary, and the attempt asks for one completion and checks its
 * answer. An attempt reports a bad answer by throwing; the state the boundary returns then decides
 * between the value and the fallback.
 */
#include "product/implementations/worker_transcript_operations.h"

#include "foundation/errors/require_non_null.h"
#include "foundation/text/text.h"

#include <utility>

namespace quorbel {

namespace {

// Each name serves three times: as the boundary's operation name, as the stage of the completion,
// and as the stage of a trace whose failure names none.
const QString kRepairOperation = QStringLiteral("transcript_repair");
const QString kSplitOperation = QStringLiteral("paragraph_split");

// The raw reply stays empty for an accepted completion; the overload for failures is the one that
// carries it.
TranscriptRepairProviderTrace traceOf(const WorkerLanguageModelApi::RawCompletion& completion) {
    return TranscriptRepairProviderTrace{completion.stage, completion.requestId, completion.httpStatus, std::nullopt};
}

// A failure without a stage is filed under the operation's name, so the trace has a stage either
// way. The other facts stay empty when the failure lacks them.
TranscriptRepairProviderTrace traceOf(const LanguageModelException& failure, const QString& operation) {
    return TranscriptRepairProviderTrace{failure.stage().value_or(operation), failure.requestId(),
                                         failure.httpStatus(), failure.rawProviderResponse()};
}

// What a run that ended without a value tells the caller: the failure's code and where it came
// from, or `unexpectedCode` for a failure outside the language-model layer. The boundary never
// ends in progress; meeting that state is a fault of its own and reads as unexpected.
template <class T>
std::pair<QString, TranscriptRepairProviderTrace> failureFacts(const LlmOperationState<T>& state,
                                                               const QString& operation, const char* unexpectedCode) {
    // Stays empty in two cases, a state other than LlmFailed and an error that is no
    // language-model failure. Both then fall through to `unexpectedCode`.
    std::optional<LanguageModelException> failure;
    if (const auto* failed = std::get_if<LlmFailed>(&state)) {
        failure = asLanguageModelException(failed->error);
    }
    if (failure) {
        return {failure->code(), traceOf(*failure, operation)};
    }
    return {QString::fromLatin1(unexpectedCode),
            TranscriptRepairProviderTrace{operation, std::nullopt, std::nullopt, std::nullopt}};
}

}  // namespace

// Both collaborators are checked at construction, because the coroutines below use them without a
// check of their own.
WorkerTranscriptRepairProcessor::WorkerTranscriptRepairProcessor(
    std::shared_ptr<WorkerLanguageModelApi> worker, std::shared_ptr<const TranscriptRepairRequestBuilder> requestBuilder)
    : worker_(requireNonNull(std::move(worker), "worker")),
      requestBuilder_(requireNonNull(std::move(requestBuilder), "requestBuilder")) {}

Future<TranscriptRepairResult> WorkerTranscriptRepairProcessor::repair(TranscriptRepairRequest request) {
    auto self = shared_from_this();
    // The lambda passes the request on by value: `attributed` may destroy the lambda as soon as it
    // returns, while the coroutine is still suspended and needs its own copy.
    return WorkerLanguageModelApi::attributed<TranscriptRepairResult>(
        [self, request = std::move(request)]() { return self->repairInScope(request); });
}

Future<TranscriptRepairResult> WorkerTranscriptRepairProcessor::repairInScope(TranscriptRepairRequest request) {
    auto self = shared_from_this();
    // A blank transcript leaves here with "invalid_input", ahead of the boundary, so it gets no
    // fallback result. The trimmed text is what the later steps share: the prompt, the word
    // comparison and the fallback's display text.
    const QString raw = WorkerLanguageModelApi::requireText(request.rawTranscript);
    const std::optional<QString> context = request.previousTutorContext;
    // The operation and the policy are named outside the co_await expression (see
    // scripts/check_co_await_operands.py; here `self` would be released once too often).
    LlmOperationBoundary::Operation<TranscriptRepairResult> operation =
        [self, raw, context](const LlmAttemptContext&) { return self->attempt(raw, context); };
    const LlmRetryPolicy policy = LlmRetryPolicy::standard();
    const LlmOperationState<TranscriptRepairResult> state =
        co_await worker_->runBoundary<TranscriptRepairResult>(kRepairOperation, std::move(operation), policy);
    if (const auto* success = std::get_if<LlmSuccess<TranscriptRepairResult>>(&state)) {
        co_return success->value;
    }

    // The caller gets a displayable result instead of an exception. The class and the status mark
    // it as unrepaired, and the code and trace say why.
    TranscriptRepairResult fallback;
    fallback.displayTranscript = raw;
    fallback.differenceClass = TranscriptRepairDifferenceClass::processingFailed;
    fallback.status = TranscriptRepairStatus::fallbackRaw;
    auto [code, trace] = failureFacts(state, kRepairOperation, "unexpected_transcript_repair_failure");
    fallback.errorCode = std::move(code);
    fallback.providerTrace = std::move(trace);
    co_return fallback;
}

Future<TranscriptRepairResult> WorkerTranscriptRepairProcessor::attempt(QString raw,
                                                                        std::optional<QString> previousTutorContext) {
    // Holds the processor alive across the co_await, since the caller may drop its own reference
    // meanwhile. The object must therefore be owned by a shared_ptr.
    auto self = shared_from_this();
    std::vector<ChatMessage> messages =
        requestBuilder_->messages(previousTutorContext, worker_->learnerLanguage(), raw);
    const WorkerLanguageModelApi::RawCompletion completion =
        co_await worker_->completeRaw(std::move(messages), kRepairOperation);

    const QString code = QStringLiteral("invalid_transcript_repair");
    const Json reply = WorkerLanguageModelApi::decodeCompletionObject(completion, code);
    const auto displayTranscript = reply.find("displayTranscript");
    // The answer must hold this one key and nothing else: {"displayTranscript":"Hi","note":"x"}
    // has size 2 and is rejected although its transcript is readable. The throw hands the rejected
    // completion to the boundary as a failed attempt.
    if (reply.size() != 1 || displayTranscript == reply.end() || !displayTranscript->is_string()) {
        throw WorkerLanguageModelApi::unreadable(code, completion);
    }
    // An answer of nothing but white space counts as malformed; accepted, it would replace the
    // learner's words with an empty text.
    const QString modelText = trim(jsonString(*displayTranscript));
    if (modelText.isEmpty()) {
        throw WorkerLanguageModelApi::unreadable(code, completion);
    }

    TranscriptRepairFilterResult filtered = TranscriptRepairFilter::apply(raw, modelText);
    TranscriptRepairResult result;
    result.displayTranscript = trim(filtered.text);
    if (!sameTranscriptWords(raw, result.displayTranscript)) {
        result.differenceClass = TranscriptRepairDifferenceClass::wordSequenceChanged;
    } else if (raw == result.displayTranscript) {
        result.differenceClass = TranscriptRepairDifferenceClass::none;
    } else {
        result.differenceClass = TranscriptRepairDifferenceClass::formattingOnly;
    }
    // "applied" means that an answer passed the checks; it is set also when the text came out
    // unchanged and the class is none.
    result.status = TranscriptRepairStatus::applied;
    result.providerTrace = traceOf(completion);
    result.reversions = std::move(filtered.reversions);
    co_return result;
}

WorkerTranscriptParagraphSplitter::WorkerTranscriptParagraphSplitter(
    std::shared_ptr<WorkerLanguageModelApi> worker, std::shared_ptr<const ParagraphSplitRequestBuilder> requestBuilder)
    : worker_(requireNonNull(std::move(worker), "worker")),
      requestBuilder_(requireNonNull(std::move(requestBuilder), "requestBuilder")) {}

// The text is not trimmed or tested for blankness here, unlike in repair: it goes to the request
// builder as given, and a failed run returns it exactly so.
Future<ParagraphSplitResult> WorkerTranscriptParagraphSplitter::split(QString text) {
    auto self = shared_from_this();
    return WorkerLanguageModelApi::attributed<ParagraphSplitResult>(
        [self, text = std::move(text)]() { return self->splitInScope(text); });
}

Future<ParagraphSplitResult> WorkerTranscriptParagraphSplitter::splitInScope(QString text) {
    auto self = shared_from_this();
    // Named outside the co_await expression, as in repairInScope.
    LlmOperationBoundary::Operation<ParagraphSplitResult> operation = [self, text](const LlmAttemptContext&) {
        return self->attempt(text);
    };
    const LlmRetryPolicy policy = LlmRetryPolicy::paragraphSplit();
    const LlmOperationState<ParagraphSplitResult> state =
        co_await worker_->runBoundary<ParagraphSplitResult>(kSplitOperation, std::move(operation), policy);
    if (const auto* success = std::get_if<LlmSuccess<ParagraphSplitResult>>(&state)) {
        co_return success->value;
    }

    ParagraphSplitResult failed;
    failed.text = text;
    failed.status = ParagraphSplitStatus::failed;
    auto [code, trace] = failureFacts(state, kSplitOperation, "unexpected_paragraph_split_failure");
    failed.reasonCode = std::move(code);
    failed.providerTrace = std::move(trace);
    co_return failed;
}

Future<ParagraphSplitResult> WorkerTranscriptParagraphSplitter::attempt(QString text) {
    auto self = shared_from_this();
    const WorkerLanguageModelApi::RawCompletion completion = co_await worker_->completeRaw(
        requestBuilder_->messages(text), kSplitOperation, WorkerLanguageModelApi::kParagraphSplitTimeout);
    // The answer is read as a list of sentence starts and one of paragraph starts. The text that
    // gets formatted is the caller's, not one the model wrote out.
    const std::optional<ParagraphSplitAnswer> answer = ParagraphSplit::parseAnswer(completion.content);
    if (!answer) {
        throw WorkerLanguageModelApi::unreadable(QStringLiteral("invalid_paragraph_split"), completion);
    }

    // Filled in as a complete "unchanged" result first, so the two early returns below need to add
    // just their reason.
    ParagraphSplitResult result;
    result.text = text;
    result.status = ParagraphSplitStatus::unchanged;
    result.providerTrace = traceOf(completion);
    // Two empty lists are a valid answer that no break is needed. It returns as a success, so the
    // boundary sees no failed attempt.
    if (answer->sentenceStarts.empty() && answer->paragraphStarts.empty()) {
        result.reasonCode = QStringLiteral("empty_paragraph_starts");
        co_return result;
    }
    ParagraphFormatted formatted = ParagraphSplit::format(text, answer->sentenceStarts, answer->paragraphStarts);
    // Starts were given but altered nothing. Comparing the whole text catches this whatever the
    // lists held, and the separate reason code tells it from an empty answer.
    if (formatted.text == text) {
        result.reasonCode = QStringLiteral("no_matching_paragraph_start");
        co_return result;
    }
    result.text = std::move(formatted.text);
    result.status = ParagraphSplitStatus::applied;
    result.paragraphBreaks = formatted.paragraphBreaks;
    result.sentenceEndsInserted = formatted.sentenceEndsInserted;
    co_return result;
}

}  // namespace quorbel
