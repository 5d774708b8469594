// The checker of the learner-language correction records: every file under
// assets/learner_languages/<tag>/correction_explanations.json, beyond what the parser refuses. It
// runs over whatever records the folder holds, so a new language is checked as soon as its file
// exists; the last test shows that each rule catches the fault it exists for.
#include "foundation/errors/errors.h"
#include "foundation/json/json.h"
#include "product/assets/asset_locator.h"
#include "product/l10n/learner_language_names.h"
#include "product/l10n/learner_language_service.h"
#include "product/language_model/tutor_prompt/correction_explanation_texts.h"
#include "tests/product/models/qstring_printer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <functional>
#include <optional>

namespace quorbel {
namespace {

const QString englishTag = QStringLiteral("en");

// Finds the folder through the English record, which therefore has to exist, and steps up from its
// `en` directory. The result still ends in `..`, which is resolved when the path is used. A
// missing record throws, because a folder that was not found would list no languages and let the
// sweep pass.
QString languagesFolder() {
    const auto english = AssetLocator::standard().locate(correctionExplanationsAssetKey(englishTag));
    if (!english) {
        throw StateError(QStringLiteral("The English correction record is not among the assets."));
    }
    return QFileInfo(*english).dir().absoluteFilePath(QStringLiteral(".."));
}

// Compares whole tags and does not shorten them, so "de_AT" is not found through "de" and gives an
// empty value.
std::optional<LocaleId> supportedLocaleOf(const QString& tag) {
    for (const LocaleId& locale : LearnerLanguageService::supportedLocales()) {
        if (LearnerLanguageNames::tagOf(locale) == tag) {
            return locale;
        }
    }
    return std::nullopt;
}

// How the persona template describes the learner: the language as the learner would name it,
// so one "Chinese", "Portuguese" and "Norwegian" for the names that tell variants apart.
QString expectedAdult(const QString& tag, const LocaleId& locale) {
    // Polish is the exception to the "-speaking adult" wording, so it returns before the language
    // name and the article are worked out.
    if (tag == QLatin1String("pl")) {
        return QStringLiteral("a Polish adult");
    }
    // Tags missing from this map use the name from LearnerLanguageNames. The entries give the
    // plain name where variants exist: the adult for pt_PT is "a Portuguese-speaking adult",
    // without the word "European".
    const QHash<QString, QString> spoken{{QStringLiteral("zh"), QStringLiteral("Chinese")},
                                         {QStringLiteral("zh_Hant"), QStringLiteral("Chinese")},
                                         {QStringLiteral("pt"), QStringLiteral("Portuguese")},
                                         {QStringLiteral("pt_PT"), QStringLiteral("Portuguese")},
                                         {QStringLiteral("nb"), QStringLiteral("Norwegian")}};
    const QString language = spoken.value(tag, LearnerLanguageNames::englishName(locale));
    // "a Ukrainian": the article follows the sound, and no learner language begins with a
    // vowel letter read as a consonant except U.
    const bool vowel = QStringLiteral("AEIO").contains(language.front());
    return (vowel ? QStringLiteral("an ") : QStringLiteral("a ")) + language + QStringLiteral("-speaking adult");
}

// A template as a pattern: its own words literally, the two quoted slots as captures, and the
// reason slot as any text.
QRegularExpression templatePattern(const QString& templateText, const QString& reasonSlot) {
    // The template is escaped first, so its full stops and quotes match themselves. The slots are
    // then searched for in escaped form, because their angle brackets now carry backslashes.
    // Escaping after the replacements would turn the capture groups into plain text.
    QString pattern = QRegularExpression::escape(templateText);
    pattern.replace(QRegularExpression::escape(QStringLiteral("<A>")), QStringLiteral("(.+?)"));
    pattern.replace(QRegularExpression::escape(QStringLiteral("<B>")), QStringLiteral("(.+?)"));
    pattern.replace(QRegularExpression::escape(reasonSlot), QStringLiteral(".+"));
    // The anchors make the pattern cover the whole example. The template "Instead of '<A>', we say
    // '<B>' because <reason>." matched against "Instead of 'that times', we say 'those times'
    // because 'times' is plural." captures "that times" as group 1 and "those times" as group 2,
    // since groups are numbered from the left.
    return QRegularExpression(QStringLiteral("^") + pattern + QStringLiteral("$"));
}

// Every fault of one record file, beyond those the parser refuses; empty when it is sound.
QStringList recordIssues(const QString& tag, const QByteArray& bytes, const CorrectionExplanationRecord& english) {
    const QString where = tag + QStringLiteral(": ");
    const std::optional<LocaleId> locale = supportedLocaleOf(tag);
    if (!locale) {
        return {where + QStringLiteral("not the tag of a learner language")};
    }
    CorrectionExplanationRecord record;
    try {
        record = CorrectionExplanationRecord::parse(bytes);
    } catch (const FormatError& error) {
        // The checks below read parsed fields, so a refused record reports this one issue alone.
        return {where + error.message()};
    }

    // From here on issues are collected instead of returned at once, so one run shows the several
    // faults a record may have.
    QStringList issues;
    const QString adult = expectedAdult(tag, *locale);
    if (record.adult != adult) {
        issues << where + QStringLiteral("\"adult\" must be \"") + adult + QStringLiteral("\"");
    }
    if (record.grammarTemplate.count(QStringLiteral("<reason>")) != 1) {
        issues << where + QStringLiteral("\"grammarTemplate\" must hold <reason> once");
    }
    if (record.naturalTemplate.count(QStringLiteral("<why>")) != 1) {
        issues << where + QStringLiteral("\"naturalTemplate\" must hold <why> once");
    }
    // The sweep passes the English record through this function too. Compared with itself, it
    // would fail each of these checks.
    if (tag != englishTag) {
        // The texts the learner reads are in the learner's language, never the English ones.
        if (record.grammarTemplate == english.grammarTemplate || record.naturalTemplate == english.naturalTemplate) {
            issues << where + QStringLiteral("the templates are the English ones");
        }
        for (const QString& example : record.examples) {
            if (english.examples.contains(example)) {
                issues << where + QStringLiteral("an example is an English one: ") + example;
            }
        }
    }

    // Each example explains its fixed pair in the grammar template's own form, quoting a part of
    // the learner's words and a part of the corrected words.
    const QRegularExpression grammarForm = templatePattern(record.grammarTemplate, QStringLiteral("<reason>"));
    // Examples and pairs belong together by position: example 1 explains pairs[0]. The loop runs
    // over the examples, so there must be at least as many pairs; the parser accepts only records
    // with four examples.
    const auto& pairs = correctionExamplePairs();
    for (qsizetype index = 0; index < record.examples.size(); ++index) {
        const QString at = where + QStringLiteral("example ") + QString::number(index + 1) + QStringLiteral(": ");
        const auto match = grammarForm.match(record.examples[index]);
        const CorrectionExamplePair& pair = pairs[static_cast<std::size_t>(index)];
        // The match is tested first, because without one the captures are empty and any string
        // contains the empty string. For the first pair, "my manager he say me that" and "my
        // manager told me", the quotes 'he say me' and 'told me' pass, as each is a substring of
        // its side.
        if (!match.hasMatch()) {
            issues << at + QStringLiteral("not in the form of \"grammarTemplate\"");
        } else if (!pair.learnerWords.contains(match.captured(1)) || !pair.correctedWords.contains(match.captured(2))) {
            issues << at + QStringLiteral("must quote words of \"") + pair.learnerWords + QStringLiteral("\" and of \"") +
                          pair.correctedWords + QStringLiteral("\"");
        }
    }

    QStringList calques;
    for (const CalquePair& calque : record.calques) {
        if (calque.calque == calque.natural) {
            issues << where + QStringLiteral("a calque is its own natural phrase: ") + calque.calque;
        }
        calques << calque.calque;
    }
    // removeDuplicates returns how many entries it dropped, so three calques with the third equal
    // to the first give 1. Only the calque sides are compared; two entries may share a natural
    // phrase.
    if (calques.removeDuplicates() > 0) {
        issues << where + QStringLiteral("the calques must differ");
    }
    if (record.naturalExample.calque == record.naturalExample.natural) {
        issues << where + QStringLiteral("the natural example is its own natural phrase");
    }
    if (record.cities[0] == record.cities[1]) {
        issues << where + QStringLiteral("the job city and the home city must differ");
    }
    return issues;
}

CorrectionExplanationRecord englishRecord() {
    return CorrectionExplanationRecord::parse(AssetLocator::standard().read(correctionExplanationsAssetKey(englishTag)));
}

// Throws for a tag without a record, so a test that names such a tag fails at once instead of
// going on with empty bytes.
QByteArray recordBytes(const QString& tag) {
    QFile file(QDir(languagesFolder()).filePath(tag + QStringLiteral("/correction_explanations.json")));
    if (!file.open(QIODevice::ReadOnly)) {
        throw StateError(QStringLiteral("No correction record for ") + tag);
    }
    return file.readAll();
}

// ---------------------------------------------------------------------------------------------

TEST(CorrectionExplanationRecordsDataTest, EveryRecordPasses) {
    const CorrectionExplanationRecord english = englishRecord();
    const QDir languages(languagesFolder());
    QStringList issues;
    for (const QString& tag : languages.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        // A language folder without a record is passed over, so a language can have other files
        // before its record is written.
        if (QFile::exists(languages.filePath(tag + QStringLiteral("/correction_explanations.json")))) {
            issues << recordIssues(tag, recordBytes(tag), english);
        }
    }
    // Comparing the joined text with an empty string makes a failure print the issues themselves.
    EXPECT_EQ(issues.join(QLatin1Char('\n')), QString());
}

// recordIssues compares a record with the English one alone and wants the same adult for pt and
// pt_PT, so a Brazilian template copied into pt_PT would pass the sweep.
TEST(CorrectionExplanationRecordsDataTest, EuropeanPortugueseHasItsOwnNaturalTemplate) {
    const auto brazilian = CorrectionExplanationRecord::parse(recordBytes(QStringLiteral("pt")));
    const auto european = CorrectionExplanationRecord::parse(recordBytes(QStringLiteral("pt_PT")));
    EXPECT_NE(brazilian.naturalTemplate, european.naturalTemplate);
}

TEST(CorrectionExplanationRecordsDataTest, EachRuleCatchesItsFault) {
    const CorrectionExplanationRecord english = englishRecord();
    // Takes a bundled record, applies one edit and writes it back to bytes, so the fault goes
    // through the parser as a file's content would.
    const auto edited = [](const char* tag, const std::function<void(Json&)>& edit) {
        Json record = parseJson(recordBytes(QString::fromLatin1(tag)));
        edit(record);
        return writeJsonBytes(record);
    };
    // The issue text need only occur somewhere in the joined issues, as one edit may break several
    // rules. The "sv" row copies example 4 over example 1: the text keeps the template's form but
    // quotes another pair, so it gets past the form check and reaches the quoting rule.
    const struct {
        const char* name;
        const char* tag;
        QByteArray bytes;
        const char* issue;
    } cases[] = {
        {"a tag outside the learner languages", "de_AT", recordBytes(QStringLiteral("de")),
         "de_AT: not the tag of a learner language"},
        {"a record the parser refuses", "pl", edited("pl", [](Json& r) { r.erase("cities"); }), "pl: $.cities is missing"},
        {"the Polish adult described like the others", "pl",
         edited("pl", [](Json& r) { r["adult"] = "a Polish-speaking adult"; }), "\"adult\" must be \"a Polish adult\""},
        {"the Norwegian adult named by the written standard", "nb",
         edited("nb", [](Json& r) { r["adult"] = "a Norwegian Bokmål-speaking adult"; }),
         "\"adult\" must be \"a Norwegian-speaking adult\""},
        {"a wrong article", "it", edited("it", [](Json& r) { r["adult"] = "a Italian-speaking adult"; }),
         "\"adult\" must be \"an Italian-speaking adult\""},
        {"a grammar template without its reason", "de",
         edited("de", [](Json& r) { r["grammarTemplate"] = "Statt „<A>“ sagt man „<B>“."; }),
         "\"grammarTemplate\" must hold <reason> once"},
        {"the English templates in another record", "fr",
         edited("fr", [](Json& r) { r["naturalTemplate"] = "'<A>' is understandable, but in English we usually say '<B>', <why>."; }),
         "the templates are the English ones"},
        {"an English example in another record", "es",
         edited("es", [](Json& r) {
             // Must equal the third example of the English record to the letter, since the rule
             // looks for the exact string. If that example is reworded, this text has to follow.
             r["examples"][2] = "Instead of 'informations', we say 'information' because it is an uncountable noun.";
         }),
         "es: an example is an English one"},
        {"an example that leaves the template", "nl",
         edited("nl", [](Json& r) { r["examples"][1] = "‘that times’ is fout, want ‘times’ is meervoud."; }),
         "example 2: not in the form of \"grammarTemplate\""},
        {"an example for another pair", "sv",
         edited("sv", [](Json& r) { r["examples"][0] = r["examples"][3]; }),
         "example 1: must quote words of \"my manager he say me that\""},
        {"the same calque twice", "da",
         edited("da", [](Json& r) { r["calques"][2] = r["calques"][0]; }), "the calques must differ"},
        {"one city twice", "pt_PT",
         edited("pt_PT", [](Json& r) { r["cities"][1] = r["cities"][0]; }), "the job city and the home city must differ"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const QString issues = recordIssues(QString::fromLatin1(entry.tag), entry.bytes, english).join(QLatin1Char('\n'));
        EXPECT_TRUE(issues.contains(QString::fromUtf8(entry.issue))) << issues.toStdString();
    }
}

}  // namespace
}  // namespace quorbel
