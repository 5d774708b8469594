/*
 * Turns the JSON record of one learner language into checked texts, then writes those texts into a
 * persona template. CorrectionExplanationRecord::parse throws a FormatError with the JSON path at
 * the first problem, so the formatting methods do not check a parsed record's shape again.
 * CorrectionExplanationTexts::of finds a record by language tag in the tutor prompt texts, and
 * fill replaces placeholders with strings built from it. The fixed English pairs join both halves:
 * parse requires one explanation per pair, and examplesLine matches them by position.
 */
#include "product/language_model/tutor_prompt/correction_explanation_texts.h"

#include "foundation/errors/errors.h"
#include "foundation/json/json.h"
#include "foundation/text/pattern.h"
#include "foundation/text/text.h"
#include "product/l10n/learner_language_names.h"
#include "product/language_model/tutor_prompt/tutor_prompt_texts.h"

#include <array>

namespace quorbel {

namespace {

const QString quote = QStringLiteral("\"");

// A "{word}" in braces: what the persona template's placeholders look like.
const Pattern& bracedWordPattern() {
    // Compiled once, on first use. Only letters, digits and underscores count as a word, so "{}"
    // and "{two words}" are not matches.
    static const Pattern pattern(QStringLiteral("\\{[A-Za-z0-9_]+\\}"));
    return pattern;
}

// "<learner's words> | <kind>".
const Pattern& scanEntryPattern() {
    // Capture 1 is the learner's words without outer white space, capture 2 the kind. The greedy
    // middle splits at the last separator: "made a party | 1" gives "made a party", and "a | 1 |
    // 2" gives "a | 1" with kind 2.
    static const Pattern pattern(QStringLiteral("^(\\S(?:.*\\S)?) \\| (1|2|3|4|minor)$"));
    return pattern;
}

[[noreturn]] void fail(const JsonPath& path, const QString& problem) {
    // The path is the subject of the sentence, so callers pass a predicate such as "is missing".
    throw FormatError(path.text() + QLatin1Char(' ') + problem);
}

// Returns a reference into the parsed tree, valid only while that tree lives; parse keeps its root
// until the record is complete.
const Json& member(const Json& object, const char* name, const JsonPath& path) {
    const auto found = object.find(name);
    if (found == object.end()) {
        fail(path.key(name), QStringLiteral("is missing"));
    }
    return *found;
}

// Rejects a wrong type and unknown members only. A missing member is found later, when member()
// looks it up, so a misspelled key is reported as unknown before its correct name is reported as
// missing.
void requireObjectWithMembers(const Json& value, const JsonPath& path, std::initializer_list<const char*> names) {
    if (!value.is_object()) {
        fail(path, QStringLiteral("must be an object"));
    }
    for (const auto& [name, ignored] : value.items()) {
        bool known = false;
        for (const char* allowed : names) {
            known = known || name == allowed;
        }
        if (!known) {
            fail(path.key(name), QStringLiteral("is not a member of a correction explanation record"));
        }
    }
}

QString readText(const Json& value, const JsonPath& path) {
    if (!value.is_string()) {
        fail(path, QStringLiteral("must be a string"));
    }
    const QString text = jsonString(value, path);
    // Tested before the trim comparison, so that a text of spaces alone is reported as blank and
    // not as badly trimmed.
    if (isBlank(text)) {
        fail(path, QStringLiteral("must not be blank"));
    }
    if (trim(text) != text) {
        fail(path, QStringLiteral("must not begin or end with white space"));
    }
    if (bracedWordPattern().matches(text)) {
        fail(path, QStringLiteral("must not hold a word in braces"));
    }
    return text;
}

QStringList readTexts(const Json& value, const JsonPath& path, int count) {
    // The type is tested first because size() also answers for other JSON values: it is 1 for a
    // string and the member count for an object.
    if (!value.is_array() || static_cast<int>(value.size()) != count) {
        fail(path, QStringLiteral("must be a list of %1 strings").arg(count));
    }
    QStringList texts;
    for (std::size_t i = 0; i < value.size(); ++i) {
        texts.append(readText(value[i], path.index(i)));
    }
    return texts;
}

CalquePair readCalque(const Json& value, const JsonPath& path) {
    requireObjectWithMembers(value, path, {"calque", "natural"});
    // Braced initialisation evaluates left to right, so a fault in "calque" is reported before one
    // in "natural".
    return CalquePair{readText(member(value, "calque", path), path.key("calque")),
                      readText(member(value, "natural", path), path.key("natural"))};
}

QString readTemplate(const Json& value, const JsonPath& path) {
    QString text = readText(value, path);
    for (const QString& slot : {QStringLiteral("<A>"), QStringLiteral("<B>")}) {
        // Zero occurrences would lose a slot, and two would both be filled, since the later
        // replace changes every occurrence. The count is case-sensitive, so "<a>" does not count.
        if (text.count(slot) != 1) {
            fail(path, QStringLiteral("must hold ") + slot + QStringLiteral(" exactly once"));
        }
    }
    return text;
}

CorrectionScanExample readScanExample(const Json& value, const JsonPath& path) {
    requireObjectWithMembers(value, path, {"sentence", "entries", "corrected"});
    CorrectionScanExample example;
    example.sentence = readText(member(value, "sentence", path), path.key("sentence"));
    const JsonPath entriesPath = path.key("entries");
    example.entries = readTexts(member(value, "entries", path), entriesPath, 2);
    for (int i = 0; i < example.entries.size(); ++i) {
        const auto match = scanEntryPattern().regularExpression().match(example.entries[i]);
        if (!match.hasMatch()) {
            fail(entriesPath.index(i), QStringLiteral("must be the learner's words, \" | \" and 1, 2, 3, 4 or minor"));
        }
        // A case-sensitive substring test: for the sentence "We made a party", the entry "made a
        // party | 1" passes and "Made a party | 1" fails.
        if (!example.sentence.contains(match.captured(1))) {
            fail(entriesPath.index(i), QStringLiteral("must quote words of the sentence"));
        }
    }
    example.correctedFragment = readText(member(value, "corrected", path), path.key("corrected"));
    return example;
}

}  // namespace

CorrectionExplanationRecord CorrectionExplanationRecord::parse(const QByteArray& utf8) {
    const Json root = parseJson(utf8);
    const JsonPath path;
    requireObjectWithMembers(root, path,
                             {"adult", "calques", "cities", "examples", "grammarTemplate", "naturalExample",
                              "naturalTemplate", "scanExample"});
    CorrectionExplanationRecord record;
    record.adult = readText(member(root, "adult", path), path.key("adult"));
    const Json& calques = member(root, "calques", path);
    if (!calques.is_array() || calques.size() != 3) {
        fail(path.key("calques"), QStringLiteral("must be a list of 3 calques"));
    }
    for (std::size_t i = 0; i < calques.size(); ++i) {
        record.calques.push_back(readCalque(calques[i], path.key("calques").index(i)));
    }
    record.cities = readTexts(member(root, "cities", path), path.key("cities"), 2);
    // The required count follows the fixed pairs, so adding a fifth pair makes every record with
    // four explanations fail here.
    record.examples = readTexts(member(root, "examples", path), path.key("examples"),
                                static_cast<int>(correctionExamplePairs().size()));
    record.grammarTemplate = readTemplate(member(root, "grammarTemplate", path), path.key("grammarTemplate"));
    record.naturalExample = readCalque(member(root, "naturalExample", path), path.key("naturalExample"));
    record.naturalTemplate = readTemplate(member(root, "naturalTemplate", path), path.key("naturalTemplate"));
    record.scanExample = readScanExample(member(root, "scanExample", path), path.key("scanExample"));
    return record;
}

QString correctionExplanationsAssetKey(const QString& tag) {
    return QStringLiteral("assets/learner_languages/") + tag + QStringLiteral("/correction_explanations.json");
}

const std::vector<CorrectionExamplePair>& correctionExamplePairs() {
    // The order is part of the data format. Parsing checks only the number of explanations, so
    // reordering these pairs would silently attach explanations to the wrong mistakes.
    static const std::vector<CorrectionExamplePair> pairs{
        {QStringLiteral("my manager he say me that"), QStringLiteral("my manager told me")},
        {QStringLiteral("in that times people didn't travel"), QStringLiteral("in those times")},
        {QStringLiteral("I need more informations about"), QStringLiteral("more information about")},
        {QStringLiteral("we discussed about the budget"), QStringLiteral("we discussed the budget")},
    };
    return pairs;
}

// The record is shared, not copied, and must not be null: the methods dereference it without a
// test. The of() functions check this before they construct.
CorrectionExplanationTexts::CorrectionExplanationTexts(std::shared_ptr<const CorrectionExplanationRecord> record,
                                                       QString englishName, QString calqueSourceLanguage)
    : record_(std::move(record)),
      englishName_(std::move(englishName)),
      calqueSourceLanguage_(std::move(calqueSourceLanguage)) {}

CorrectionExplanationTexts CorrectionExplanationTexts::of(const LocaleId& learnerLanguage) {
    return of(learnerLanguage, tutorPromptTexts());
}

CorrectionExplanationTexts CorrectionExplanationTexts::of(const LocaleId& learnerLanguage,
                                                          const TutorPromptTexts& texts) {
    const QString tag = LearnerLanguageNames::tagOf(learnerLanguage);
    auto record = texts.correctionRecord(tag);
    if (!record) {
        throw StateError(QStringLiteral("No correction explanation texts for ") + tag);
    }
    QString englishName = LearnerLanguageNames::englishName(learnerLanguage);
    // Must be worked out before the next statement moves englishName away.
    QString calqueSource = tag == QLatin1String("en") ? QStringLiteral("their first language") : englishName;
    return CorrectionExplanationTexts(std::move(record), std::move(englishName), std::move(calqueSource));
}

QString CorrectionExplanationTexts::fill(QString templateText) const {
    const QString& adult = record_->adult;
    // All values are built on each call, even those the template does not use. value() gives an
    // empty string for a missing city, which can only matter for a record that did not come from
    // parse.
    const std::array<std::pair<QString, QString>, 11> replacements{{
        {QStringLiteral("{learner_adult}"), adult},
        {QStringLiteral("{learner_language}"), englishName_},
        {QStringLiteral("{calque_source_language}"), calqueSourceLanguage_},
        {QStringLiteral("{grammar_form}"), grammarForm()},
        {QStringLiteral("{natural_form}"), naturalForm()},
        {QStringLiteral("{explanation_examples}"), examplesLine()},
        {QStringLiteral("{calque_examples}"), calqueExamples()},
        {QStringLiteral("{scan_example}"), scanExample()},
        {QStringLiteral("{calque_natural}"), calqueNatural()},
        {QStringLiteral("{decide_city_job}"), record_->cities.value(0)},
        {QStringLiteral("{decide_city_home}"), record_->cities.value(1)},
    }};
    // Each pass also searches the text inserted by earlier ones. If adult held "{scan_example}",
    // the eighth pass would expand it, which is why readText refuses braced words. Placeholders
    // outside the table stay as they are.
    for (const auto& [placeholder, value] : replacements) {
        templateText.replace(placeholder, value);
    }
    return templateText;
}

QString CorrectionExplanationTexts::grammarForm() const {
    // Works on a copy, so the shared record keeps its slots. The text put in for <A> contains no
    // "<B>", so the second replace cannot alter it. Other angle-bracket parts, such as "<reason>",
    // remain for the model to fill.
    return QString(record_->grammarTemplate)
        .replace(QStringLiteral("<A>"), QStringLiteral("<the learner's exact words, copied from the message>"))
        .replace(QStringLiteral("<B>"), QStringLiteral("<the corrected words, copied from correctionEnglishForm>"));
}

QString CorrectionExplanationTexts::naturalForm() const {
    return QString(record_->naturalTemplate)
        .replace(QStringLiteral("<A>"), QStringLiteral("<the learner's exact words>"))
        .replace(QStringLiteral("<B>"), QStringLiteral("<the corrected words>"));
}

QString CorrectionExplanationTexts::examplesLine() const {
    QStringList entries;
    const auto& pairs = correctionExamplePairs();
    // Stops at the shorter list, so a record with fewer explanations than pairs gives a shorter
    // line instead of an index out of range.
    for (std::size_t i = 0; i < pairs.size() && i < static_cast<std::size_t>(record_->examples.size()); ++i) {
        entries.append(quote + pairs[i].learnerWords + quote + QStringLiteral(" -> ") + quote +
                       pairs[i].correctedWords + quote + QStringLiteral(" -> ") + quote +
                       record_->examples[static_cast<qsizetype>(i)] + quote);
    }
    return entries.join(QStringLiteral("; "));
}

QString CorrectionExplanationTexts::calqueExamples() const {
    QStringList entries;
    for (const CalquePair& pair : record_->calques) {
        entries.append(quote + pair.calque + quote + QStringLiteral(" instead of ") + quote + pair.natural + quote);
    }
    return entries.join(QStringLiteral(", "));
}

QString CorrectionExplanationTexts::scanExample() const {
    const CorrectionScanExample& example = record_->scanExample;
    QStringList entries;
    for (const QString& entry : example.entries) {
        entries.append(quote + entry + quote);
    }
    // Entries keep their kind, as in ["made a party | 1", "..."]. The closing full stop is part of
    // the value, so a template needs none after {scan_example}.
    return quote + example.sentence + quote + QStringLiteral(" -> [") + entries.join(QStringLiteral(", ")) +
           QStringLiteral("] -> ") + quote + example.correctedFragment + quote + QLatin1Char('.');
}

QString CorrectionExplanationTexts::calqueNatural() const {
    return QLatin1Char('\'') + record_->naturalExample.calque + QStringLiteral("' instead of '") +
           record_->naturalExample.natural + QLatin1Char('\'');
}

std::pair<QString, QString> CorrectionExplanationTexts::repairExample() const {
    // front() on an empty list is undefined behaviour. A parsed record has one explanation per
    // pair, so this guards records built another way.
    if (record_->examples.isEmpty()) {
        throw StateError(QStringLiteral("No element"));
    }
    // Both sides take the first position, so the explanation belongs to "my manager told me".
    return {correctionExamplePairs().front().correctedWords, record_->examples.front()};
}

}  // namespace quorbel
