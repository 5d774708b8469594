#pragma once

#include "foundation/json/json.h"
#include "product/language_model/sequence_matcher.h"

#include <QString>

#include <vector>

namespace quorbel {

// One edit of the repair model that the filter took back.
//   R1  a word replaced by another form of itself (walk → walked, study → studies);
//   R2  function words added or dropped (the, is, to, ...);
//   R3  one function word replaced by a different-sounding one (has → have);
//   R3b a run of function words replaced by a run of another length (at → in the).
class TranscriptRepairReversion {
public:
    TranscriptRepairReversion(QString rule, QString original, QString model)
        : rule_(std::move(rule)), original_(std::move(original)), model_(std::move(model)) {}

    const QString& rule() const { return rule_; }
    // What was put back; empty when a model insertion was removed.
    const QString& original() const { return original_; }
    // What the model had written there; empty when a dropped raw text was put back.
    const QString& model() const { return model_; }

    // {"rule", "original", "model"}.
    Json toJson() const;

    bool operator==(const TranscriptRepairReversion&) const = default;

private:
    QString rule_;
    QString original_;
    QString model_;
};

struct TranscriptRepairFilterResult {
    QString text;
    // In the order they were found, step by step of the alignment.
    std::vector<TranscriptRepairReversion> reversions;
};

// Keeps the learner's grammar in a repaired transcript: the model's text is aligned word by word
// with the recognizer's raw text and every edit that changes grammar rather than a misheard word
// is reverted. Only real word replacements survive. Words are runs of Unicode letters, digits and
// apostrophes (a right single quotation mark counts as an apostrophe), compared in lower case
// (root-locale case mapping); offsets are UTF-16.
class TranscriptRepairFilter {
public:
    // `raw` and `model` are taken as given (the caller trims them).
    static TranscriptRepairFilterResult apply(const QString& raw, const QString& model);
};

}  // namespace quorbel
