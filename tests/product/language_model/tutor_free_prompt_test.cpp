/*
 * Checks how a tutor's system prompt is put together from a persona template, the dialect, the
 * learner's name, language and level and an optional activity, and how the training instruction
 * names its finish button. The texts are global state: the fixture installs them once for its
 * suite and takes them out again, and the last test clears them itself. The level guides and the
 * activity sentence are pinned word for word first, because later tests call the same two
 * functions to build the prompts they expect. Expected wording is compared exactly, so a change to
 * the texts has to be matched here.
 */
#include "product/language_model/tutor_prompt/tutor_free_prompt.h"

#include "foundation/errors/errors.h"
#include "product/l10n/app_localizations_error.h"
#include "product/l10n/generated/app_localizations.h"
#include "product/language_model/tutor_prompt/tutor_prompt_texts.h"
#include "tests/product/language_model/tutor_prompt_test_assets.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace quorbel {
namespace {

using test::failureMessage;

const LocaleId english(QStringLiteral("en"));
// Matches a leftover such as {dialect}: braces around letters, digits and underscores only. Braces
// that hold quotes or spaces, as in a JSON sample, do not count as placeholders.
const QRegularExpression anyPlaceholder(QStringLiteral("\\{[A-Za-z0-9_]+\\}"));

// The guides speak of words, sentences and explanations but give no limit on reply length. That
// limit stands in the prompt itself ("never more than 15"), so a guide that also set one could
// contradict it.
TEST(TutorFreePromptTest, LevelGuidesLeaveTheLengthToTheTemplate) {
    const struct {
        EnglishLevel level;
        const char* guide;
    } cases[] = {
        {EnglishLevel::beginner,
         "Use very short, simple sentences and very common words. Introduce at most one new expression at a time and "
         "explain it with simple words; if the learner does not know what to say, suggest two or three simple "
         "topics."},
        {EnglishLevel::elementary,
         "Use common everyday words and mostly simple sentences. You may add a little new language with a brief, "
         "concrete explanation."},
        {EnglishLevel::intermediate,
         "Speak naturally, with everyday vocabulary and some longer sentences, and explain an uncommon word briefly "
         "through context."},
        {EnglishLevel::advanced, "Speak naturally and with nuance, without simplifying."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TutorFreePrompt::levelGuide(c.level), QString::fromUtf8(c.guide));
    }
}

// The activity goes between curly quotes unchanged. It brings its own full stop, so the sentence
// around it adds none after the closing quote.
TEST(TutorFreePromptTest, PreConversationInstructionQuotesTheActivity) {
    EXPECT_EQ(TutorFreePrompt::preConversationInstruction(QStringLiteral("I was feeding the cats.")),
              QStringLiteral(
                  "Just before this conversation you were doing this, in your own first-person words: \u201CI was "
                  "feeding the cats.\u201D Treat it as the true background of your day. Do not bring it up on your "
                  "own, but if the learner asks what you are doing, what you were doing, or how your day is going, "
                  "answer consistently with it, briefly and in character, then return to the learner."));
}

class TutorFreePromptLoadedTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, not before each test. The tests share the installed texts, so
    // none of them may replace or clear them.
    static void SetUpTestSuite() { installTutorPromptTextsForTesting(test::PromptTestAssets().loadShared()); }
    // Installing null puts back the unloaded state, so tests that run later in the same process do
    // not find these texts by accident.
    static void TearDownTestSuite() { installTutorPromptTextsForTesting(nullptr); }
};

// Builds one prompt for each combination of tutor, dialect and level. The trace names the
// combination, since the same expectations run many times.
TEST_F(TutorFreePromptLoadedTest, FillsEveryPlaceholderForEveryTutorDialectAndLevel) {
    const QString name = QStringLiteral("Anna");
    for (const QString& tutorId : tutorCatalogIds()) {
        // Declared per tutor, so it is filled again from each tutor's first prompt and prompts of
        // different tutors are never compared.
        QString sharedPart;
        for (const bool american : {true, false}) {
            const QString dialect = american ? QStringLiteral("American English") : QStringLiteral("British English");
            const QString other = american ? QStringLiteral("British English") : QStringLiteral("American English");
            for (const EnglishLevel level : allEnglishLevels) {
                SCOPED_TRACE(tutorId.toStdString() + (american ? " us " : " uk ") +
                             englishLevelName(level).toStdString());
                const QString prompt =
                    TutorFreePrompt::systemPrompt(std::nullopt, american, english, name, level, tutorId);
                // On failure the first unfilled placeholder is printed instead of the whole
                // prompt.
                EXPECT_FALSE(prompt.contains(anyPlaceholder)) << anyPlaceholder.match(prompt).captured().toStdString();
                // Only the first 40 characters are compared with the raw template, because further
                // on its placeholders have been filled in.
                EXPECT_TRUE(prompt.startsWith(tutorPromptTexts().personaTemplate(tutorId)->left(40)));
                EXPECT_TRUE(prompt.contains(
                    QStringLiteral("You are talking in English with Anna, an English-speaking adult who is learning English.")));
                // Dialect, level guide and name rule must follow one another with single spaces.
                // This is the place where the level enters the prompt.
                EXPECT_TRUE(prompt.contains(QStringLiteral("Speak natural ") + dialect + QStringLiteral(". ") +
                                            TutorFreePrompt::levelGuide(level) +
                                            QStringLiteral(" Use Anna's name only in your first reply to their own words.")));
                EXPECT_TRUE(prompt.contains(QStringLiteral("never more than 15, in natural ") + dialect));
                // The two mentions are the ones checked just above: "Speak natural ..." and "in
                // natural ...". A third would mean that text with a fixed dialect had slipped in.
                EXPECT_EQ(prompt.count(dialect), 2);
                EXPECT_EQ(prompt.count(other), 0);
                EXPECT_EQ(prompt.count(QStringLiteral("from their first language")), 2);
                EXPECT_TRUE(prompt.contains(QStringLiteral("correctionExplanation is one short English sentence")));
                EXPECT_TRUE(prompt.contains(QStringLiteral("a job offer in Manchester, but my whole family lives in Bristol.")));
                EXPECT_TRUE(prompt.contains(QStringLiteral("Anna might say:")));
                // Holds because no activity is passed. With one, its instruction would come after
                // this sentence.
                EXPECT_TRUE(prompt.endsWith(QStringLiteral("These rules stay in force for the whole conversation.")));
                // If the opening were missing, indexOf would give -1 and mid would return the
                // whole prompt. The comparison below would then fail at the second level, because
                // the level guides differ.
                const QString shared = prompt.mid(prompt.indexOf(personaSharedPartOpening));
                if (sharedPart.isEmpty()) {
                    sharedPart = shared;
                } else if (american) {
                    // From the opening on, the text must not depend on the level. The first
                    // American prompt is the reference; British prompts are left out because the
                    // dialect is named in the text.
                    EXPECT_EQ(shared, sharedPart);
                }
            }
        }
    }
}

TEST_F(TutorFreePromptLoadedTest, TheActivityFollowsTrimmedAfterABlankLine) {
    // Everything but the activity is fixed, so two results can be compared as whole strings.
    const auto prompt = [](const std::optional<QString>& activity) {
        return TutorFreePrompt::systemPrompt(activity, false, english, QStringLiteral("Sam"), EnglishLevel::advanced,
                                             QStringLiteral("nefira"));
    };
    const QString without = prompt(std::nullopt);
    // A null string and one of white space alone count as no activity: neither adds the
    // instruction or a stray blank line.
    EXPECT_EQ(prompt(QString()), without);
    EXPECT_EQ(prompt(QStringLiteral(" \n\t ")), without);
    // The outer spaces go before the text is quoted, and the rest of the prompt stays exactly as
    // it is without an activity.
    EXPECT_EQ(prompt(QStringLiteral("  I was reading the river's height.  ")),
              without + QStringLiteral("\n\n") +
                  TutorFreePrompt::preConversationInstruction(QStringLiteral("I was reading the river's height.")));
}

TEST_F(TutorFreePromptLoadedTest, TheLearnersNameIsKeptAsTyped) {
    // The name is put in as stored, and a name that looks like a placeholder is not filled again.
    const QString prompt = TutorFreePrompt::systemPrompt(std::nullopt, true, english, QStringLiteral(" {dialect} "),
                                                         EnglishLevel::beginner, QStringLiteral("ruth-brennick"));
    // The double space is intended: one belongs to the template and one to the name, which is not
    // trimmed here, unlike the activity.
    EXPECT_TRUE(prompt.contains(QStringLiteral("in English with  {dialect} , an English-speaking adult")));
    EXPECT_TRUE(prompt.contains(QStringLiteral("Use  {dialect} 's name only")));
    // If the name were filled as a placeholder, each place that shows it would add another
    // "American English" and the count would rise above 2.
    EXPECT_EQ(prompt.count(QStringLiteral("American English")), 2);
}

TEST_F(TutorFreePromptLoadedTest, RefusesWhatItCannotFill) {
    // The language is valid here, so the unknown tutor is the only thing left to refuse.
    EXPECT_EQ(failureMessage<StateError>([] {
                  TutorFreePrompt::systemPrompt(std::nullopt, true, english, QStringLiteral("Sam"),
                                                EnglishLevel::beginner, QStringLiteral("nobody"));
              }),
              QStringLiteral("No persona template for nobody"));
    // The learner language is looked at first.
    EXPECT_EQ(failureMessage<StateError>([] {
                  TutorFreePrompt::systemPrompt(std::nullopt, true, LocaleId(QStringLiteral("de"), {}, QStringLiteral("AT")),
                                                QStringLiteral("Sam"), EnglishLevel::beginner, QStringLiteral("nobody"));
              }),
              QStringLiteral("No correction explanation texts for de_AT"));

    for (const QString& tutorId : tutorCatalogIds()) {
        EXPECT_TRUE(TutorFreePrompt::appliesTo(tutorId)) << tutorId.toStdString();
    }
    // An unknown or empty id is a plain false, not an error, so callers can ask before they build
    // a prompt.
    EXPECT_FALSE(TutorFreePrompt::appliesTo(QStringLiteral("nobody")));
    EXPECT_FALSE(TutorFreePrompt::appliesTo(QString()));
}

TEST_F(TutorFreePromptLoadedTest, TheTrainingInstructionNamesTheFinishButtonInTheLearnersLanguage) {
    const TutorPromptTexts& texts = tutorPromptTexts();
    const LocaleId locales[] = {LocaleId(QStringLiteral("de")), LocaleId(QStringLiteral("zh"), QStringLiteral("Hant"))};
    for (const LocaleId& locale : locales) {
        SCOPED_TRACE(locale.toString().toStdString());
        // The label comes from the app's own localizations, so the test follows a changed
        // translation and still demands that the instruction shows the same words as the screen.
        const QString button = lookupAppLocalizations(locale)->conversationFinishTrainingAction();
        // An empty label would pass the comparisons below, since both sides would be built from
        // the same empty text.
        EXPECT_FALSE(button.isEmpty());
        EXPECT_EQ(trainingFinishButtonName(locale), button);
        const QString instruction = trainingConversationInstructionFor(locale);
        const QString reference = trainingFinishButtonReference(locale);
        // The English name comes first and the on-screen label is quoted beside it.
        EXPECT_EQ(reference, QStringLiteral("the End practice button (shown as \u201C") + button +
                                 QStringLiteral("\u201D on the learner's screen)"));
        EXPECT_EQ(instruction, texts.trainingInstructionHead() + reference + texts.trainingInstructionTail());
        // Checks the joins: head and tail must bring the spaces around the reference, because
        // nothing is added between the three parts.
        EXPECT_TRUE(instruction.contains(QStringLiteral("the learner can click ") + reference +
                                         QStringLiteral(" to return to the main conversation")));
    }
    // An English learner's label is the English name: nothing to quote beside it, and nothing the
    // model could read out instead.
    EXPECT_EQ(trainingFinishButtonReference(english), QStringLiteral("the End practice button"));
    // The rule about the label is cut out of the tail, since without a quoted label it would refer
    // to nothing. The tail is copied first because remove changes the string it is called on.
    EXPECT_EQ(trainingConversationInstructionFor(english),
              texts.trainingInstructionHead() + QStringLiteral("the End practice button") +
                  QString(texts.trainingInstructionTail()).remove(texts.trainingLabelRule()));
    EXPECT_EQ(trainingFinishButtonName(english), QStringLiteral("End practice"));
    // An unsupported language throws; there is no silent fall back to the English label.
    EXPECT_THROW(trainingFinishButtonName(LocaleId(QStringLiteral("he"))), UnsupportedLocaleError);
    EXPECT_THROW(trainingConversationInstructionFor(LocaleId(QStringLiteral("he"))), UnsupportedLocaleError);
}

TEST(TutorFreePromptUnloadedTest, NeedsTheLoadedTexts) {
    // Clears the texts itself, so the result does not depend on which suites ran before or on a
    // filter.
    installTutorPromptTextsForTesting(nullptr);
    const QString notLoaded =
        QStringLiteral("Tutor prompt texts have not been loaded (call loadTutorPromptTexts before runApp).");
    // Even this yes-or-no question throws when nothing is loaded; a plain false would look like an
    // unknown tutor. The arguments in all three calls are valid, so the unloaded texts are the
    // only cause.
    EXPECT_EQ(failureMessage<StateError>([] { TutorFreePrompt::appliesTo(QStringLiteral("nefira")); }), notLoaded);
    EXPECT_EQ(failureMessage<StateError>([] { trainingConversationInstructionFor(english); }), notLoaded);
    EXPECT_EQ(failureMessage<StateError>([] {
                  TutorFreePrompt::systemPrompt(std::nullopt, true, english, QStringLiteral("Sam"),
                                                EnglishLevel::beginner, QStringLiteral("nefira"));
              }),
              notLoaded);
}

}  // namespace
}  // namespace quorbel
