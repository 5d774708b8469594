// The bundled persona templates of all twelve tutors, as the application loads them.

#include "foundation/text/text.h"
#include "product/assets/asset_locator.h"
#include "product/l10n/learner_language_names.h"
#include "product/l10n/learner_language_service.h"
#include "product/l10n/shared_english_texts.h"
#include "product/language_model/tutor_prompt/correction_explanation_texts.h"
#include "product/language_model/tutor_prompt/tutor_free_prompt.h"
#include "product/language_model/tutor_prompt/tutor_prompt_texts.h"
#include "product/models/tutor_catalog.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace quorbel {
namespace {

// Loads the real assets once for the whole suite instead of once per test. The results sit in
// process-wide state that tutorPromptTexts() reads, so teardown installs null to keep a later
// suite in the same program from finding them.
class TutorPromptTextsBundledTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        installTutorPromptTextsForTesting(
            std::make_shared<const TutorPromptTexts>(TutorPromptTexts::load(AssetLocator::standard())));
        installSharedEnglishTextsForTesting(std::make_shared<const SharedEnglishTexts>(
            SharedEnglishTexts::parse(AssetLocator::standard().read(sharedEnglishTextsAssetKey))));
    }
    static void TearDownTestSuite() {
        installTutorPromptTextsForTesting(nullptr);
        installSharedEnglishTextsForTesting(nullptr);
    }
};

TEST_F(TutorPromptTextsBundledTest, EveryTutorHasATemplateOfItsOwnAroundTheSharedPart) {
    const auto& templates = tutorPromptTexts().personaTemplates();
    // The loop indexes the catalogue with the template's position, so unequal sizes must stop the
    // test here.
    ASSERT_EQ(templates.size(), tutorCatalog().size());
    // The first template's tail, from the shared opening to the end, is the yardstick for the
    // others. If the opening were absent, indexOf would give -1 and mid(-1) the whole text, which
    // is longer than the upper bound below, so the test would still fail.
    const QString sharedPart = templates.front().text.mid(templates.front().text.indexOf(personaSharedPartOpening));
    EXPECT_GT(sharedPart.size(), 27000);
    EXPECT_LT(sharedPart.size(), 30500);
    QStringList identities;
    for (std::size_t i = 0; i < templates.size(); ++i) {
        const Tutor& tutor = tutorCatalog()[i];
        const QString& text = templates[i].text;
        SCOPED_TRACE(tutor.id().toStdString());
        EXPECT_EQ(templates[i].tutorId, tutor.id());
        EXPECT_TRUE(text.startsWith(QStringLiteral("You are ") + tutor.nameInEnglish()));
        // Lengths are counted in code points here, while the size() bounds above count UTF-16
        // units, so a character outside the basic plane counts once here and twice there.
        EXPECT_GE(codePointLength(text), minimumPersonaTemplateLength);
        EXPECT_LE(codePointLength(text), maximumPersonaTemplateLength);
        EXPECT_EQ(text.mid(text.indexOf(personaSharedPartOpening)), sharedPart);
        // Everything up to the first line break is the identity paragraph. Two tutors clash only
        // if their paragraphs are equal as a whole.
        const QString identity = text.left(text.indexOf(QLatin1Char('\n')));
        EXPECT_FALSE(identities.contains(identity));
        identities.append(identity);
        // One tutor has a story rule of its own. The phrase it must not hold is only the start of
        // the shared rule, so a variant with another ending is caught too.
        if (tutor.id() == QLatin1String("bastian-kettridge")) {
            EXPECT_TRUE(text.contains(QStringLiteral("rest most of your replies on arguments and knowledge")));
            EXPECT_FALSE(text.contains(QStringLiteral("never borrow the learner's circumstances")));
        } else {
            EXPECT_TRUE(text.contains(QStringLiteral("never borrow the learner's circumstances as if they were your own")));
        }
    }
}

TEST_F(TutorPromptTextsBundledTest, TheFirstTemplateDescribesTheFiveGoalsOneLineEach) {
    const auto& first = tutorPromptTexts().personaTemplates().front();
    EXPECT_EQ(first.tutorId, QStringLiteral("bastian-kettridge"));
    // The option lets ^ and $ match at each line; without it they would match only at the ends of
    // the whole template. The dot stops at a line break, so the second capture is the rest of one
    // line.
    const QRegularExpression goalLine(QStringLiteral("^- (vent|learn|sort_thoughts|decide|chat): (.*)$"),
                                      QRegularExpression::MultilineOption);
    QStringList goals;
    auto matches = goalLine.globalMatch(first.text);
    while (matches.hasNext()) {
        const auto match = matches.next();
        goals.append(match.captured(1));
        EXPECT_GT(match.captured(2).size(), 150) << match.captured(1).toStdString();
        EXPECT_TRUE(match.captured(2).contains(QStringLiteral("Serve it"))) << match.captured(1).toStdString();
    }
    // Comparing the whole list also checks the order and catches a repeated goal line, which would
    // add a sixth entry.
    EXPECT_EQ(goals, (QStringList{QStringLiteral("vent"), QStringLiteral("learn"), QStringLiteral("sort_thoughts"),
                                  QStringLiteral("decide"), QStringLiteral("chat")}));
}

TEST_F(TutorPromptTextsBundledTest, SystemPromptsLeaveNoPlaceholderForAnyTutorDialectOrLevel) {
    // Matches a word in braces such as {learner_adult}, but not a JSON object, where a quotation
    // mark follows the brace.
    const QRegularExpression anyPlaceholder(QStringLiteral("\\{[A-Za-z0-9_]+\\}"));
    const LocaleId english(QStringLiteral("en"));
    for (const Tutor& tutor : tutorCatalog()) {
        for (const bool american : {true, false}) {
            const QString dialect = american ? QStringLiteral("American English") : QStringLiteral("British English");
            for (const EnglishLevel level : allEnglishLevels) {
                SCOPED_TRACE(tutor.id().toStdString() + (american ? " us " : " uk ") +
                             englishLevelName(level).toStdString());
                const QString prompt = TutorFreePrompt::systemPrompt(
                    tutor.activities().front(), american, english, QStringLiteral("Marta"), level, tutor.id());
                EXPECT_FALSE(prompt.contains(anyPlaceholder)) << anyPlaceholder.match(prompt).captured().toStdString();
                EXPECT_TRUE(prompt.contains(QStringLiteral(
                    "\n\nYou are talking in English with Marta, an English-speaking adult who is learning English.")));
                EXPECT_TRUE(prompt.contains(QStringLiteral("Speak natural ") + dialect + QStringLiteral(". ") +
                                            TutorFreePrompt::levelGuide(level) +
                                            QStringLiteral(" Use Marta's name only in your first reply to their own words.")));
                // The count covers the whole prompt, so neither the level guide nor the activity's
                // closing instruction may name the dialect once more.
                EXPECT_EQ(prompt.count(dialect), 2);
                EXPECT_TRUE(prompt.endsWith(TutorFreePrompt::preConversationInstruction(tutor.activities().front())));
            }
        }
    }
}

TEST_F(TutorPromptTextsBundledTest, EveryLearnerLanguageFillsThePromptInFull) {
    const QRegularExpression anyPlaceholder(QStringLiteral("\\{[A-Za-z0-9_]+\\}|<A>|<B>"));
    const Tutor& tutor = tutorCatalog().front();
    int filled = 0;
    for (const LocaleId& locale : LearnerLanguageService::supportedLocales()) {
        SCOPED_TRACE(locale.toString().toStdString());
        // A language without a record ends the whole test, because the checks below need its
        // content.
        ASSERT_TRUE(tutorPromptTexts().correctionRecord(LearnerLanguageNames::tagOf(locale)));
        const CorrectionExplanationTexts texts = CorrectionExplanationTexts::of(locale);
        const QString prompt = TutorFreePrompt::systemPrompt(tutor.activities().front(), false, locale,
                                                             QStringLiteral("Marta"), EnglishLevel::intermediate, tutor.id());
        EXPECT_FALSE(prompt.contains(anyPlaceholder)) << anyPlaceholder.match(prompt).captured().toStdString();
        EXPECT_TRUE(prompt.contains(QStringLiteral("with Marta, ") + texts.record().adult + QStringLiteral(" who is")));
        EXPECT_TRUE(prompt.contains(texts.grammarForm()));
        EXPECT_TRUE(prompt.contains(texts.naturalForm()));
        EXPECT_TRUE(prompt.contains(texts.examplesLine()));
        EXPECT_TRUE(prompt.contains(texts.scanExample()));
        EXPECT_TRUE(prompt.contains(texts.record().cities.front()));
        ++filled;
    }
    // Pins the number of languages, and also fails if the list is empty and the loop never ran.
    EXPECT_EQ(filled, 31);
}

}  // namespace
}  // namespace quorbel
