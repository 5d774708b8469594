/*
 * Checks how a past exchange is turned back into a user message and an assistant message for the
 * model, where the assistant message is the reply as JSON. Persona replies get the full set of
 * keys and generic replies only three. The same turn also passes through a character count, which
 * must agree with the written messages, and through a token estimate built on that count. Blank
 * texts are refused by both the writing and the counting. Expected JSON is compared as text, so
 * key order and the choice between null, an empty list and a missing key all matter.
 */
#include "product/language_model/tutor_prompt/history_messages.h"

#include "foundation/errors/errors.h"
#include "foundation/json/json.h"
#include "product/language_model/language_model_exception.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/support/utf8_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace quorbel {
namespace {

using test::q;

// The id and the input channel are the same for every turn, since no expectation here depends on
// them. The reply is taken by value and moved, so each call uses up its own copy.
ConversationTurn turnOf(const char* message, TutorReplyFields reply) {
    return ConversationTurn::exchange(QStringLiteral("turn-1"), q(message), TutorReply(std::move(reply)),
                                      LearnerInputChannel::speech);
}

// The padding around the reply and the English form must be trimmed, while the blank line inside
// the reply must survive. The translation and the dialect differences are set although neither
// JSON form writes them, so either one leaking into the history would break the exact comparisons.
TutorReplyFields fullPersonaReply() {
    return TutorReplyFields{
        .reply = q("  That sounds hard.\n\nWhat happened next?  "),
        .learnerTranslation = q("To brzmi ci\u0119\u017Cko."),
        .correctionKind = CorrectionKind::natural,
        .correctionEnglishForm = q(" had a party "),
        .correctionExplanation = q("Say \"had\", not \"made\"."),
        .dialectDifferences = {DialectDifference(q("vacation"), q("holiday"), DialectDifferenceKind::word,
                                                 q("Time off."), std::nullopt)},
        .topicNotes = TopicNotes(q("A party"), q("who came"), {q("work")}, {q("the bridge"), q("my first exam")}),
        .move = q("Ask what went wrong."),
        .errorScan = ImmutableList<QString>{q("made a party | 1")},
        .learnerGoal = LearnerGoal::sortThoughts,
        .goalEvidence = q("thinks aloud"),
        .topicChanged = true,
    };
}

TEST(HistoryTurnMessagesTest, WritesTheReplyBackInTheModelsOwnForm) {
    struct Case {
        const char* name;
        TutorReplyFields reply;
        bool personaKeys;
        const char* assistant;
    };
    // Keeps the correction itself and drops only its kind; used after the loop to check the
    // default.
    TutorReplyFields kindless = fullPersonaReply();
    kindless.correctionKind.reset();
    TutorReplyFields bare{.reply = q("Fine.")};
    // An empty scan is not the same as none: it is written as [], while the bare reply's missing
    // scan becomes null.
    TutorReplyFields emptyScan = fullPersonaReply();
    emptyScan.errorScan = ImmutableList<QString>{};
    // A missing move leaves its key out altogether. The other absent values keep their key with
    // null, or with [] for the two topic lists.
    emptyScan.move.reset();
    emptyScan.topicNotes = TopicNotes(q("Films"), std::nullopt, {}, {});
    const std::vector<Case> cases = {
        {"persona, every field", fullPersonaReply(), true,
         R"({"learnerGoal":"sort_thoughts","goalEvidence":"thinks aloud","topicChanged":true,)"
         R"("move":"Ask what went wrong.","errorScan":["made a party | 1"],)"
         R"("reply":"That sounds hard.\n\nWhat happened next?","correctionKind":"natural",)"
         R"("correctionEnglishForm":"had a party","correctionExplanation":"Say \"had\", not \"made\".",)"
         R"("mainMatter":"A party","explored":"who came","earlierTopics":["work"],)"
         R"("usedStories":["the bridge","my first exam"]})"},
        {"generic, every field", fullPersonaReply(), false,
         R"({"reply":"That sounds hard.\n\nWhat happened next?","correctionEnglishForm":"had a party",)"
         R"("correctionExplanation":"Say \"had\", not \"made\"."})"},
        {"persona, nothing but the reply", bare, true,
         R"({"learnerGoal":null,"goalEvidence":null,"topicChanged":null,"errorScan":null,"reply":"Fine.",)"
         R"("correctionKind":null,"correctionEnglishForm":null,"correctionExplanation":null,)"
         R"("mainMatter":null,"explored":null,"earlierTopics":[],"usedStories":[]})"},
        {"generic, nothing but the reply", bare, false,
         R"({"reply":"Fine.","correctionEnglishForm":null,"correctionExplanation":null})"},
        {"persona, empty scan, no move, notes without explored", emptyScan, true,
         R"({"learnerGoal":"sort_thoughts","goalEvidence":"thinks aloud","topicChanged":true,"errorScan":[],)"
         R"("reply":"That sounds hard.\n\nWhat happened next?","correctionKind":"natural",)"
         R"("correctionEnglishForm":"had a party","correctionExplanation":"Say \"had\", not \"made\".",)"
         R"("mainMatter":"Films","explored":null,"earlierTopics":[],"usedStories":[]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The learner's message is padded as well, so this also shows that the user message is
        // trimmed before it is sent.
        const auto messages = historyTurnMessages(turnOf("  I made a party. \n", c.reply), c.personaKeys);
        EXPECT_EQ(messages[0], ChatMessage::user(q("I made a party.")));
        EXPECT_EQ(messages[1], ChatMessage::assistant(q(c.assistant)));
    }

    // A correction without a kind is a grammar correction; only persona replies name the kind.
    const ConversationTurn kindlessTurn = turnOf("I made a party.", kindless);
    // The expected text is the first case with one word exchanged, so nothing else in the object
    // may change when the kind is missing.
    EXPECT_EQ(historyTurnMessages(kindlessTurn, true)[1].content,
              q(cases[0].assistant).replace(QStringLiteral("\"natural\""), QStringLiteral("\"grammar\"")));
    // The generic form never writes the kind, so the result equals that of the reply that had one.
    EXPECT_EQ(historyTurnMessages(kindlessTurn, false)[1].content, q(cases[1].assistant));
}

// Each case leaves exactly one text blank, and the rest of the turn is valid, so the refusal can
// only come from that text. White space alone counts as blank, just like an empty string.
TEST(HistoryTurnMessagesTest, RefusesBlankTexts) {
    struct Case {
        const char* name;
        const char* message;
        TutorReplyFields reply;
    };
    const std::vector<Case> cases = {
        {"blank message", " \n ", TutorReplyFields{.reply = q("Fine.")}},
        {"blank reply", "Hello", TutorReplyFields{.reply = q("\t")}},
        {"blank correction form", "Hello",
         TutorReplyFields{.reply = q("Fine."), .correctionEnglishForm = q(" "), .correctionExplanation = q("Why.")}},
        {"blank explanation", "Hello",
         TutorReplyFields{.reply = q("Fine."), .correctionEnglishForm = q("Hi."), .correctionExplanation = q("")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConversationTurn turn = turnOf(c.message, c.reply);
        for (const bool personaKeys : {true, false}) {
            // A plain EXPECT_THROW would not show the error code, so the exception is caught by
            // hand. The failure after the call fires if nothing is thrown.
            try {
                historyTurnMessages(turn, personaKeys);
                ADD_FAILURE() << "no failure";
            } catch (const LanguageModelException& error) {
                EXPECT_EQ(error.code(), QStringLiteral("invalid_input"));
            }
            // The count does not write the messages, so it needs the same refusal of its own;
            // otherwise a turn could be measured that can never be sent.
            EXPECT_THROW(historyTurnCharacters(turn, personaKeys), LanguageModelException);
        }
    }
}

TEST(HistoryTurnMessagesTest, GoalKeysOfAReplyOrOfNone) {
    const TutorReply reply(fullPersonaReply());
    EXPECT_EQ(writeJson(historyGoalKeys(&reply)),
              R"({"learnerGoal":"sort_thoughts","goalEvidence":"thinks aloud","topicChanged":true})");
    // Only the goal is set. The other two keys must still appear, with null.
    const TutorReply partial(TutorReplyFields{.reply = q("Hi."), .learnerGoal = LearnerGoal::decide});
    EXPECT_EQ(writeJson(historyGoalKeys(&partial)), R"({"learnerGoal":"decide","goalEvidence":null,"topicChanged":null})");
    // A null pointer stands for no reply and gives the same three keys, so the shape of the object
    // does not depend on there being one.
    EXPECT_EQ(writeJson(historyGoalKeys(nullptr)), R"({"learnerGoal":null,"goalEvidence":null,"topicChanged":null})");
}

// The size of a turn is counted without writing its messages; it must be the size of what is sent,
// escapes and characters outside the Basic Multilingual Plane included.
TEST(HistoryTurnMessagesTest, CountsTheCharactersOfWhatIsSent) {
    std::vector<TutorReplyFields> replies;
    replies.push_back(fullPersonaReply());
    replies.push_back(TutorReplyFields{.reply = q("Fine.")});
    TutorReplyFields awkward = fullPersonaReply();
    awkward.reply = q("Tab\there, \"quotes\", back\\slash, bell\x07, nul") + QChar(0) + q(" and \u00E9\U0001F600 \u2028.");
    awkward.correctionExplanation = q("Line\r\nbreak \x1F\b\f end");
    // Half of a surrogate pair has no valid UTF-8 form, so it cannot come from a literal and is
    // put in as a single QChar.
    awkward.move = QString(QChar(0xD800)) + q(" lone surrogate");
    awkward.topicNotes = TopicNotes(q("\u4E2D\u6587"), std::nullopt, {q("a\"b")}, {});
    // The second entry is a backslash and the letter n, not a line break, so the backslash has to
    // be counted twice. The last entry is empty but still takes quotes and a comma.
    awkward.errorScan = ImmutableList<QString>{q("x | minor"), q("\\n | 4"), q("")};
    replies.push_back(awkward);
    // Swaps values for null and true for false, whose lengths differ, so a count with fixed
    // lengths for these would be caught.
    TutorReplyFields noCorrection = awkward;
    noCorrection.correctionEnglishForm.reset();
    noCorrection.correctionExplanation.reset();
    noCorrection.topicChanged = false;
    noCorrection.learnerGoal.reset();
    replies.push_back(noCorrection);

    for (std::size_t i = 0; i < replies.size(); ++i) {
        const ConversationTurn turn = turnOf(" Caf\u00E9 \"ol\u00E9\"\U0001F600\n ", replies[i]);
        for (const bool personaKeys : {true, false}) {
            SCOPED_TRACE(testing::Message() << "reply " << i << (personaKeys ? " persona" : " generic"));
            const auto messages = historyTurnMessages(turn, personaKeys);
            // Sizes are in UTF-16 units, as QString counts them, so the emoji in the learner's
            // message counts as two.
            EXPECT_EQ(historyTurnCharacters(turn, personaKeys), messages[0].content.size() + messages[1].content.size());
        }
    }
}

TEST(HistoryTurnMessagesTest, EstimatesTokensRoundingUp) {
    // "Hi!." and a generic reply object of 96 characters: 70 of keys and punctuation, 26 of text.
    const QString reply = QString(26, QLatin1Char('a'));
    const ConversationTurn turn = turnOf("Hi!.", TutorReplyFields{.reply = reply});
    // Stops the test if the base is off, because every estimate below is 100 divided by the ratio.
    ASSERT_EQ(historyTurnCharacters(turn, false), 100);
    const std::vector<ConversationTurn> turns{turn, turn};
    struct Case {
        double charactersPerToken;
        int estimate;
    };
    // 100 / 4.4 is 22.7 and gives 23, while 100 / 4.0 is exactly 25 and stays. The ratio of 100
    // shows that both messages are added before rounding: 4 and 96 characters rounded up
    // separately would give 2, not 1.
    for (const Case& c : std::vector<Case>{{4.4, 23}, {4.0, 25}, {2.0, 50}, {8.0, 13}, {100.0, 1}, {3.0, 34}}) {
        EXPECT_EQ(historyTurnTokenEstimates(turns, false, c.charactersPerToken), (std::vector<int>{c.estimate, c.estimate}))
            << c.charactersPerToken;
    }
    EXPECT_TRUE(historyTurnTokenEstimates({}, true, 4.4).empty());
    // NaN needs a check of its own kind, since it compares false with everything and slips past a
    // test for zero or less. Infinity would make every turn cost nothing.
    for (const double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(historyTurnTokenEstimates(turns, false, bad), ArgumentError) << bad;
    }
}

}  // namespace
}  // namespace quorbel
