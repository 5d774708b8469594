#pragma once

#include "product/l10n/locale_id.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

namespace quorbel {

class TutorPromptTexts;

// A phrase translated word for word from the learner's language, and what English says instead.
struct CalquePair {
    QString calque;
    QString natural;

    bool operator==(const CalquePair&) const = default;
};

// A learner sentence with two errors, the errorScan entries the model should list for it, and the
// corrected fragment it should return.
struct CorrectionScanExample {
    QString sentence;
    QStringList entries;
    QString correctedFragment;

    bool operator==(const CorrectionScanExample&) const = default;
};

// What the persona prompt says in and about one learner language so that the model writes its
// corrections for that learner: how the learner is described, the explanation templates in the
// learner's language, and examples built from that language's typical mistakes.
//
// One record per learner-language tag, in assets/learner_languages/<tag>/correction_explanations.json:
//
//   {
//     "adult": "an English-speaking adult",
//     "calques": [{"calque": "made a party", "natural": "had a party"}, ... three pairs],
//     "cities": ["<job city>", "<home city>"],
//     "examples": ["<explanation of pair 1>", ... four, in the learner's language],
//     "grammarTemplate": "Instead of '<A>', we say '<B>' because <reason>.",
//     "naturalExample": {"calque": "...", "natural": "..."},
//     "naturalTemplate": "'<A>' is understandable, but in English we usually say '<B>', <why>.",
//     "scanExample": {"sentence": "...", "entries": ["made a party | 1", ...], "corrected": "..."}
//   }
//
// The four examples explain, in order, the fixed English pairs of correctionExamplePairs(), each in
// the form of grammarTemplate. Every member is required and no other is allowed; texts are
// trimmed and never blank; both templates hold '<A>' and '<B>' once each; a scan entry is the
// learner's words, " | " and a kind (1, 2, 3, 4 or minor). No text may hold a "{word}" in braces:
// the persona template would take it for one of its own placeholders.
struct CorrectionExplanationRecord {
    QString adult;
    std::vector<CalquePair> calques;
    QStringList cities;
    QStringList examples;
    QString grammarTemplate;
    CalquePair naturalExample;
    QString naturalTemplate;
    CorrectionScanExample scanExample;

    // Throws FormatError, naming the member's JSON path, for a record that breaks the form above.
    static CorrectionExplanationRecord parse(const QByteArray& utf8);
};

// The asset that holds the record of a learner-language tag ("pt_PT").
QString correctionExplanationsAssetKey(const QString& tag);

// An English learner fragment with a mistake, and the corrected words.
struct CorrectionExamplePair {
    QString learnerWords;
    QString correctedWords;
};

// The four fixed pairs that every record's examples explain, in order.
const std::vector<CorrectionExamplePair>& correctionExamplePairs();

// One learner language's correction texts, as the persona template and the repair instruction of
// a tutor reply use them.
class CorrectionExplanationTexts {
public:
    CorrectionExplanationTexts(std::shared_ptr<const CorrectionExplanationRecord> record, QString englishName,
                               QString calqueSourceLanguage);

    // The texts of a learner language, from the loaded tutor prompt texts: the record of its tag
    // (LearnerLanguageNames::tagOf), its English name, and the language calques come from ("their
    // first language" for English learners, else the English name). StateError "No correction
    // explanation texts for <tag>" when the tag has no record; the texts' own StateError when they
    // are not loaded; LearnerLanguageNames' StateError for a language without an English name.
    static CorrectionExplanationTexts of(const LocaleId& learnerLanguage);
    static CorrectionExplanationTexts of(const LocaleId& learnerLanguage, const TutorPromptTexts& texts);

    // `templateText` with {learner_adult}, {learner_language}, {calque_source_language},
    // {grammar_form}, {natural_form}, {explanation_examples}, {calque_examples}, {scan_example},
    // {calque_natural}, {decide_city_job} and {decide_city_home} replaced, in this order, every
    // occurrence each.
    QString fill(QString templateText) const;

    // grammarTemplate with '<A>' and '<B>' turned into descriptions of what to copy there.
    QString grammarForm() const;
    // naturalTemplate with '<A>' and '<B>' turned into descriptions of what to copy there.
    QString naturalForm() const;
    // The four fixed pairs with their explanations: "learner" -> "corrected" -> "explanation"; ...
    QString examplesLine() const;
    // The calques: "calque" instead of "natural", ...
    QString calqueExamples() const;
    // The scan example: "sentence" -> ["entry", ...] -> "fragment".
    QString scanExample() const;
    // The natural example: 'calque' instead of 'natural'.
    QString calqueNatural() const;
    // ("my manager told me", the first explanation example). StateError "No element" when the
    // record has no examples.
    std::pair<QString, QString> repairExample() const;

    const CorrectionExplanationRecord& record() const { return *record_; }
    const QString& englishName() const { return englishName_; }
    const QString& calqueSourceLanguage() const { return calqueSourceLanguage_; }

private:
    std::shared_ptr<const CorrectionExplanationRecord> record_;
    QString englishName_;
    QString calqueSourceLanguage_;
};

}  // namespace quorbel
