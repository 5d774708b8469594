#pragma once

#include "foundation/json/json.h"
#include "product/language_model/transcript_repair.h"

#include <QString>

#include <optional>
#include <vector>

namespace quorbel {

enum class ParagraphSplitStatus {
    applied,
    unchanged,
    failed,
};

// "applied", "unchanged" or "failed".
QString paragraphSplitStatusName(ParagraphSplitStatus status);

struct ParagraphSplitResult {
    // The formatted text, or the input unchanged.
    QString text;
    ParagraphSplitStatus status = ParagraphSplitStatus::unchanged;
    // "empty_paragraph_starts" or "no_matching_paragraph_start" with `unchanged`; the failure's
    // code or "unexpected_paragraph_split_failure" with `failed`; none with `applied`.
    std::optional<QString> reasonCode;
    std::optional<TranscriptRepairProviderTrace> providerTrace;
    // Blank-line separators in `text`.
    int paragraphBreaks = 0;
    // Full stops the program inserted.
    int sentenceEndsInserted = 0;
};

// The model's answer: where sentences and paragraphs start, each entry as the model gave it.
struct ParagraphSplitAnswer {
    std::vector<Json> sentenceStarts;
    std::vector<Json> paragraphStarts;
};

struct ParagraphFormatted {
    QString text;
    int sentenceEndsInserted = 0;
    int paragraphBreaks = 0;
};

struct SentenceStartsApplied {
    QString text;
    int sentenceEndsInserted = 0;
};

// The program's half of the paragraph split: the model only names where sentences and paragraphs
// start (by their first three words); these functions insert the full stops, the capitals and the
// blank lines, so the learner's words are never changed. A word is a run of characters that are
// not white space.
class ParagraphSplit {
public:
    // The answer when the whole content is one JSON object whose "paragraphStarts" is a list and
    // whose "sentenceStarts" is a list, null or missing (both of the latter read as empty);
    // otherwise none. Text after the object makes the answer unusable.
    static std::optional<ParagraphSplitAnswer> parseAnswer(const QString& content);

    // applySentenceStarts, then apply; the paragraph breaks are the blank-line separators of the
    // result.
    static ParagraphFormatted format(const QString& text, const std::vector<Json>& sentenceStarts,
                                     const std::vector<Json>& paragraphStarts);

    // Marks each named sentence start (found in text order, never at the first word; an entry
    // that is out of order, absent or shorter than two words is passed over): a full stop after
    // the word before unless that word already ends a sentence or ends in a comma, semicolon,
    // colon or dash, and a capital letter on the word unless it follows such a soft mark.
    static SentenceStartsApplied applySentenceStarts(const QString& text, const std::vector<Json>& sentenceStarts);

    // Puts a blank line at each sentence boundary (an end mark, optional closing quotes or
    // brackets, white space, then a capital A-Z or a digit, optionally after an opening quote or
    // bracket) whose following sentence begins with the first three words of an entry.
    static QString apply(const QString& text, const std::vector<Json>& paragraphStarts);

    // The number of words: the paragraph split is offered from 40 on.
    static int wordCount(const QString& text);
};

}  // namespace quorbel
