/*
 * Feeds a table of replies to QuestionParagraphGuard::apply and compares the whole returned
 * string, so both the place of the added blank line and the handling of white space are checked.
 * The rows expect the break in front of the run of questions that ends the reply, right after the
 * last sentence that is not part of that run. Rows without an expected text demand the input back
 * unchanged. Rows do not depend on one another, and a failing row does not stop the rest.
 */
#include "product/language_model/tutor_reply/question_paragraph_guard.h"

#include "tests/product/models/qstring_printer.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorbel {
namespace {

TEST(QuestionParagraphGuardTest, MovesAClosingQuestionIntoItsOwnParagraph) {
    struct Case {
        const char* name;
        const char* reply;
        const char* expected;  // null: unchanged
    };
    // What counts as a sentence end decides where the break lands. In "Take bus No. 5 there. Is it
    // far?" the stop after "No" is passed over because a number follows, while in "The answer was
    // no. Then what? Why?" the same letters do end a sentence, so both questions move down
    // together.
    const std::vector<Case> cases = {
        {"statement then question", "That sounds hard. What did you do next?",
         "That sounds hard.\n\nWhat did you do next?"},
        {"several questions move together", "I see. Was it late? Did anyone help?",
         "I see.\n\nWas it late? Did anyone help?"},
        {"only the last paragraph is looked at", "One thought.\n\nAnother one. Why not?",
         "One thought.\n\nAnother one.\n\nWhy not?"},
        {"trailing white space dropped when changed", "Fine. And you?  \n", "Fine.\n\nAnd you?"},
        {"closing quote after the question", "She said so. Did she mean \u201Cnever\u201D?",
         "She said so.\n\nDid she mean \u201Cnever\u201D?"},
        {"question in brackets", "Good. (Or was it?)", "Good.\n\n(Or was it?)"},
        {"single line feed is a sentence start", "Right.\nwhat then?", "Right.\n\nwhat then?"},
        {"abbreviation is not a sentence end", "I saw Dr. Brown today. Was he kind?",
         "I saw Dr. Brown today.\n\nWas he kind?"},
        {"abbreviation after a bracket", "Bring tools (e.g. A hammer). Have you got one?",
         "Bring tools (e.g. A hammer).\n\nHave you got one?"},
        {"initial is not a sentence end", "I met J. Smith. Do you know him?", "I met J. Smith.\n\nDo you know him?"},
        {"No. before a number", "Take bus No. 5 there. Is it far?", "Take bus No. 5 there.\n\nIs it far?"},
        {"no. before a word ends a sentence", "The answer was no. Then what? Why?",
         "The answer was no.\n\nThen what? Why?"},
        {"full stop inside open quotes", "He wrote \"Stop. Now.\" Why did he?", "He wrote \"Stop. Now.\"\n\nWhy did he?"},
        {"question inside closing quotes stops the walk", "He asked \"Why?\" Then he left. Did you stay?",
         "He asked \"Why?\" Then he left.\n\nDid you stay?"},
        {"quoted question before own question", "It is the line \"Who are you?\" What does it mean?",
         "It is the line \"Who are you?\"\n\nWhat does it mean?"},
        {"two questions stay", "Was it late? Did anyone help?", nullptr},
        {"question already alone", "That sounds hard.\n\nWhat did you do next?", nullptr},
        {"ends with a statement", "Was it late? It usually is.", nullptr},
        {"ends with guillemet after the question", "Fine. Did he say \u00ABwhy?\u00BB", "Fine.\n\nDid he say \u00ABwhy?\u00BB"},
        {"lower-case start is no sentence start", "fine. and you?", nullptr},
        {"question mark with a straight apostrophe after", "Fine. Is it 'yes?'", nullptr},
        {"empty", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString reply = QString::fromUtf8(c.reply);
        // A null expectation falls back to the input itself, so an unchanged row fails on a lost
        // space as well as on an added break.
        EXPECT_EQ(QuestionParagraphGuard::apply(reply), c.expected ? QString::fromUtf8(c.expected) : reply);
    }
}

}  // namespace
}  // namespace quorbel
