/*
 * Checks the guard that compares a tutor's correction with the learner's message and decides
 * whether the correction is worth showing. A correction is dropped when it says the same as the
 * message, when its words already stand there in a row, or when it reaches over a sentence break
 * with enough words on both sides. The first tests run tables of text pairs through the verdict
 * and through the normalisation used to compare sentences. The last one checks what a verdict
 * other than keep removes from a whole reply.
 */
#include "product/language_model/tutor_reply/correction_guard.h"

#include "tests/product/models/qstring_printer.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorbel {
namespace {

using Verdict = TutorCorrectionGuardVerdict;

// Turns a verdict into text so that a failed check prints a name. The switch has no default, which
// lets the compiler warn when a new verdict is not handled.
const char* verdictName(Verdict verdict) {
    switch (verdict) {
    case Verdict::keep: return "keep";
    case Verdict::identical: return "identical";
    case Verdict::sameWords: return "sameWords";
    case Verdict::multiSentence: return "multiSentence";
    }
    // Reached only by a value outside the enumeration.
    return "?";
}

TEST(TutorCorrectionGuardTest, JudgesCorrectionsAgainstTheLearnerMessage) {
    // The verdicts have an order: "We met at noon" also has all its words in a row, yet counts as
    // identical. Two texts that are empty after normalisation are not identical but fall to
    // sameWords, as does any correction without words.
    struct Case {
        const char* name;
        const char* correction;
        const char* message;
        Verdict verdict;
    };
    const std::vector<Case> cases = {
        // identical
        {"case, curly apostrophe, spaces, full stop", "I don\u2019t  know  where he went.", "i don't know where he went",
         Verdict::identical},
        {"modifier apostrophe and curly quotes", "He said \u201Chi\u201D and didn\u02BCt stay!",
         "he said \"hi\" and didn't stay", Verdict::identical},
        {"trailing marks and spaces", "It works", "It works ?! ... ;:", Verdict::identical},
        {"line breaks count as spaces", "We met\nat noon.", "We met at noon", Verdict::identical},
        {"empty message is never identical", "", "", Verdict::sameWords},
        {"message of marks only", "?", "...", Verdict::sameWords},
        // same words
        {"words stand in a row in the message", "the budget", "we discussed about the budget", Verdict::sameWords},
        {"apostrophes and case ignored", "Dont Know", "I don\u2019t know.", Verdict::sameWords},
        {"punctuation between words ignored", "yesterday, then", "It was yesterday. Then we left", Verdict::sameWords},
        {"no words in the correction", "...", "We left early", Verdict::sameWords},
        // keep
        {"one word fixed in a long message", "I went to the shop yesterday",
         "Yesterday I go to the shop and then I buyed some milk because we had none", Verdict::keep},
        {"words present but not in a row", "we discussed the budget", "we discussed about the budget", Verdict::keep},
        {"message without words", "I went there.", "?!", Verdict::keep},
        // multi-sentence: one word changed, three message words on each side of a sentence break
        {"three words on each side of a sentence break", "went to the shop. Then I bought",
         "Yesterday I go to the shop. Then I bought some milk.", Verdict::multiSentence},
        {"only two words before the break", "to the shop then I bought",
         "Yesterday I go to shop. Then I bought some milk.", Verdict::keep},
        {"only two words after the break", "went to the shop. Then I",
         "Yesterday I go to the shop. Then I bought some milk.", Verdict::keep},
        {"a changed last word aligns as an added word", "the shop yesterday then I bought",
         "I went to the shop yesterday. Then I buyed some milk.", Verdict::keep},
        {"question mark breaks", "where did you go? I stayed at homes",
         "Where you went? I stayed at home yesterday.", Verdict::multiSentence},
        {"exclamation mark breaks", "went to the shop! Then I bought",
         "Yesterday I go to the shop! Then I bought some milk.", Verdict::multiSentence},
        {"no break without a sentence mark", "went to the shop, then I bought",
         "Yesterday I go to the shop, then I bought some milk.", Verdict::keep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The literals hold the curly marks as UTF-8 bytes, so both texts must be decoded with
        // fromUtf8.
        EXPECT_STREQ(verdictName(tutorCorrectionGuardVerdict(QString::fromUtf8(c.correction), QString::fromUtf8(c.message))),
                     verdictName(c.verdict));
    }
}

TEST(TutorCorrectionGuardTest, NormalizesSentencesForComparison) {
    struct Case {
        const char* text;
        const char* normalized;
    };
    // Normalising lowers the case, straightens curly marks, joins runs of spaces and drops marks
    // and spaces at the end. Marks inside stay: "A.B." loses only its last full stop, and "Wait,
    // what?! " keeps its comma. A text of marks only becomes empty.
    const std::vector<Case> cases = {
        {"  It\u2019s  \u201CFine\u201D\u2026 ", "it's \"fine\""},
        {"Wait,  what?! ", "wait, what"},
        {"\u201EQuoted\u201F", "\"quoted\""},
        {"A.B.", "a.b"},
        {" ... ", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalizeSentenceForComparison(QString::fromUtf8(c.text)), QString::fromUtf8(c.normalized)) << c.text;
    }
}

// Contractions are compared in their full forms, so a contracted word is two words of the
// message: each case has two words before or after the break, or three when the contraction
// counts twice.
TEST(TutorCorrectionGuardTest, CountsContractionsAsTheirFullForms) {
    struct Case {
        const char* correction;
        const char* message;
        Verdict verdict;
    };
    // "We was late. It's fine." has three words before the break, and after it "it is fine" also
    // makes three, so the break counts; read as one word, "It's" would leave two. "The cat's"
    // stays at two words, because the ending is not expanded after just any word.
    const std::vector<Case> cases = {
        {"we were late. It is fine", "We was late. It's fine.", Verdict::multiSentence},
        {"we were late. It is fine", "We was late. It\u2019s fine.", Verdict::multiSentence},
        {"she has a cat. I do not", "She have a cat. I don't mind.", Verdict::multiSentence},
        {"I am tired. He goes home", "I'm tired. He go home.", Verdict::multiSentence},
        {"I can not. She goes too", "I can't. She go too.", Verdict::multiSentence},
        {"it will not. He goes too", "It won't. He go too.", Verdict::multiSentence},
        {"let us go. She comes too", "Let's go. She come too.", Verdict::multiSentence},
        {"you would know. He says so", "You'd know. He say so.", Verdict::multiSentence},
        {"we will see. She comes later", "We'll see. She come later.", Verdict::multiSentence},
        {"they are here. He goes now", "They're here. He go now.", Verdict::multiSentence},
        {"we have won. He goes now", "We've won. He go now.", Verdict::multiSentence},
        {"where is it. He goes now", "Where's it. He go now.", Verdict::multiSentence},
        // A possessive and a bare "n't" are single words.
        {"the cat is. He goes now", "The cat's. He go now.", Verdict::keep},
        {"so not. He goes now", "So n't. He go now.", Verdict::keep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_STREQ(verdictName(tutorCorrectionGuardVerdict(QString::fromUtf8(c.correction), QString::fromUtf8(c.message))),
                     verdictName(c.verdict));
    }
}

TEST(TutorCorrectionGuardTest, DropsOnlyTheCorrectionOfAGuardedReply) {
    // The reply fills many fields beside the correction, so that a field removed by mistake shows
    // up in the comparison below.
    TopicNotes notes(QStringLiteral("A trip"), QStringLiteral("the train"), {}, {QStringLiteral("the bridge")});
    const TutorReply reply(TutorReplyFields{
        .reply = QStringLiteral("Tell me more."),
        .learnerTranslation = QStringLiteral("Powiedz mi wi\u0119cej."),
        .correctionKind = CorrectionKind::natural,
        .correctionEnglishForm = QStringLiteral("the budget"),
        .correctionExplanation = QStringLiteral("No 'about'."),
        .dialectDifferences = {DialectDifference(QStringLiteral("truck"), QStringLiteral("lorry"),
                                                 DialectDifferenceKind::word, QStringLiteral("A big car."), std::nullopt)},
        .topicNotes = notes,
        .move = QStringLiteral("Ask for details."),
        .errorScan = ImmutableList<QString>{QStringLiteral("discussed about | minor")},
        .learnerGoal = LearnerGoal::chat,
        .goalEvidence = QStringLiteral("a trip"),
        .topicChanged = false,
    });

    // The correction "the budget" stands word for word in this message, so it corrects nothing and
    // is dropped.
    const TutorCorrectionGuardResult dropped =
        tutorReplyWithGuardedCorrection(reply, QStringLiteral("We discussed about the budget."));
    EXPECT_EQ(dropped.verdict, Verdict::sameWords);
    // The expectation starts from a copy of the original fields, so whatever is not cleared here
    // must survive, including the error scan and the topic notes.
    TutorReplyFields expected = reply.fields();
    expected.correctionKind.reset();
    expected.correctionEnglishForm.reset();
    expected.correctionExplanation.reset();
    // The dialect differences go together with the correction, although they are a field of their
    // own.
    expected.dialectDifferences = {};
    EXPECT_EQ(dropped.reply.fields(), expected);

    // The same reply is kept when the message does not contain the correction's words in a row, so
    // the verdict depends on the message and not on the reply alone.
    const TutorCorrectionGuardResult kept = tutorReplyWithGuardedCorrection(reply, QStringLiteral("We talked about money."));
    EXPECT_EQ(kept.verdict, Verdict::keep);
    EXPECT_EQ(kept.reply, reply);

    // Without a corrected form there is nothing to judge: the verdict is keep, and even an
    // explanation standing alone is left in place.
    const TutorReply plain(TutorReplyFields{.reply = QStringLiteral("Nice."), .correctionExplanation = QStringLiteral("x")});
    const TutorCorrectionGuardResult untouched = tutorReplyWithGuardedCorrection(plain, QStringLiteral("Nice."));
    EXPECT_EQ(untouched.verdict, Verdict::keep);
    EXPECT_EQ(untouched.reply, plain);
}

}  // namespace
}  // namespace quorbel
