// The three records of every learner language together: the correction explanations of the tutor
// reply, the accent points of transcript repair and the entry of dialect detection. Each record's
// own checker judges its form; this one makes sure no learner language lacks one, and that the
// texts a learner reads in a language of its own script are written in that script.
#include "foundation/errors/errors.h"
#include "foundation/json/json.h"
#include "product/assets/asset_locator.h"
#include "product/l10n/learner_language_names.h"
#include "product/l10n/learner_language_service.h"
#include "product/language_model/dialect_detector_prompts.h"
#include "product/language_model/transcript_repair_prompt.h"
#include "product/language_model/tutor_prompt/correction_explanation_texts.h"
#include "tests/product/models/qstring_printer.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace quorbel {
namespace {

// The languages whose learners read a script other than the Latin one, and that script.
const QHash<QString, QList<QChar::Script>>& learnerScripts() {
    static const QHash<QString, QList<QChar::Script>> scripts{
        {QStringLiteral("ja"), {QChar::Script_Han, QChar::Script_Hiragana, QChar::Script_Katakana}},
        {QStringLiteral("zh"), {QChar::Script_Han}},
        {QStringLiteral("zh_Hant"), {QChar::Script_Han}},
        {QStringLiteral("ko"), {QChar::Script_Hangul, QChar::Script_Han}},
        {QStringLiteral("th"), {QChar::Script_Thai}},
        {QStringLiteral("hi"), {QChar::Script_Devanagari}},
        {QStringLiteral("ru"), {QChar::Script_Cyrillic}},
        {QStringLiteral("uk"), {QChar::Script_Cyrillic}},
        {QStringLiteral("el"), {QChar::Script_Greek}},
    };
    return scripts;
}

// What a text in the learner's language may quote in English: whatever stands between quotation
// marks of any of the kinds these languages use.
const QRegularExpression& quotedPart() {
    static const QRegularExpression pattern(QStringLiteral("«[^»]*»|„[^“”]*[“”]|“[^”]*”|‘[^’]*’|「[^」]*」|『[^』]*』"));
    return pattern;
}

// The problem of one text that must be in the script of `tag` once `english` (the parts that are
// English by design: quotations, placeholders, the two forms of a pair) is taken out; empty when
// it has none. Latin-only text, or a Latin word left in the learner's sentence, is a problem.
QString scriptProblem(const QString& tag, const QString& where, QString text, const QStringList& english) {
    text.remove(quotedPart());
    for (const QString& part : english) {
        text.remove(part);
    }
    const QList<QChar::Script>& scripts = learnerScripts()[tag];
    int ownLetters = 0;
    QString latin;
    for (const QChar c : std::as_const(text)) {
        if (!c.isLetter()) {
            continue;
        }
        if (scripts.contains(c.script())) {
            ++ownLetters;
        } else if (c.script() == QChar::Script_Latin) {
            latin += c;
        }
    }
    if (ownLetters == 0) {
        return tag + QStringLiteral(" ") + where + QStringLiteral(": no text in the learner's script");
    }
    if (!latin.isEmpty()) {
        return tag + QStringLiteral(" ") + where + QStringLiteral(": Latin letters outside quotations (") + latin +
               QStringLiteral(")");
    }
    return {};
}

using FormPair = std::pair<QString, QString>;

// The American and British forms of the prompt's worked examples, in order: the pair on each
// "Output:" line.
std::vector<FormPair> workedPairs() {
    std::vector<FormPair> pairs;
    const QString prompt = DialectDetectorPrompts(AssetLocator::standard()).promptText();
    const QString outputPrefix = QStringLiteral("Output: ");
    for (const QString& line : prompt.split(QLatin1Char('\n'))) {
        if (line.startsWith(outputPrefix)) {
            const Json pair = parseJson(line.mid(outputPrefix.size()).toUtf8()).at("pairs").at(0);
            pairs.emplace_back(jsonString(pair.at("americanEnglishForm")), jsonString(pair.at("britishEnglishForm")));
        }
    }
    return pairs;
}

const QStringList correctionSlots{QStringLiteral("<A>"), QStringLiteral("<B>"), QStringLiteral("<reason>"),
                                  QStringLiteral("<why>")};
const QStringList detectionSlots{QStringLiteral("<meaning>"), QStringLiteral("<American form>"),
                                 QStringLiteral("<British form>")};

// The script problems of a language's two records: the correction templates and explanations, the
// detection template and example sentences. (The other fields are English by design.)
QStringList scriptProblems(const QString& tag, const CorrectionExplanationRecord& correction,
                           const DialectDetectorLanguageEntry& detection, const std::vector<FormPair>& pairs) {
    if (!learnerScripts().contains(tag)) {
        return {};
    }
    std::vector<std::pair<QString, std::pair<QString, QStringList>>> fields{
        {QStringLiteral("grammarTemplate"), {correction.grammarTemplate, correctionSlots}},
        {QStringLiteral("naturalTemplate"), {correction.naturalTemplate, correctionSlots}},
        {QStringLiteral("detection template"), {detection.sentenceTemplate, detectionSlots}},
    };
    for (qsizetype i = 0; i < correction.examples.size(); ++i) {
        fields.push_back({QStringLiteral("explanation example %1").arg(i + 1), {correction.examples[i], {}}});
    }
    for (qsizetype i = 0; i < detection.examples.size(); ++i) {
        QStringList forms;
        if (static_cast<std::size_t>(i) < pairs.size()) {
            // The longer form first, so that "write to me" goes before "write me" could cut it.
            forms = {pairs[static_cast<std::size_t>(i)].first, pairs[static_cast<std::size_t>(i)].second};
            std::sort(forms.begin(), forms.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
        }
        fields.push_back({QStringLiteral("detection example %1").arg(i + 1), {detection.examples[i], forms}});
    }
    QStringList problems;
    for (const auto& [where, field] : fields) {
        const QString problem = scriptProblem(tag, where, field.first, field.second);
        if (!problem.isEmpty()) {
            problems << problem;
        }
    }
    return problems;
}

// ---------------------------------------------------------------------------------------------

TEST(LearnerLanguageRecordsDataTest, EveryLearnerLanguageHasAllThreeRecordsInItsOwnScript) {
    const AssetLocator assets = AssetLocator::standard();
    const TranscriptRepairAccentTemplates accents(assets);
    DialectDetectorPrompts detection(assets);
    const std::vector<FormPair> pairs = workedPairs();
    ASSERT_EQ(pairs.size(), static_cast<std::size_t>(kDialectDetectorExampleCount));

    QStringList problems;
    int languages = 0;
    for (const LocaleId& locale : LearnerLanguageService::supportedLocales()) {
        const QString tag = LearnerLanguageNames::tagOf(locale);
        ++languages;
        std::optional<CorrectionExplanationRecord> correction;
        try {
            correction = CorrectionExplanationRecord::parse(assets.read(correctionExplanationsAssetKey(tag)));
        } catch (const Failure& failure) {
            problems << tag + QStringLiteral(": no correction explanation record (") + failure.message() +
                            QStringLiteral(")");
        }
        try {
            if (accents.pointsFor(locale).isEmpty()) {
                problems << tag + QStringLiteral(": no accent points");
            }
        } catch (const Failure& failure) {
            problems << tag + QStringLiteral(": no accent points (") + failure.message() + QStringLiteral(")");
        }
        std::shared_ptr<const DialectDetectorLanguageEntry> entry;
        try {
            entry = detection.entryFor(tag);
        } catch (const Failure& failure) {
            problems << tag + QStringLiteral(": unreadable dialect detection entry (") + failure.message() +
                            QStringLiteral(")");
        }
        if (!entry) {
            problems << tag + QStringLiteral(": no dialect detection entry");
        }
        if (correction && entry) {
            problems << scriptProblems(tag, *correction, *entry, pairs);
        }
    }
    EXPECT_EQ(languages, 31);
    EXPECT_EQ(problems.join(QLatin1Char('\n')), QString());
}

TEST(LearnerLanguageRecordsDataTest, TheScriptRuleCatchesEnglishWhereTheLearnerReadsTheirOwnScript) {
    const struct {
        const char* name;
        const char* tag;
        const char* text;
        QStringList english;
        const char* problem;  // empty: the text passes
    } cases[] = {
        {"Russian with its English words quoted", "ru", "Вместо «he say me» говорят «told me».", {}, ""},
        {"Japanese with the pair's forms in the sentence", "ja", "秋は、アメリカ英語ではfall、イギリス英語ではautumnと言います。",
         {QStringLiteral("autumn"), QStringLiteral("fall")}, ""},
        {"Korean with a template's slots", "ko", "<reason> 때문에 ‘<A>’ 대신 ‘<B>’ 형태를 씁니다.", correctionSlots, ""},
        {"a text left in English", "zh", "Instead of “that times”, we say “those times”.", {},
         "zh here: no text in the learner's script"},
        {"nothing but quotations and forms", "th", "“he say me” → “told me”", {},
         "th here: no text in the learner's script"},
        {"Latin transliteration instead of the script", "hi", "‘that times’ ke bajay ‘those times’ kehte hain.", {},
         "hi here: no text in the learner's script"},
        {"an English word left unquoted", "el", "Αντί για «that times» λέμε those times.", {},
         "el here: Latin letters outside quotations (thosetimes)"},
        {"Traditional Chinese read as Han", "zh_Hant", "不說「that times」，而說「those times」。", {}, ""},
        {"Devanagari where Thai is due", "th", "‘that times’ के बजाय ‘those times’ कहते हैं।", {},
         "th here: no text in the learner's script"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scriptProblem(QString::fromLatin1(c.tag), QStringLiteral("here"), QString::fromUtf8(c.text), c.english),
                  QString::fromUtf8(c.problem));
    }
}

}  // namespace
}  // namespace quorbel
