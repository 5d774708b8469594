/*
 * Checks how the text of a model's answer becomes a TutorReply. decodeTutorReplyObject takes the
 * JSON object out of the text, then tutorReplyFromJson judges its keys and values by the persona
 * flag, the training flag and the learner language; the fixture's read() runs both steps in one
 * call. Broken answers must raise a LanguageModelException whose code and repair instruction fit
 * the fault, and accepted ones are compared field by field. The prompt texts are installed before
 * the first test of the suite and taken away after the last.
 */
#include "product/language_model/tutor_reply/tutor_reply_reader.h"

#include "foundation/errors/errors.h"
#include "foundation/json/json.h"
#include "product/language_model/language_model_exception.h"
#include "tests/product/language_model/tutor_prompt_test_assets.h"
#include "tests/product/models/qstring_printer.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

const LocaleId english(QStringLiteral("en"));
const LocaleId polish(QStringLiteral("pl"));

const QString shape = kTutorReplyShapeInstruction;
const QString textFields = kTutorReplyTextFieldInstruction;
// Both pair instructions are spelled out here instead of being fetched from the product code, so a
// change of wording shows up as a failing test. The rule sentence is the same in both; the example
// differs, because its explanation has to be in the learner's language.
const QString englishPair = QStringLiteral(
    R"(Return correctionEnglishForm and correctionExplanation either both as non-empty strings or both as null. )"
    R"(Example: {"reply":"I understand.","correctionEnglishForm":"my manager told me","correctionExplanation":)"
    R"("Instead of 'he say me', we say 'told me' because after 'say' we can't put the person without 'to'."}.)");
const QString polishPair = QStringLiteral(
    R"(Return correctionEnglishForm and correctionExplanation either both as non-empty strings or both as null. )"
    R"(Example: {"reply":"I understand.","correctionEnglishForm":"I went there yesterday.",)"
    R"("correctionExplanation":"Użyj czasu przeszłego went."}.)");

// A persona answer with all thirteen keys.
const char* personaAnswer = R"({"learnerGoal":" Decide ","goalEvidence":"  weighing two offers ","topicChanged":true,)"
                            R"("move":"ask which offer scares her","errorScan":[" he say me | 1"],)"
                            R"("reply":" Which one keeps you awake? ","correctionKind":"grammar",)"
                            R"("correctionEnglishForm":"He told me.","correctionExplanation":"Use told.",)"
                            R"("mainMatter":"two job offers","explored":"salary","earlierTopics":[],"usedStories":[]})";

class TutorReplyReaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { installTutorPromptTextsForTesting(test::PromptTestAssets().loadShared()); }
    static void TearDownTestSuite() { installTutorPromptTextsForTesting(nullptr); }

    // The defaults describe a generic, non-training reply for an English learner, so a test names
    // just what differs. The language is optional so that a test can leave it out, and the answer
    // goes through fromUtf8 because some answers hold Polish letters.
    static TutorReply read(const char* answer, bool personaKeys = false, bool training = false,
                           std::optional<LocaleId> language = english) {
        return tutorReplyFromJson(decodeTutorReplyObject(QString::fromUtf8(answer)), personaKeys, training, language);
    }
};

// One broken answer with the two things it must lead to. The language decides the outcome in the
// last two rows of the table: they share one answer and differ in the expected instruction.
struct RejectedCase {
    const char* name;
    const char* answer;
    bool personaKeys;
    bool training;
    LocaleId language;
    const char* code;
    QString instruction;
};

// The rows fall into three groups. Text that yields no object gives invalid_tutor_reply with the
// shape instruction; an object with the wrong set of keys gives missing_tutor_reply_fields with
// the shape instruction; the right keys with bad values give invalid_tutor_reply with an
// instruction about those values. The first and third groups share a code, so the instruction must
// be compared too.
TEST_F(TutorReplyReaderTest, SendsEachBrokenAnswerToRepairWithItsInstruction) {
    const std::vector<RejectedCase> cases{
        {"prose before the object", R"(Sure! {"reply":"Hi.","correctionEnglishForm":null,"correctionExplanation":null})",
         false, false, english, "invalid_tutor_reply", shape},
        {"a list", R"([{"reply":"Hi."}])", false, false, english, "invalid_tutor_reply", shape},
        {"an incomplete object", R"({"reply":"Hi.","correctionEnglishForm":null)", false, false, english,
         "invalid_tutor_reply", shape},
        {"a missing key", R"({"reply":"Hi.","correctionEnglishForm":null})", false, false, english,
         "missing_tutor_reply_fields", shape},
        {"a key that is not ignorable",
         R"({"reply":"Hi.","correctionEnglishForm":null,"correctionExplanation":null,"tone":"warm"})", false, false,
         english, "missing_tutor_reply_fields", shape},
        {"persona keys in a generic reply",
         R"({"reply":"Hi.","correctionEnglishForm":null,"correctionExplanation":null,"mainMatter":"x"})", false,
         false, english, "missing_tutor_reply_fields", shape},
        {"persona keys in a training reply", personaAnswer, false, true, english, "missing_tutor_reply_fields",
         shape},
        {"both legacy and current explanation",
         R"({"reply":"Hi.","correctionEnglishForm":"A.","correctionExplanation":"B.","correctionPolishExplanation":"C."})",
         false, false, english, "missing_tutor_reply_fields", shape},
        {"a blank reply", R"({"reply":"  ","correctionEnglishForm":null,"correctionExplanation":null})", false, false,
         english, "invalid_tutor_reply", textFields},
        {"a number as correction",
         R"({"reply":"Hi.","correctionEnglishForm":3,"correctionExplanation":"Use three."})", false, false, english,
         "invalid_tutor_reply", textFields},
        {"a form without explanation, English learner",
         R"({"reply":"Hi.","correctionEnglishForm":"I went.","correctionExplanation":null})", false, false, english,
         "invalid_tutor_reply", englishPair},
        {"a form without explanation, Polish learner",
         R"({"reply":"Hi.","correctionEnglishForm":"I went.","correctionExplanation":null})", false, false, polish,
         "invalid_tutor_reply", polishPair},
    };
    for (const RejectedCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            read(c.answer, c.personaKeys, c.training, c.language);
            // Reached when nothing was thrown. It records a failure under the row's name and lets
            // the loop go on to the remaining rows.
            ADD_FAILURE() << "accepted";
        } catch (const LanguageModelException& failure) {
            EXPECT_EQ(failure.code(), QString::fromLatin1(c.code));
            EXPECT_EQ(failure.repairInstruction(), c.instruction);
        }
    }
}

TEST_F(TutorReplyReaderTest, ReadsTheReplyTheContractAllows) {
    // Blank lines before the object and prose after it are tolerated, while prose before it is
    // rejected in the test above. The braces in {more} are part of a string and must not count
    // towards the end of the object.
    const TutorReply plain = read(
        "\n\n{\"reply\":\"  Tell me {more}. \",\"correctionEnglishForm\":null,\"correctionExplanation\":null}"
        " And some prose after it.");
    EXPECT_EQ(plain.reply(), QStringLiteral("Tell me {more}."));
    EXPECT_FALSE(plain.correctionKind());

    // The escaped quotes must not end the string: a scan that took them for its end would read the
    // brace after "no" as the close of the object and cut the reply short.
    const TutorReply escaped =
        read(R"({"reply":"She said \"no}\" twice.","correctionEnglishForm":null,"correctionExplanation":null})");
    EXPECT_EQ(escaped.reply(), QStringLiteral("She said \"no}\" twice."));

    // The older key correctionPolishExplanation is accepted in place of correctionExplanation; an
    // answer holding both is rejected above. Form and explanation are both trimmed.
    const TutorReply legacy = read(
        R"({"reply":"Hi.","correctionEnglishForm":" I went there. ","correctionPolishExplanation":" Użyj went. "})");
    EXPECT_EQ(legacy.correctionEnglishForm(), QStringLiteral("I went there."));
    EXPECT_EQ(legacy.correctionExplanation(), QStringLiteral("Użyj went."));

    const TutorReply persona = read(personaAnswer, true);
    EXPECT_EQ(persona.reply(), QStringLiteral("Which one keeps you awake?"));
    // " Decide " still names the goal, so neither the spaces nor the capital letter matter.
    EXPECT_EQ(persona.learnerGoal(), LearnerGoal::decide);
    EXPECT_EQ(persona.goalEvidence(), QStringLiteral("weighing two offers"));
    EXPECT_EQ(persona.move(), QStringLiteral("ask which offer scares her"));
    EXPECT_EQ(persona.topicChanged(), true);
    ASSERT_TRUE(persona.errorScan());
    // Entries of the error scan keep their spaces, unlike the trimmed text fields around them.
    EXPECT_EQ((*persona.errorScan())[0], QStringLiteral(" he say me | 1"));
    ASSERT_TRUE(persona.topicNotes());
    EXPECT_EQ(persona.topicNotes()->mainMatter(), QStringLiteral("two job offers"));
    EXPECT_TRUE(persona.dialectDifferences().empty());

    // A persona answer whose notes are unreadable keeps none of them, and is still a reply.
    const TutorReply sparse = read(
        R"({"reply":"Hi.","correctionEnglishForm":null,"correctionExplanation":null,"errorScan":["a",1],)"
        R"("goalEvidence":"  ","topicChanged":"yes","mainMatter":""})",
        true);
    // One entry that is not a string discards the whole scan, not just that entry. Blank evidence,
    // "yes" where a boolean belongs and an empty mainMatter each leave their value unset, and the
    // persona keys that are absent here raise no error either.
    EXPECT_FALSE(sparse.errorScan());
    EXPECT_FALSE(sparse.goalEvidence());
    EXPECT_FALSE(sparse.topicChanged());
    EXPECT_FALSE(sparse.topicNotes());
}

// A form without its explanation would send an ordinary reply to repair. In training it is
// accepted and the correction is dropped, so the pair rule must not be applied to a training
// reply.
TEST_F(TutorReplyReaderTest, ATrainingReplyLosesItsCorrection) {
    const TutorReply reply = read(
        R"({"reply":"Good. Now say it about your sister.","correctionKind":"natural","correctionEnglishForm":"x",)"
        R"("correctionExplanation":null})",
        false, true);
    EXPECT_FALSE(reply.correctionEnglishForm());
    EXPECT_FALSE(reply.correctionExplanation());
    EXPECT_FALSE(reply.correctionKind());
}

TEST_F(TutorReplyReaderTest, ReadsTheCorrectionKind) {
    // The fragment is spliced in right before the closing brace, so it must start with a comma, or
    // be empty to leave the key out.
    const auto kindOf = [](const char* kind) {
        const QString answer = QStringLiteral(R"({"reply":"Hi.","correctionEnglishForm":"I went.",)") +
                               QStringLiteral(R"("correctionExplanation":"Past tense.")") + QString::fromUtf8(kind) +
                               QStringLiteral("}");
        return tutorReplyFromJson(decodeTutorReplyObject(answer), false, false, english).correctionKind();
    };
    EXPECT_EQ(kindOf(R"(,"correctionKind":" Natural ")"), CorrectionKind::natural);
    // Once there is a correction it has a kind: an unknown word, null and a missing key each fall
    // back to grammar.
    EXPECT_EQ(kindOf(R"(,"correctionKind":"idiom")"), CorrectionKind::grammar);
    EXPECT_EQ(kindOf(R"(,"correctionKind":null)"), CorrectionKind::grammar);
    EXPECT_EQ(kindOf(""), CorrectionKind::grammar);
    // Without a correction there is no kind, even when the model names one.
    EXPECT_FALSE(read(R"({"reply":"Hi.","correctionKind":"natural","correctionEnglishForm":null,)"
                      R"("correctionExplanation":null})")
                     .correctionKind());
}

// A missing language raises StateError even though this answer has no correction to explain, so
// the language is required whatever the answer holds.
TEST_F(TutorReplyReaderTest, NeedsTheLearnerLanguage) {
    EXPECT_THROW(read(R"({"reply":"Hi.","correctionEnglishForm":null,"correctionExplanation":null})", false, false,
                      std::nullopt),
                 StateError);
    EXPECT_EQ(tutorReplyCorrectionRepairInstructionFor(english), englishPair);
    EXPECT_EQ(tutorReplyCorrectionRepairInstructionFor(polish), polishPair);
}

}  // namespace
}  // namespace quorbel
