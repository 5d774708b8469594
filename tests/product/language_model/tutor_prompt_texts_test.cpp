/*
 * Checks how persona templates are composed from text assets, which faults make loading fail, and
 * how the loaded set is kept for the run. Loading fills the [[marker]] slots of a frame with each
 * tutor's own texts and the shared ones, and leaves the {placeholder} slots for the moment a
 * prompt is built. The refusal tests start from a valid set, break one piece and compare the error
 * message, first through the loader and then on a finished template through checkPersonaTemplate.
 * The installed set is shared by the whole process, so the last fixture clears it around each
 * test.
 */
#include "product/language_model/tutor_prompt/tutor_prompt_texts.h"

#include "foundation/async/virtual_scheduler.h"
#include "foundation/errors/errors.h"
#include "foundation/text/text.h"
#include "product/assets/asset_locator.h"
#include "product/language_model/tutor_prompt/correction_explanation_texts.h"
#include "tests/product/language_model/tutor_prompt_test_assets.h"
#include "tests/support/async_test_support.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace quorbel {
namespace {

using test::failureMessage;
using test::PromptTestAssets;

// The keys below are built from this one when the program starts, in order of definition, so it
// must stay above them.
const QString personas = QStringLiteral("assets/prompts/personas/");
const QString frameKey = personas + QStringLiteral("persona_template.txt");
const QString replyRulesKey = personas + QStringLiteral("reply_rules.txt");
const QString storyRuleKey = personas + QStringLiteral("story_rule.txt");
const QString identityAnswerKey = personas + QStringLiteral("identity_answer.txt");
const QString greetingReplyKey = personas + QStringLiteral("greeting_reply.json");
const QString trainingKey = QStringLiteral("assets/prompts/training_conversation_instruction.txt");

// Removes every line feed at the end, not just one, and works on its own copy: "a\n\n" becomes
// "a". Bundled files end with a line break that the loaded texts do not keep, so expected values
// pass through here first.
QString withoutFinalLineBreak(QString text) {
    while (text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
    }
    return text;
}

TEST(TutorPromptTextsTest, ComposesOneTemplatePerCatalogueTutorAroundTheSharedParts) {
    PromptTestAssets assets;
    const TutorPromptTexts texts = assets.load();
    const QString replyRules = withoutFinalLineBreak(PromptTestAssets::bundled(replyRulesKey));
    const QString storyRule = withoutFinalLineBreak(PromptTestAssets::bundled(storyRuleKey));
    const QString bastiansStoryRule =
        withoutFinalLineBreak(PromptTestAssets::bundled(personas + QStringLiteral("bastian-kettridge.story_rule.txt")));
    // If both rules were equal, the pair of checks in the loop, one rule present and the other
    // absent, could not hold.
    ASSERT_NE(storyRule, bastiansStoryRule);

    ASSERT_EQ(texts.personaTemplates().size(), std::size_t{tutorCatalogSize});
    EXPECT_EQ(texts.personaTemplates().front().tutorId, QStringLiteral("bastian-kettridge"));
    for (std::size_t i = 0; i < texts.personaTemplates().size(); ++i) {
        const auto& persona = texts.personaTemplates()[i];
        SCOPED_TRACE(persona.tutorId.toStdString());
        // Templates follow the order of the catalogue, so a position in one list is valid in the
        // other.
        EXPECT_EQ(persona.tutorId, tutorCatalogIds()[static_cast<qsizetype>(i)]);
        // Compares addresses: the lookup hands out a pointer to the stored text, not a copy, so it
        // must not outlive the loaded texts.
        EXPECT_EQ(texts.personaTemplate(persona.tutorId), &persona.text);
        // The identity paragraph ends with the shared answer to "are you a real person?".
        EXPECT_TRUE(persona.text.startsWith(test::standInIdentity(persona.tutorId) + QLatin1Char(' ') +
                                            texts.identityAnswer() + QStringLiteral("\n\nYou are talking in English "
                                                                                    "with {name}, {learner_adult} ")));
        // The heading comes from the frame and not from the tutor's file, which is refused if it
        // brings the heading along.
        EXPECT_TRUE(persona.text.contains(QStringLiteral("\n\nYour life, which you can draw on freely:\n") +
                                          test::standInLife(persona.tutorId) + QStringLiteral("\n\nHow you talk:\n- ")));
        const bool bastian = persona.tutorId == QLatin1String("bastian-kettridge");
        // The line breaks on both sides make sure that the rule fills a line of its own.
        EXPECT_TRUE(persona.text.contains(QLatin1Char('\n') + (bastian ? bastiansStoryRule : storyRule) + QLatin1Char('\n')));
        EXPECT_FALSE(persona.text.contains(bastian ? storyRule : bastiansStoryRule));
        EXPECT_TRUE(persona.text.endsWith(QStringLiteral("\n\n") + replyRules));
        // The shared opening must first occur where the reply rules start; an earlier occurrence
        // in a tutor's own text would make this slice too long.
        EXPECT_EQ(persona.text.mid(persona.text.indexOf(personaSharedPartOpening)), replyRules);
        // Markers in double brackets must all be filled by loading, whereas placeholders in single
        // braces are still there, as the {name} in the check above shows.
        EXPECT_FALSE(persona.text.contains(QStringLiteral("[[")));
    }
    // An unknown tutor gives null rather than an exception, so callers must test the pointer.
    EXPECT_EQ(texts.personaTemplate(QStringLiteral("nobody")), nullptr);
    EXPECT_EQ(texts.identityAnswer(), withoutFinalLineBreak(PromptTestAssets::bundled(identityAnswerKey)));
    EXPECT_EQ(texts.greetingReply().learnerGoal, LearnerGoal::chat);

    const QString training = withoutFinalLineBreak(PromptTestAssets::bundled(trainingKey));
    // The instruction is stored as the two halves around its marker. Joining them with the marker
    // must give back the file, which shows that nothing is lost at the cut.
    EXPECT_EQ(texts.trainingInstructionHead() + QStringLiteral("[[finish button]]") + texts.trainingInstructionTail(),
              training);
    EXPECT_TRUE(texts.trainingInstructionTail().startsWith(QStringLiteral(" to return to the main conversation")));
    EXPECT_EQ(texts.trainingLabelRule(), QStringLiteral(" Call it by its English name only, never by the quoted label, "
                                                        "because an English voice reads your reply aloud."));
    // The label rule is a piece of the tail, including its leading space, and must occur there
    // exactly once.
    EXPECT_EQ(texts.trainingInstructionTail().count(texts.trainingLabelRule()), 1);
    ASSERT_NE(texts.correctionRecord(QStringLiteral("en")), nullptr);
    EXPECT_EQ(texts.correctionRecord(QStringLiteral("en"))->cities.front(), QStringLiteral("Manchester"));
    // A tag without a record gives null; the lookup does not fail.
    EXPECT_EQ(texts.correctionRecord(QStringLiteral("de_AT")), nullptr);
}

TEST(TutorPromptTextsTest, AcceptsFilesWithWindowsLineEnds) {
    PromptTestAssets assets;
    assets.write(personas + QStringLiteral("nefira.life.txt"),
                 QString(test::standInLife(QStringLiteral("nefira"))).replace(QStringLiteral("\n"), QStringLiteral("\r\n")) +
                     QStringLiteral("\r\n"));
    const TutorPromptTexts texts = assets.load();
    EXPECT_TRUE(texts.personaTemplate(QStringLiteral("nefira"))->contains(test::standInLife(QStringLiteral("nefira"))));
}

// Each case replaces one asset of an otherwise valid set. Faults in a tutor's own file are
// reported under that file's key. Faults that show only in the composed template are reported
// under the first tutor of the catalogue, even if a shared file caused them, because its template
// is the first to be checked.
TEST(TutorPromptTextsTest, RefusesTextsThatBreakTheirForm) {
    const QString frame = PromptTestAssets::bundled(frameKey);
    const QString replyRules = PromptTestAssets::bundled(replyRulesKey);
    const QString training = PromptTestAssets::bundled(trainingKey);
    const QString life = test::standInLife(QStringLiteral("nefira"));
    const QString identity = test::standInIdentity(QStringLiteral("nefira"));
    const QString nefiraIdentity = personas + QStringLiteral("nefira.identity.txt");
    const QString nefiraLife = personas + QStringLiteral("nefira.life.txt");
    // The lengths in the messages follow from the cuts. A biography cut to 1500 characters, plus a
    // blank line of two and the nine of "And more.", gives 1511, below the minimum of 2000. An
    // identity cut to 300 is below 450.
    const struct {
        QString key;
        // Replaces the whole file. Texts derived by replace() rely on the bundled wording: if the
        // searched phrase is no longer there, the text stays valid, loading succeeds and the case
        // fails.
        QString text;
        // Where one edit breaks two rules, the message shows which is checked first: turning
        // [[identity]] into [[persona]] both removes a required marker and adds an unknown one,
        // and the missing marker is reported.
        QString message;
    } cases[] = {
        {nefiraIdentity, QStringLiteral("I am Nefira.") + identity.mid(7),
         nefiraIdentity + QStringLiteral(": must begin with \"You are \"")},
        {nefiraIdentity, identity.left(300) + QStringLiteral("\n\n") + identity.mid(300),
         nefiraIdentity + QStringLiteral(": must be one paragraph on one line")},
        {nefiraIdentity, identity.left(300),
         nefiraIdentity + QStringLiteral(": the identity has 300 characters, not between 450 and 750")},
        {nefiraIdentity, QStringLiteral("   \n"), nefiraIdentity + QStringLiteral(": is empty")},
        {nefiraLife, QString(life).replace(QStringLiteral("\n\n"), QStringLiteral(" ")),
         nefiraLife + QStringLiteral(": must have several paragraphs, separated by blank lines")},
        {nefiraLife, life + QStringLiteral("\n\nYou often said {name}."),
         nefiraLife + QStringLiteral(": must not hold braces")},
        {nefiraLife, QStringLiteral("Your life, which you can draw on freely:\n") + life,
         nefiraLife + QStringLiteral(": must not repeat the heading, which the template adds")},
        {nefiraLife, life.left(1500) + QStringLiteral("\n\nAnd more."),
         nefiraLife + QStringLiteral(": the biography has 1511 characters, not between 2000 and 6000")},
        {replyRulesKey, QString(replyRules).replace(QStringLiteral("{scan_example}"), QStringLiteral("(none)")),
         QStringLiteral("persona template of bastian-kettridge: holds {scan_example} 0 times, not 1")},
        {replyRulesKey, replyRules + QStringLiteral("Speak {dialect}.\n"),
         QStringLiteral("persona template of bastian-kettridge: holds {dialect} 3 times, not 2")},
        {replyRulesKey, replyRules + QStringLiteral("Dear {learner_nme}.\n"),
         QStringLiteral("persona template of bastian-kettridge: holds the unknown placeholder {learner_nme}")},
        {replyRulesKey, QStringLiteral("Before each reply, think.\n\n") + replyRules,
         replyRulesKey + QStringLiteral(": must begin with \"Before you write each reply\"")},
        {frameKey, frame + QStringLiteral("\n[[life]]\n"), frameKey + QStringLiteral(": must hold [[life]] exactly once")},
        {frameKey, QString(frame).replace(QStringLiteral("[[identity]]"), QStringLiteral("[[persona]]")),
         frameKey + QStringLiteral(": must hold [[identity]] exactly once")},
        {frameKey, frame + QStringLiteral("\n[[biography]]\n"),
         frameKey + QStringLiteral(": holds a marker other than [[identity]], [[identity answer]], [[life]], [[story "
                                   "rule]] and [[reply rules]]")},
        {frameKey, QString(frame).replace(QStringLiteral(" [[identity answer]]"), QString()),
         frameKey + QStringLiteral(": must hold [[identity answer]] exactly once")},
        {identityAnswerKey, QStringLiteral("You are an AI.\nNever name a real person."),
         identityAnswerKey + QStringLiteral(": must be one line that ends with a full stop")},
        {identityAnswerKey, QStringLiteral("You are an AI speaking as [[life]]."),
         identityAnswerKey + QStringLiteral(": must not hold a marker")},
        {identityAnswerKey, QStringLiteral("You are {tutor_name}."), identityAnswerKey + QStringLiteral(": must not hold braces")},
        {greetingReplyKey,
         QStringLiteral(R"({"learnerGoal":"greet","goalEvidence":"start","move":"Greet.","mainMatter":"None.","explored":"none"})"),
         greetingReplyKey + QStringLiteral(": \"learnerGoal\" must be vent, learn, sort_thoughts, decide or chat")},
        {greetingReplyKey,
         QStringLiteral(R"({"learnerGoal":"chat","goalEvidence":"start","move":" Greet.","mainMatter":"None.","explored":"none"})"),
         greetingReplyKey + QStringLiteral(": \"move\" must be a text without white space around it")},
        {greetingReplyKey, QStringLiteral(R"({"learnerGoal":"chat","goalEvidence":"start","move":"Greet.","mainMatter":"None."})"),
         greetingReplyKey + QStringLiteral(": must be one object with learnerGoal, goalEvidence, move, mainMatter and explored")},
        {storyRuleKey, QStringLiteral("Tell stories rarely."),
         storyRuleKey + QStringLiteral(": must be one line that begins with \"- \"")},
        {trainingKey, QString(training).replace(QStringLiteral("[[finish button]]"), QStringLiteral("End practice")),
         trainingKey + QStringLiteral(": must hold [[finish button]] exactly once and no other marker")},
        {trainingKey,
         QString(training).replace(QStringLiteral("[[finish button]] to return"), QStringLiteral("[[finish button]] and return")),
         trainingKey + QStringLiteral(": the finish button's name must be followed by \"to return to the main conversation\"")},
        {trainingKey,
         QString(training).replace(QStringLiteral(" Call it by its English name"), QStringLiteral(" Name it")),
         trainingKey + QStringLiteral(": must hold one sentence that begins \"Call it by its English name\"")},
        {trainingKey,
         QString(training).replace(QStringLiteral("feel ready."),
                                   QStringLiteral("feel ready. Call it by its English name.")),
         trainingKey + QStringLiteral(": must hold one sentence that begins \"Call it by its English name\"")},
        {QStringLiteral("assets/learner_languages/en/correction_explanations.json"),
         QStringLiteral(R"({"adult": ""})"),
         QStringLiteral("assets/learner_languages/en/correction_explanations.json: $.adult must not be blank")},
        {QStringLiteral("assets/learner_languages/en/correction_explanations.json"), QStringLiteral("{"),
         QStringLiteral("assets/learner_languages/en/correction_explanations.json: ")},
    };
    for (const auto& c : cases) {
        // A fresh set for each case, so that the fault of one case does not reach the next.
        PromptTestAssets assets;
        assets.write(c.key, c.text);
        const QString message = failureMessage<FormatError>([&] { assets.load(); });
        // Only the start is compared, because for JSON that cannot be parsed the case gives just
        // the file's key and leaves the parser's own wording open.
        EXPECT_TRUE(message.startsWith(c.message)) << message.toStdString() << "\nexpected: " << c.message.toStdString();
    }

    PromptTestAssets invalidUtf8;
    // The bytes ff and fe occur nowhere in UTF-8. They must be written raw, since a QString would
    // be encoded correctly on the way out. The text is also too short and a single paragraph, so
    // the message shows that the encoding is checked before the form.
    invalidUtf8.writeBytes(nefiraLife, QByteArray("You were born \xff\xfe."));
    EXPECT_EQ(failureMessage<FormatError>([&] { invalidUtf8.load(); }), nefiraLife + QStringLiteral(": not valid UTF-8"));
}

TEST(TutorPromptTextsTest, EveryCatalogueTutorNeedsItsOwnTexts) {
    // The set is filled by hand with the shared texts and those of one tutor, so that the texts of
    // a second one are really absent.
    PromptTestAssets assets(false);
    assets.copyBundled(trainingKey);
    assets.copyBundledSharedPersonaTexts();
    assets.copyBundledGenericContract();
    assets.write(personas + QStringLiteral("bastian-kettridge.identity.txt"), test::standInIdentity(QStringLiteral("b")));
    assets.write(personas + QStringLiteral("bastian-kettridge.life.txt"), test::standInLife(QStringLiteral("b")));
    // The explicit list takes the place of the catalogue. The same assets suffice for one id and
    // fail for two, so the added id alone causes the error.
    EXPECT_NO_THROW(TutorPromptTexts::load(assets.isolatedLocator(), {QStringLiteral("bastian-kettridge")}));
    try {
        TutorPromptTexts::load(assets.isolatedLocator(), {QStringLiteral("bastian-kettridge"), QStringLiteral("nefira")});
        ADD_FAILURE() << "loaded without the texts of nefira";
    } catch (const AssetLoadError& error) {
        // Both texts of the second tutor are absent, and the error names the identity, which is
        // therefore read before the biography.
        EXPECT_EQ(error.assetKey(), personas + QStringLiteral("nefira.identity.txt"));
    }
}

// A template that passes the checks, to be broken one way at a time.
QString validTemplate() {
    // Loaded once and then reused. The dereference copies the text within the same statement,
    // which is needed because the loaded texts that own it are temporary and end with that
    // statement.
    static const QString text = *PromptTestAssets().load().personaTemplate(QStringLiteral("nefira"));
    return text;
}

TEST(TutorPromptTextsTest, TheCheckerFindsEveryStructuralFault) {
    const QString valid = validTemplate();
    // If the starting point were already faulty, each case could report that fault instead of its
    // own.
    ASSERT_NO_THROW(checkPersonaTemplate(QStringLiteral("nefira"), valid));
    const QString life = test::standInLife(QStringLiteral("nefira"));
    // Changes every occurrence in a copy and leaves the valid text alone. The check inside matters
    // because replace() does nothing when the phrase is absent, and the case would then test a
    // valid template.
    const auto replaced = [&valid](const QString& from, const QString& to) {
        EXPECT_TRUE(valid.contains(from)) << from.toStdString();
        return QString(valid).replace(from, to);
    };
    // Finds the line break before the goal line, so the slice starts one further and leaves out
    // both breaks. With breaks at 100 and 300 it takes 199 characters from 101.
    const qsizetype ventLine = valid.indexOf(QStringLiteral("\n- vent: "));
    const qsizetype ventEnd = valid.indexOf(QLatin1Char('\n'), ventLine + 1);
    const QString ventGoalLine = valid.mid(ventLine + 1, ventEnd - ventLine - 1);
    const qsizetype learnLine = valid.indexOf(QStringLiteral("\n- learn: "));
    const QString learnGoalLine = valid.mid(learnLine + 1, valid.indexOf(QLatin1Char('\n'), learnLine + 1) - learnLine - 1);

    // Removes every {name} and then puts exactly two back, one fewer than the minimum of three.
    QString onlyTwoNames = valid;
    onlyTwoNames.replace(QStringLiteral("{name}"), QStringLiteral("Sam"));
    onlyTwoNames.replace(QStringLiteral("Speak natural"), QStringLiteral("{name} {name} Speak natural"));

    // Each text has one structural fault, made by a small edit. To swap the vent and learn lines,
    // the first is parked as "@@"; replacing them directly would leave two equal lines, and the
    // next step would change both.
    const struct {
        const char* fault;
        QString text;
        // The line number for the trailing space is counted from the text before the break that
        // precedes the heading: with n breaks there, that text ends on line n + 1 and the heading
        // stands on line n + 2.
        QString message;
    } cases[] = {
        {"no opening", QStringLiteral("Hello. ") + valid, QStringLiteral("must open with \"You are\"")},
        {"two blank lines", replaced(QStringLiteral("\n\nHow you talk:"), QStringLiteral("\n\n\nHow you talk:")),
         QStringLiteral("must separate paragraphs by one blank line, not more")},
        {"trailing space", replaced(QStringLiteral("How you talk:"), QStringLiteral("How you talk: ")),
         QStringLiteral("line %1 ends with white space").arg(valid.left(valid.indexOf(QStringLiteral("\nHow you talk:"))).count(QLatin1Char('\n')) + 2)},
        {"missing heading", replaced(QStringLiteral("## Error check\n"), QStringLiteral("## Checks\n")),
         QStringLiteral("lacks \"## Error check\"")},
        {"repeated heading", replaced(QStringLiteral("\n\n## Response format\n"),
                                      QStringLiteral("\n\n## Error check\n\n## Response format\n")),
         QStringLiteral("holds \"## Error check\" more than once")},
        {"headings out of order", replaced(QStringLiteral("\nHow to decide:\n"), QStringLiteral("\nHow to choose:\n"))
                                      .replace(QStringLiteral("\n\n## Corrections\n"),
                                               QStringLiteral("\n\nHow to decide:\n- x\n\n## Corrections\n")),
         QStringLiteral("\"Moves you can make:\" must start a paragraph after the sections before it")},
        {"fourteen rules", replaced(QStringLiteral("\nHow you talk:\n"), QStringLiteral("\nHow you talk:\n- Be kind.\n")),
         QStringLiteral("has 14 rules under \"How you talk:\", not 13")},
        {"rule without dash", replaced(QStringLiteral("\nHow you talk:\n- "), QStringLiteral("\nHow you talk:\n")),
         QStringLiteral("every line under \"How you talk:\" must be a rule that begins with \"- \"")},
        {"missing goal line", replaced(learnGoalLine + QLatin1Char('\n'), QString()),
         QStringLiteral("must describe the goals vent, learn, sort_thoughts, decide and chat in this order, one line "
                        "each, not vent, sort_thoughts, decide, chat")},
        {"goals out of order", QString(valid).replace(ventGoalLine, QStringLiteral("@@")).replace(learnGoalLine, ventGoalLine).replace(QStringLiteral("@@"), learnGoalLine),
         QStringLiteral("must describe the goals vent, learn, sort_thoughts, decide and chat in this order, one line "
                        "each, not learn, vent, sort_thoughts, decide, chat")},
        {"goal line elsewhere",
         replaced(QStringLiteral("## Corrections\n\n"), QStringLiteral("## Corrections\n\n- chat: small talk.\n")),
         QStringLiteral("the goal line of chat must stand under \"## Conversation goal\" and describe the goal")},
        {"name too rare", onlyTwoNames, QStringLiteral("holds {name} 2 times, fewer than 3")},
        {"too short", replaced(life, QStringLiteral("A short life.\n\nIndeed.")),
         QStringLiteral("has %1 characters, not between 36600 and 40600")
             .arg(codePointLength(valid) - life.size() + 22)},
        {"too long", replaced(life, life + QStringLiteral("\n\n") + life),
         QStringLiteral("has %1 characters, not between 36600 and 40600")
             .arg(codePointLength(valid) + life.size() + 2)},
    };
    for (const auto& c : cases) {
        // Unlike the loader's cases, the whole message must match, so the counts and the order of
        // goals found are checked too.
        EXPECT_EQ(failureMessage<FormatError>([&] { checkPersonaTemplate(QStringLiteral("nefira"), c.text); }),
                  QStringLiteral("persona template of nefira: ") + c.message)
            << c.fault;
    }
}

class LoadedTutorPromptTextsTest : public ::testing::Test {
protected:
    // Clears what an earlier test in the same program may have installed; the first check below
    // needs the state in which nothing is loaded.
    void SetUp() override { installTutorPromptTextsForTesting(nullptr); }
    void TearDown() override { installTutorPromptTextsForTesting(nullptr); }

    // Loading is asynchronous; settle() runs it to its end on this scheduler and passes its error
    // on to the test.
    VirtualScheduler scheduler;
};

TEST_F(LoadedTutorPromptTextsTest, LoadsOnceAndKeepsTheFirstTextsForTheRun) {
    EXPECT_EQ(failureMessage<StateError>([] { tutorPromptTexts(); }),
              QStringLiteral("Tutor prompt texts have not been loaded (call loadTutorPromptTexts before runApp)."));

    PromptTestAssets broken;
    broken.write(storyRuleKey, QStringLiteral("no dash"));
    // A failed load must leave nothing installed, so that the accessor still throws and a later
    // load can succeed.
    EXPECT_THROW(test::settle(scheduler, loadTutorPromptTexts(broken.locator())), FormatError);
    EXPECT_THROW(tutorPromptTexts(), StateError);

    PromptTestAssets assets;
    test::settle(scheduler, loadTutorPromptTexts(assets.locator()));
    const TutorPromptTexts* first = &tutorPromptTexts();
    EXPECT_EQ(first->personaTemplates().size(), std::size_t{tutorCatalogSize});
    // The same assets made the load fail before. Now it neither throws nor replaces anything,
    // because a set is already installed.
    test::settle(scheduler, loadTutorPromptTexts(broken.locator()));
    // The address must be the same, not just the content, since callers may still hold references
    // to the first set.
    EXPECT_EQ(&tutorPromptTexts(), first);
}

}  // namespace
}  // namespace quorbel
