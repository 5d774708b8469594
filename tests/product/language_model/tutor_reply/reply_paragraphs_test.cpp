/*
 * Checks how tutorReplyParagraphs cuts a reply into a list of paragraphs, comparing the complete
 * list per row, so order and count matter as well as the texts. A line holding only white space
 * separates paragraphs, a single line feed does not.
 */
#include "product/language_model/tutor_reply/reply_paragraphs.h"

#include "tests/product/models/qstring_printer.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorbel {
namespace {

TEST(TutorReplyParagraphsTest, SplitsAtBlankLinesOnly) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<const char*> paragraphs;
    };
    // White space goes from the ends of a paragraph but stays inside it: "One.\n   Two." keeps its
    // three spaces. Blank input gives an empty list, not a list with one empty string.
    const std::vector<Case> cases = {
        {"one paragraph", "That sounds hard.", {"That sounds hard."}},
        {"a single line feed stays", "First line.\nSecond line.", {"First line.\nSecond line."}},
        {"blank line", "One.\n\nTwo.", {"One.", "Two."}},
        {"crlf blank line and a line of spaces", "One.\r\n\r\nTwo.\n   \nThree.", {"One.", "Two.", "Three."}},
        {"several blank lines and tabs", "One.\n\n\n\t\n  Two.  ", {"One.", "Two."}},
        {"white space around the text", "  \n\nOne.\n\n  ", {"One."}},
        {"line feed then spaces then text", "One.\n   Two.", {"One.\n   Two."}},
        {"no-break space between line feeds", "One.\n\u00A0\nTwo.", {"One.", "Two."}},
        {"empty", "", {}},
        {"blank", " \n\n \r\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList expected;
        for (const char* paragraph : c.paragraphs) {
            expected.append(QString::fromUtf8(paragraph));
        }
        EXPECT_EQ(tutorReplyParagraphs(QString::fromUtf8(c.text)), expected);
    }
}

}  // namespace
}  // namespace quorbel
