#pragma once

#include <QString>

namespace quorbel {

// Keeps a closing question out of a paragraph of statements: the reply is spoken paragraph by
// paragraph, and a question buried at the end of a statement is easy to miss.
class QuestionParagraphGuard {
public:
    // When the reply ends with a question (closing quotes and brackets aside) and its last
    // paragraph opens with statements, the closing run of questions moves into a paragraph of its
    // own after one blank line; the changed text loses the given text's trailing white space.
    // Abbreviations ("Dr.", "e.g."), initials, "No." before a number and full stops inside open
    // quotes end no sentence. Any other reply comes back unchanged.
    static QString apply(const QString& reply);
};

}  // namespace quorbel
