#pragma once

#include "product/implementations/worker_language_model_api.h"
#include "product/interfaces/transcript_paragraph_splitter.h"
#include "product/interfaces/transcript_repair_processor.h"
#include "product/language_model/paragraph_split_request_builder.h"
#include "product/language_model/transcript_repair_prompt.h"

#include <memory>

namespace quorbel {

// Transcript repair on the worker: one completion per attempt under the standard retry policy,
// the reply filtered so that only misheard words change. Every model failure ends in the raw
// transcript with the failure's code.
class WorkerTranscriptRepairProcessor final : public TranscriptRepairProcessor,
                                              public std::enable_shared_from_this<WorkerTranscriptRepairProcessor> {
public:
    WorkerTranscriptRepairProcessor(std::shared_ptr<WorkerLanguageModelApi> worker,
                                    std::shared_ptr<const TranscriptRepairRequestBuilder> requestBuilder);

    Future<TranscriptRepairResult> repair(TranscriptRepairRequest request) override;

private:
    Future<TranscriptRepairResult> repairInScope(TranscriptRepairRequest request);
    Future<TranscriptRepairResult> attempt(QString raw, std::optional<QString> previousTutorContext);

    std::shared_ptr<WorkerLanguageModelApi> worker_;
    std::shared_ptr<const TranscriptRepairRequestBuilder> requestBuilder_;
};

// The paragraph split on the worker: one attempt with a 5-second time-out, because it is optional
// formatting that the learner waits for. Every failure leaves the text as it was.
class WorkerTranscriptParagraphSplitter final
    : public TranscriptParagraphSplitter,
      public std::enable_shared_from_this<WorkerTranscriptParagraphSplitter> {
public:
    WorkerTranscriptParagraphSplitter(std::shared_ptr<WorkerLanguageModelApi> worker,
                                      std::shared_ptr<const ParagraphSplitRequestBuilder> requestBuilder);

    Future<ParagraphSplitResult> split(QString text) override;

private:
    Future<ParagraphSplitResult> splitInScope(QString text);
    Future<ParagraphSplitResult> attempt(QString text);

    std::shared_ptr<WorkerLanguageModelApi> worker_;
    std::shared_ptr<const ParagraphSplitRequestBuilder> requestBuilder_;
};

}  // namespace quorbel
