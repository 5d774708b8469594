#pragma once

#include "foundation/async/future.h"
#include "product/language_model/paragraph_split.h"

#include <QString>

namespace quorbel {

// Splits a long dictated message into sentences and paragraphs without changing its words.
class TranscriptParagraphSplitter {
public:
    virtual ~TranscriptParagraphSplitter() = default;

    // Never fails for a model failure: the result then holds the text unchanged, status failed.
    virtual Future<ParagraphSplitResult> split(QString text) = 0;
};

}  // namespace quorbel
