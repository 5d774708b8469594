/*
 * Measures, trims and case-maps text, leaning on QString and QChar for the Unicode rules. Nothing
 * here keeps state.
 */
#include "foundation/text/text.h"

namespace quorbel {

qsizetype utf16Length(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).size();
}

qsizetype codePointLength(const QString& text) {
    qsizetype count = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        // A surrogate pair is stepped over as one: "a😀" has size 3 but counts 2. The bounds test
        // keeps a high surrogate at the very end from reading past the text.
        if (text.at(i).isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            ++i;
        }
        ++count;
    }
    return count;
}

QString trim(const QString& text) {
    // QString::trimmed removes exactly the characters for which QChar::isSpace holds.
    return text.trimmed();
}

bool isBlank(const QString& text) {
    // Uses the same test as trim, without building a trimmed copy; empty text is blank.
    for (const QChar c : text) {
        if (!c.isSpace()) {
            return false;
        }
    }
    return true;
}

QString toLowerCase(const QString& text) {
    return text.toLower();
}

QString toUpperCase(const QString& text) {
    return text.toUpper();
}

}  // namespace quorbel
