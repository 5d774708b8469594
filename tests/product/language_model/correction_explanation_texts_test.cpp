/*
 * Checks how a correction record goes from JSON bytes to prompt text: parsing, the texts built
 * from a record, the filling of placeholders and the choice of a record by locale. The cases start
 * from the bundled English record, either as it stands or changed in a copy. Edited JSON is
 * written back to bytes so that it passes the parser, while states the parser would refuse are set
 * on a copied record directly. The lookup tests load prompt texts from test assets and share the
 * installed texts of the process, so their fixture clears these after each test.
 */
#include "product/language_model/tutor_prompt/correction_explanation_texts.h"

#include "foundation/errors/errors.h"
#include "foundation/json/json.h"
#include "product/assets/asset_locator.h"
#include "tests/product/language_model/tutor_prompt_test_assets.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using test::failureMessage;
using test::PromptTestAssets;

const QString englishRecordKey = QStringLiteral("assets/learner_languages/en/correction_explanations.json");

Json bundledEnglishRecordJson() {
    return parseJson(AssetLocator::standard().read(englishRecordKey));
}

// Shared and const, as CorrectionExplanationTexts is given it. A test that needs a variant copies
// the record into a non-const one and changes that.
std::shared_ptr<const CorrectionExplanationRecord> bundledEnglishRecord() {
    return std::make_shared<const CorrectionExplanationRecord>(
        CorrectionExplanationRecord::parse(AssetLocator::standard().read(englishRecordKey)));
}

// The third argument is the language that calques are said to come from. For English it is a
// general phrase, the same one that the lookup test expects from of() for `en`.
CorrectionExplanationTexts englishTexts() {
    return CorrectionExplanationTexts(bundledEnglishRecord(), QStringLiteral("English"),
                                      QStringLiteral("their first language"));
}

// The bundled values are written out here, and tests below expect strings built from them, so a
// change to the English asset has to be made in those places too.
TEST(CorrectionExplanationTextsTest, TheEnglishRecordIsTheOneTheLearnersOfEnglishGet) {
    const auto record = bundledEnglishRecord();
    EXPECT_EQ(record->adult, QStringLiteral("an English-speaking adult"));
    // The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(record->calques, (std::vector<CalquePair>{
                                   {QStringLiteral("made a party"), QStringLiteral("had a party")},
                                   {QStringLiteral("get some friends"), QStringLiteral("make some friends")},
                                   {QStringLiteral("said several examples"), QStringLiteral("gave several examples")},
                               }));
    EXPECT_EQ(record->cities, (QStringList{QStringLiteral("Manchester"), QStringLiteral("Bristol")}));
    EXPECT_EQ(record->examples,
              (QStringList{
                  QStringLiteral("Instead of 'he say me', we say 'told me' because after 'say' we can't put the person "
                                 "without 'to'."),
                  QStringLiteral("Instead of 'that times', we say 'those times' because 'times' is plural."),
                  QStringLiteral("Instead of 'informations', we say 'information' because it is an uncountable noun."),
                  QStringLiteral("Instead of 'discussed about', we say 'discussed' because we don't use 'about' after "
                                 "'discuss'."),
              }));
    EXPECT_EQ(record->grammarTemplate, QStringLiteral("Instead of '<A>', we say '<B>' because <reason>."));
    EXPECT_EQ(record->naturalExample, (CalquePair{QStringLiteral("made a party"), QStringLiteral("had a party")}));
    EXPECT_EQ(record->naturalTemplate,
              QStringLiteral("'<A>' is understandable, but in English we usually say '<B>', <why>."));
    EXPECT_EQ(record->scanExample,
              (CorrectionScanExample{
                  QStringLiteral("Last weekend I made a party for my sister, and all my friend came."),
                  {QStringLiteral("made a party | 1"), QStringLiteral("my friend | minor")},
                  QStringLiteral("had a party")}));
}

TEST(CorrectionExplanationTextsTest, GettersBuildThePromptTextsOfTheRecord) {
    const auto texts = englishTexts();
    // grammarForm puts a description in place of <A> and <B> and leaves <reason> standing.
    // naturalForm does the same with shorter descriptions and leaves <why>.
    EXPECT_EQ(texts.grammarForm(),
              QStringLiteral("Instead of '<the learner's exact words, copied from the message>', we say '<the "
                             "corrected words, copied from correctionEnglishForm>' because <reason>."));
    EXPECT_EQ(texts.naturalForm(), QStringLiteral("'<the learner's exact words>' is understandable, but in English we "
                                                  "usually say '<the corrected words>', <why>."));
    // Joins each fixed pair with the example at the same position: learner's words, corrected
    // words, explanation, with semicolons between the entries. The raw strings hold the quotes
    // unescaped, and adjacent pieces are joined without a gap, so a piece that breaks between
    // words carries its own trailing space.
    EXPECT_EQ(texts.examplesLine(),
              QStringLiteral(
                  R"("my manager he say me that" -> "my manager told me" -> "Instead of 'he say me', we say 'told me' )"
                  R"(because after 'say' we can't put the person without 'to'."; )"
                  R"("in that times people didn't travel" -> "in those times" -> "Instead of 'that times', we say )"
                  R"('those times' because 'times' is plural."; )"
                  R"("I need more informations about" -> "more information about" -> "Instead of 'informations', we )"
                  R"(say 'information' because it is an uncountable noun."; )"
                  R"("we discussed about the budget" -> "we discussed the budget" -> "Instead of 'discussed about', )"
                  R"(we say 'discussed' because we don't use 'about' after 'discuss'.")"));
    EXPECT_EQ(texts.calqueExamples(),
              QStringLiteral(R"("made a party" instead of "had a party", "get some friends" instead of "make some )"
                             R"(friends", "said several examples" instead of "gave several examples")"));
    EXPECT_EQ(texts.scanExample(),
              QStringLiteral(R"("Last weekend I made a party for my sister, and all my friend came." -> ["made a )"
                             R"(party | 1", "my friend | minor"] -> "had a party".)"));
    // This text comes from naturalExample and has single quotes, while calqueExamples lists the
    // three calques in double quotes.
    EXPECT_EQ(texts.calqueNatural(), QStringLiteral("'made a party' instead of 'had a party'"));
    EXPECT_EQ(texts.repairExample(),
              std::make_pair(QStringLiteral("my manager told me"), texts.record().examples.front()));

    // The parser refuses a list without four examples, so the empty list is made by copying a
    // parsed record and clearing it. repairExample needs a first example and reports its absence
    // as a StateError.
    auto withoutExamples = std::make_shared<CorrectionExplanationRecord>(*bundledEnglishRecord());
    withoutExamples->examples.clear();
    const CorrectionExplanationTexts empty(withoutExamples, QStringLiteral("English"), QStringLiteral("x"));
    EXPECT_EQ(failureMessage<StateError>([&] { empty.repairExample(); }), QStringLiteral("No element"));
}

TEST(CorrectionExplanationTextsTest, FillReplacesEveryOccurrenceInTheGivenOrder) {
    const auto texts = englishTexts();
    // The placeholders here and the values in the expected list must keep the same order, as both
    // sides are compared as one string.
    const QString all = QStringLiteral(
        "{learner_adult}|{learner_language}|{calque_source_language}|{grammar_form}|{natural_form}|"
        "{explanation_examples}|{calque_examples}|{scan_example}|{calque_natural}|{decide_city_job}|"
        "{decide_city_home}");
    const QString expected = QStringList{texts.record().adult,   QStringLiteral("English"),
                                         QStringLiteral("their first language"),
                                         texts.grammarForm(),    texts.naturalForm(),
                                         texts.examplesLine(),   texts.calqueExamples(),
                                         texts.scanExample(),    texts.calqueNatural(),
                                         QStringLiteral("Manchester"), QStringLiteral("Bristol")}
                                 .join(QLatin1Char('|'));
    // The template is given twice around a '#', so a fill that replaced only the first occurrence
    // would leave the second half unfilled.
    EXPECT_EQ(texts.fill(all + QLatin1Char('#') + all), expected + QLatin1Char('#') + expected);
    // The learner's own placeholders are left for the prompt to fill.
    EXPECT_EQ(texts.fill(QStringLiteral("{name} {dialect} {level_guide}")),
              QStringLiteral("{name} {dialect} {level_guide}"));

    // A value put in early is read by the replacements that follow it, and not by those before.
    auto record = std::make_shared<CorrectionExplanationRecord>(*bundledEnglishRecord());
    // Set on the record directly, since the parser refuses a word in braces.
    record->adult = QStringLiteral("[{learner_language}]");
    record->cities = {QStringLiteral("[{learner_adult}]"), QStringLiteral("Bristol")};
    const CorrectionExplanationTexts ordered(record, QStringLiteral("Polish"), QStringLiteral("Polish"));
    // {learner_adult} becomes "[{learner_language}]", and the later {learner_language} step turns
    // that into "[Polish]". {decide_city_job} is replaced after {learner_adult}, so the
    // "{learner_adult}" it brings in stays as text. Reordering the replacements can change this
    // result.
    EXPECT_EQ(ordered.fill(QStringLiteral("{learner_adult} {decide_city_job}")),
              QStringLiteral("[Polish] [{learner_adult}]"));
}

class CorrectionExplanationTextsLookupTest : public ::testing::Test {
protected:
    // The installed texts outlive a single test. Clearing them after each one, even a failed one,
    // lets the next test expect that none are loaded.
    void TearDown() override { installTutorPromptTextsForTesting(nullptr); }
};

TEST_F(CorrectionExplanationTextsLookupTest, FindsTheRecordOfTheLearnerLanguagesTag) {
    PromptTestAssets assets;
    // One JSON value is edited and written twice. The second round sets both changed fields again,
    // so nothing Portuguese is left in the zh_Hant file. The other fields stay those of the
    // English record, which the parser accepts.
    Json record = bundledEnglishRecordJson();
    record["adult"] = "a Portuguese-speaking adult";
    record["naturalTemplate"] = "'<A>' percebe-se, mas em inglês costuma dizer-se '<B>', <why>.";
    assets.writeBytes(QStringLiteral("assets/learner_languages/pt_PT/correction_explanations.json"),
                      writeJsonBytes(record));
    record["naturalTemplate"] = "'<A>' 聽得懂，但英文通常說 '<B>'，<why>。";
    record["adult"] = "a Chinese-speaking adult";
    assets.writeBytes(QStringLiteral("assets/learner_languages/zh_Hant/correction_explanations.json"),
                      writeJsonBytes(record));
    const auto loaded = assets.loadShared();

    const auto english = CorrectionExplanationTexts::of(LocaleId(QStringLiteral("en")), *loaded);
    EXPECT_EQ(english.englishName(), QStringLiteral("English"));
    EXPECT_EQ(english.calqueSourceLanguage(), QStringLiteral("their first language"));
    EXPECT_EQ(english.record().adult, QStringLiteral("an English-speaking adult"));

    // LocaleId takes language, script and country, so the empty second argument means no script,
    // and the record is the one under pt_PT.
    const auto european = CorrectionExplanationTexts::of(LocaleId(QStringLiteral("pt"), {}, QStringLiteral("PT")), *loaded);
    EXPECT_EQ(european.englishName(), QStringLiteral("European Portuguese"));
    EXPECT_EQ(european.calqueSourceLanguage(), QStringLiteral("European Portuguese"));
    EXPECT_TRUE(european.naturalForm().startsWith(QStringLiteral("'<the learner's exact words>' percebe-se")));

    const auto traditional =
        CorrectionExplanationTexts::of(LocaleId(QStringLiteral("zh"), QStringLiteral("Hant")), *loaded);
    EXPECT_EQ(traditional.englishName(), QStringLiteral("Traditional Chinese"));
    EXPECT_EQ(traditional.record().adult, QStringLiteral("a Chinese-speaking adult"));

    // The loaded texts of the run are the default.
    test::InstalledPromptTexts installed(loaded);
    // Without a second argument, of() uses the installed texts, so `installed` has to be created
    // before this call.
    EXPECT_EQ(CorrectionExplanationTexts::of(LocaleId(QStringLiteral("en"))).record().adult,
              QStringLiteral("an English-speaking adult"));
}

TEST_F(CorrectionExplanationTextsLookupTest, ALanguageWithoutARecordIsAStateError) {
    PromptTestAssets assets;
    // Of the correction records only the English one is copied. The expected messages depend on
    // the isolated locator finding no other.
    for (const QString& key : {QStringLiteral("assets/prompts/training_conversation_instruction.txt"), englishRecordKey}) {
        assets.copyBundled(key);
    }
    assets.copyBundledSharedPersonaTexts();
    assets.copyBundledGenericContract();
    const TutorPromptTexts onlyEnglish = TutorPromptTexts::load(assets.isolatedLocator());
    // Each message ends in the tag of the locale, with its country where it has one. `in` is the
    // old language code for Indonesian and is reported under the current code `id`.
    const struct {
        LocaleId locale;
        const char* message;
    } cases[] = {
        {LocaleId(QStringLiteral("pl")), "No correction explanation texts for pl"},
        {LocaleId(QStringLiteral("pt"), {}, QStringLiteral("PT")), "No correction explanation texts for pt_PT"},
        {LocaleId(QStringLiteral("de"), {}, QStringLiteral("AT")), "No correction explanation texts for de_AT"},
        {LocaleId(QStringLiteral("in")), "No correction explanation texts for id"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureMessage<StateError>([&] { CorrectionExplanationTexts::of(c.locale, onlyEnglish); }),
                  QString::fromUtf8(c.message));
    }
    // `en` has a record, but no texts are installed here, so the error is the one about loading
    // and not the one about a missing record.
    EXPECT_EQ(failureMessage<StateError>([] { CorrectionExplanationTexts::of(LocaleId(QStringLiteral("en"))); }),
              QStringLiteral("Tutor prompt texts have not been loaded (call loadTutorPromptTexts before runApp)."));
}

TEST(CorrectionExplanationRecordTest, RefusesARecordThatBreaksItsForm) {
    const Json valid = bundledEnglishRecordJson();
    // Each row makes one change to a valid record. The scan entry "made a party | 5" fails for its
    // kind, while "did a party | 1" has a valid kind and fails because the sentence says "made a
    // party".
    const struct {
        const char* change;
        // std::function lets rows with different lambdas share one array type. The reference lets
        // an edit replace the whole value, as the "not an object" row does.
        std::function<void(Json&)> apply;
        // Compared as a whole, not as a part of the error text. Indexes in the path count from 0,
        // so $.examples[2] is the third example.
        const char* message;
    } cases[] = {
        {"missing member", [](Json& r) { r.erase("cities"); }, "$.cities is missing"},
        {"unknown member", [](Json& r) { r["adults"] = "x"; },
         "$.adults is not a member of a correction explanation record"},
        {"not an object", [](Json& r) { r = Json::array(); }, "$ must be an object"},
        {"blank text", [](Json& r) { r["adult"] = "  "; }, "$.adult must not be blank"},
        {"padded text", [](Json& r) { r["adult"] = " an adult"; }, "$.adult must not begin or end with white space"},
        {"number for text", [](Json& r) { r["examples"][2] = 3; }, "$.examples[2] must be a string"},
        {"word in braces", [](Json& r) { r["examples"][0] = "Say {name} here."; },
         "$.examples[0] must not hold a word in braces"},
        {"three examples", [](Json& r) { r["examples"].erase(3); }, "$.examples must be a list of 4 strings"},
        {"one city", [](Json& r) { r["cities"] = Json::array({"Leeds"}); }, "$.cities must be a list of 2 strings"},
        {"two calques", [](Json& r) { r["calques"].erase(0); }, "$.calques must be a list of 3 calques"},
        {"calque without natural", [](Json& r) { r["calques"][1].erase("natural"); }, "$.calques[1].natural is missing"},
        {"template without <B>", [](Json& r) { r["grammarTemplate"] = "Instead of '<A>', we say it."; },
         "$.grammarTemplate must hold <B> exactly once"},
        {"template with <A> twice", [](Json& r) { r["naturalTemplate"] = "'<A>' '<A>' '<B>'"; },
         "$.naturalTemplate must hold <A> exactly once"},
        {"entry without kind", [](Json& r) { r["scanExample"]["entries"][1] = "my friend"; },
         "$.scanExample.entries[1] must be the learner's words, \" | \" and 1, 2, 3, 4 or minor"},
        {"entry of unknown kind", [](Json& r) { r["scanExample"]["entries"][0] = "made a party | 5"; },
         "$.scanExample.entries[0] must be the learner's words, \" | \" and 1, 2, 3, 4 or minor"},
        {"entry not in sentence", [](Json& r) { r["scanExample"]["entries"][0] = "did a party | 1"; },
         "$.scanExample.entries[0] must quote words of the sentence"},
        {"scan without fragment", [](Json& r) { r["scanExample"].erase("corrected"); },
         "$.scanExample.corrected is missing"},
    };
    for (const auto& c : cases) {
        // A fresh copy for each row keeps the changes from adding up.
        Json record = valid;
        c.apply(record);
        EXPECT_EQ(failureMessage<FormatError>([&] { CorrectionExplanationRecord::parse(writeJsonBytes(record)); }),
                  QString::fromUtf8(c.message))
            << c.change;
    }
    // The unchanged record takes the same way through writeJsonBytes and still parses, so the
    // refusals above come from the edits and not from the writing.
    EXPECT_NO_THROW(CorrectionExplanationRecord::parse(writeJsonBytes(valid)));
}

}  // namespace
}  // namespace quorbel
