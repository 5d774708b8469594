/*
 * Checks the notes added to a turn: their exact wording, the exchanges they fall on and the
 * filling of their placeholders. The timing tests build a list of turns and work from the exchange
 * number derived from it, in which dialect markers don't count. The wording tests need texts
 * installed for the whole program, so a fixture installs them once for its group and removes them
 * at the end. The final test removes them itself and expects each function that depends on them to
 * throw.
 */
#include "product/language_model/tutor_prompt/turn_notes.h"

#include "foundation/errors/errors.h"
#include "product/assets/asset_locator.h"
#include "product/language_model/tutor_prompt/reply_shape.h"
#include "product/language_model/tutor_prompt/turn_note_texts.h"
#include "product/models/tutor_catalog.h"
#include "tests/product/language_model/tutor_prompt_test_assets.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/support/utf8_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorbel {
namespace {

using test::q;

ConversationTurn exchange(const char* reply) {
    return ConversationTurn::exchange(QStringLiteral("turn-1"), QStringLiteral("Hello."),
                                      TutorReply(TutorReplyFields{.reply = q(reply)}), LearnerInputChannel::typed);
}

ConversationTurn marker() {
    return ConversationTurn::marker(QStringLiteral("variant-1"), QStringLiteral("US English to UK English"));
}

// The persona form of the reminder names three correction fields, correctionKind among them. The
// wording is repeated here in full so that any change to the instruction has to be made knowingly
// in both places.
const QString personaReminder = QStringLiteral(
    "Reminder: read the next learner message sentence by sentence. If it contains at least one real language error, "
    "return one correction (correctionKind, correctionEnglishForm and correctionExplanation, as described above) and "
    "keep reply free of corrections; return all three as null only when the message has no real error, or when the "
    "learner speaks of harming themselves or someone else, or of a death, a grave loss or a trauma, because such a "
    "message is never corrected. Return only the one JSON object with all the keys from the response format.");
// The generic form has no correctionKind: it speaks of two fields to be null together, and of
// three keys in all, reply included.
const QString genericReminder = QStringLiteral(
    "Reminder: read the next learner message sentence by sentence. If it contains at least one real language error, "
    "return one correction (correctionEnglishForm and correctionExplanation, as described above) and keep reply free "
    "of corrections; return both as null only when the message has no real error, or when the learner speaks of "
    "harming themselves or someone else, or of a death, a grave loss or a trauma, because such a message is never "
    "corrected. Return only the one JSON object with all three keys.");
const QString firstReplyNote = QStringLiteral(
    "This is your first reply to the learner's own words, so this one time address the learner by name once, in the "
    "reply itself.");

// The first argument adds the name note, the second selects the persona or the generic reminder.
// The reminder comes first in the list in both forms.
TEST(TurnNotesTest, RemindsOfTheCorrectionAndOnTheFirstReplyOfTheName) {
    EXPECT_EQ(MainConversationTemplate::turnNotes(true, true), (QStringList{personaReminder, firstReplyNote}));
    EXPECT_EQ(MainConversationTemplate::turnNotes(false, true), QStringList{personaReminder});
    EXPECT_EQ(MainConversationTemplate::turnNotes(true, false), (QStringList{genericReminder, firstReplyNote}));
    EXPECT_EQ(MainConversationTemplate::turnNotes(false, false), QStringList{genericReminder});
}

TEST(TurnNotesTest, CountsExchangesNotMarkers) {
    // The number is that of the reply to come, so it is 1 when nothing has been said.
    EXPECT_EQ(exchangeNumberOf({}), 1);
    // Four turns, one of them a dialect marker: the next reply belongs to exchange 4.
    const std::vector<ConversationTurn> turns{exchange("A."), exchange("B."), marker(), exchange("C.")};
    EXPECT_EQ(exchangeNumberOf(turns), 4);
    // The first three turns are two exchanges and the marker, so the next is exchange 3. This also
    // shows that a marker at the very end is not counted.
    EXPECT_EQ(exchangeNumberOf(std::span(turns).first(3)), 3);
}

// Which exchange gets which note, in a conversation whose replies all look alike and which
// changed dialect once: the name on the first reply, the analogy on every sixth, the form hint
// after three alike replies but never on the two exchanges after it had one.
TEST(TurnNotesTest, EachNoteFallsOnItsExchange) {
    struct Row {
        int exchange;
        bool firstReply;
        bool analogy;
        bool formHint;
    };
    // Exchange 4 is the first with three replies behind it. Its hint blocks 5 and 6, so the next
    // falls on 7, then on 10 and 13. The analogy exchanges 6 and 12 lie within those blocked
    // pairs, so in this table no exchange has both notes.
    const std::vector<Row> expected = {
        {1, true, false, false},  {2, false, false, false},  {3, false, false, false}, {4, false, false, true},
        {5, false, false, false}, {6, false, true, false},   {7, false, false, true},  {8, false, false, false},
        {9, false, false, false}, {10, false, false, true},  {11, false, false, false}, {12, false, true, false},
        {13, false, false, true},
    };
    std::vector<ConversationTurn> turns;
    for (const Row& row : expected) {
        SCOPED_TRACE(row.exchange);
        // Derived from the turns, not from the loop, so that the counting is tested together with
        // the rules that use it.
        const int exchangeNumber = exchangeNumberOf(turns);
        EXPECT_EQ(exchangeNumber, row.exchange);
        // The reminder is there in any case, so a size of 2 means that the first-reply note was
        // added.
        EXPECT_EQ(MainConversationTemplate::turnNotes(turns.empty(), true).size() == 2, row.firstReply);
        EXPECT_EQ(isAnalogyExchange(exchangeNumber), row.analogy);
        EXPECT_EQ(formHintDescription(turns).has_value(), row.formHint);
        // The same reply each time gives the same signature: short, one paragraph, ending with a
        // question.
        turns.push_back(exchange("That sounds hard. What happened then?"));
        // At exchange 6 the list then holds six turns, five exchanges and the marker. Counting
        // turns would give 7 and move the analogy off its place.
        if (row.exchange == 5) {
            turns.push_back(marker());
        }
    }
}

// Words are runs of characters between white space, and the no-break space separates as well.
// Punctuation stays with its word, so "(failed);" is one. Chinese characters written without a
// space count as a single word, and an emoji standing alone is one too, which gives 2 in the last
// case.
TEST(TurnNotesTest, CountsTheWordsOfANote) {
    struct Case {
        const char* text;
        int words;
    };
    for (const Case& c : std::vector<Case>{{"", 0},
                                           {"   \n\t", 0},
                                           {"agreed: talk on Sunday", 4},
                                           {"  one\u00A0two\nthree\tfour  ", 4},
                                           {"tried: notes (failed); open: what to say first", 8},
                                           {"\u4E2D\u6587 \U0001F600", 2}}) {
        EXPECT_EQ(topicNotesWordCount(q(c.text)), c.words) << c.text;
    }
}

// Tests that need the installed texts use this fixture. The texts are read once for the whole
// group, so a test in it must not replace or unload them.
class TurnNotesWithTextsTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        installTurnNoteTextsForTesting(std::make_shared<const TurnNoteTexts>(TurnNoteTexts::load(AssetLocator::standard())));
        // The temporary object and its folder last until the end of this statement, so the shared
        // texts must by then hold in memory all that the tests read.
        installTutorPromptTextsForTesting(test::PromptTestAssets().loadShared());
    }
    static void TearDownTestSuite() {
        // Both are program-wide, so leaving them installed would let a later test pass without
        // loading what it needs.
        installTurnNoteTextsForTesting(nullptr);
        installTutorPromptTextsForTesting(nullptr);
    }
};

TEST_F(TurnNotesWithTextsTest, AsksToCompactAnOvergrownExploredNote) {
    // One word above the limit, the smallest count for which the instruction is due. The number
    // must appear in the text in place of {count}.
    const QString instruction = topicNotesCompactInstruction(251);
    EXPECT_TRUE(instruction.startsWith(q("Your explored note has 251 words, far too long. In this reply rewrite "
                                         "explored under 150 words in two parts. ")));
    // Any brace left over would be a placeholder sent to the model unfilled.
    EXPECT_FALSE(instruction.contains(QLatin1Char('{')));
    EXPECT_TRUE(instruction.contains(q("agreed:")));
    // The instruction is due above 250 words, so 250 words are not too many.
    EXPECT_EQ(kExploredNoteWordLimit, 250);
    QString note;
    for (int i = 0; i < 251; ++i) {
        // The note ends in a space, which must not count as a further word.
        note += QStringLiteral("word ");
    }
    EXPECT_GT(topicNotesWordCount(note), kExploredNoteWordLimit);
    // Cutting at the first space drops one word and leaves 250, exactly the limit. Together with
    // the line above this pins the border between a note that is left alone and one that is to be
    // compacted.
    EXPECT_EQ(topicNotesWordCount(note.section(QLatin1Char(' '), 1)), kExploredNoteWordLimit);
}

TEST_F(TurnNotesWithTextsTest, NamesTheStoriesAlreadyUsedInTheAnalogyNote) {
    // An empty list still needs words in the sentence, so "none yet" takes the place of the
    // stories.
    const QString none = characterAnalogyNote({});
    EXPECT_TRUE(none.contains(q("Already used: none yet.")));
    const QString two = characterAnalogyNote({q("the bridge from both banks"), q("my first exam")});
    EXPECT_TRUE(two.contains(q("Already used: the bridge from both banks; my first exam.")));
    EXPECT_FALSE(two.contains(q("{used}")));
    // The notes may differ by nothing but the filled-in part: 41 characters of stories against 8
    // of "none yet", so 33 in all. Comparing lengths avoids repeating the bundled text here.
    EXPECT_EQ(two.size() - none.size(), q("the bridge from both banks; my first exam").size() - q("none yet").size());
}

TEST_F(TurnNotesWithTextsTest, RemindsOfTheCurrentGoalThenOfAllFive) {
    const QString fiveGoals = QString(turnNoteTexts().fiveGoals()).replace(q("{name}"), q("Ola"));
    // Without a current goal, as before any reply has named one, the reminder is just the list of
    // five with the name filled in.
    EXPECT_EQ(goalReminder(std::nullopt, q("Ola")), fiveGoals);
    EXPECT_TRUE(fiveGoals.startsWith(q("The five goals and how to recognise that Ola needs one now:\n- vent: ")));

    // The expected descriptions are read from the first persona template instead of being written
    // out here, so rewording that template doesn't break the test.
    const QString& firstTemplate = tutorPromptTexts().personaTemplates().front().text;
    ASSERT_EQ(tutorPromptTexts().personaTemplates().front().tutorId, q("bastian-kettridge"));
    for (const LearnerGoal goal : allLearnerGoals) {
        const QString wireName = learnerGoalWireName(goal);
        // The leading line feed ties the match to the start of a line, so the same words inside a
        // sentence are not taken for a goal line.
        const QString line = q("\n- ") + wireName + q(": ");
        const qsizetype at = firstTemplate.indexOf(line);
        ASSERT_GE(at, 0) << wireName.toStdString();
        // The search for the end starts at + 1, because `at` is itself a line feed. For "\n- vent:
        // listens.\n" with at = 0 the prefix has 9 characters and the next line feed is at 17, so
        // 17 - 0 - 9 = 8 characters remain: "listens.".
        const QString description =
            firstTemplate.mid(at + line.size(), firstTemplate.indexOf(QLatin1Char('\n'), at + 1) - at - line.size());
        SCOPED_TRACE(wireName.toStdString());
        // The current goal comes first and the full list follows after a blank line. The
        // description may hold {name} as well, so it is filled there too.
        EXPECT_EQ(goalReminder(goal, q("Ola")),
                  q("Current goal from your last reply: ") + wireName +
                      q(". Keep it unless the next message clearly calls for another, and serve it as described: ") +
                      QString(description).replace(q("{name}"), q("Ola")) + q("\n\n") + fiveGoals);
    }
}

TEST(GoalDescriptionsTest, ReadsTheGoalLinesOfATemplate) {
    // Each line tests one condition. A goal line starts at the margin, names a known goal in full
    // and has a space after the colon; so the indented learn, venting and chat are left out. A
    // goal given twice keeps its later description, here "second wins".
    const QString text = q("Intro.\n"
                           "- vent: listens.\n"
                           "  - learn: indented, not a goal line\n"
                           "- venting: not a goal\n"
                           "- decide: first\n"
                           "- sort_thoughts: orders {name}'s threads.\n"
                           "- decide: second wins\n"
                           "- chat:no space\n");
    // {name} stays as it is: this function just reads the lines, and filling the name is left to
    // its callers.
    const QHash<QString, QString> expected{{q("vent"), q("listens.")},
                                           {q("sort_thoughts"), q("orders {name}'s threads.")},
                                           {q("decide"), q("second wins")}};
    EXPECT_EQ(goalDescriptionsOf(text), expected);
}

TEST_F(TurnNotesWithTextsTest, KeepsEachPersonasPointOfView) {
    // Compared in full once, to show how the frame, the short name, the tutor's view and the
    // learner's name are joined.
    EXPECT_EQ(archetypeReminder(q("Ola"), q("bastian-kettridge")),
              q("Stay in character as Bastian: whatever side of Ola's matter you take up next, look at it the way "
                "you do, as a painter and inventor: noticing what could be built, tested and improved, and how it "
                "looks from an angle nobody has tried. Your view decides how you "
                "see that side, not which side you discuss: move the main matter forward as your notes say, open "
                "sides not yet explored, give advice only where the goal calls for it, and do not keep returning to "
                "the same theme or kind of question. Do not reuse a phrase, opening, image or story already used in "
                "this conversation, and ask a question only where the goal asks for one, never more than one."));
    // This view holds {name} itself, so the name must be filled after the view has been put into
    // the frame, or in both parts.
    EXPECT_TRUE(archetypeReminder(q("Ola"), q("greta-lindqvist"))
                    .contains(q("as a physicist: separating what Ola knows from what they only assume and, if "
                                "hope plays a part, from what they would like to be true, and seeing how it could "
                                "be checked. ")));
    // Covers the tutors not compared word for word: whatever their view says, no placeholder may
    // remain.
    for (const QString& tutorId : tutorCatalogIds()) {
        const QString reminder = archetypeReminder(q("Ola"), tutorId);
        EXPECT_TRUE(reminder.startsWith(q("Stay "))) << tutorId.toStdString();
        EXPECT_FALSE(reminder.contains(QLatin1Char('{'))) << tutorId.toStdString();
    }
    // The exception is caught by hand because its message is checked too. Unlike the lookup on the
    // loaded texts, which returns null, this function throws for an unknown tutor.
    try {
        archetypeReminder(q("Ola"), q("nobody"));
        ADD_FAILURE() << "a reminder for a tutor without one";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), q("No archetype reminder for nobody"));
    }
}

TEST_F(TurnNotesWithTextsTest, FillsTheNameIntoTheParagraphRule) {
    const QString rule = tutorReplyParagraphRule(q("Ola"));
    EXPECT_TRUE(rule.contains(q("back to Ola")));
    EXPECT_FALSE(rule.contains(q("{name}")));
    // Filling in the placeholder itself must give back the loaded text unchanged, which shows that
    // the name is the one thing replaced.
    EXPECT_EQ(tutorReplyParagraphRule(q("{name}")), turnNoteTexts().paragraphRule());
}

TEST(TurnNotesWithoutTextsTest, NeedTheTextsLoaded) {
    // Unloads explicitly, so the result doesn't depend on which tests ran before.
    installTurnNoteTextsForTesting(nullptr);
    EXPECT_THROW(tutorReplyParagraphRule(q("Ola")), StateError);
    EXPECT_THROW(characterAnalogyNote({}), StateError);
    // nefira is a catalogue tutor with a reminder once the texts are loaded, so the error here
    // comes from the texts not being loaded and not from an unknown tutor.
    EXPECT_THROW(archetypeReminder(q("Ola"), q("nefira")), StateError);
    EXPECT_THROW(goalReminder(std::nullopt, q("Ola")), StateError);
    EXPECT_THROW(topicNotesCompactInstruction(300), StateError);
}

}  // namespace
}  // namespace quorbel
