#pragma once

#include <QString>

#include <string_view>

namespace quorbel {

// Lengths. A text's length, offset or limit counts UTF-16 code units (what QString::size()
// gives) unless code points are asked for: a character outside the Basic Multilingual Plane
// ("😀") counts 2 in UTF-16 and 1 as a code point.
inline qsizetype utf16Length(const QString& text) { return text.size(); }
// The UTF-16 length of UTF-8 bytes once decoded (invalid bytes decode to U+FFFD).
qsizetype utf16Length(std::string_view utf8);
// Code points; a lone surrogate counts as one.
qsizetype codePointLength(const QString& text);

// The project's one trim: removes Unicode white space (the White_Space property, which is what
// QChar::isSpace tests: tab to carriage return, space, U+0085, no-break space, the U+2000 range,
// line and paragraph separators, ideographic space, ...) at both ends, and nothing else. Zero-width
// characters such as U+200B and U+FEFF are not white space and are kept.
QString trim(const QString& text);
// True when nothing is left after trimming.
bool isBlank(const QString& text);

// Case mapping in the root locale: the Unicode default full mappings ("ß" upper-cases to "SS",
// "İ" lower-cases to "i̇"), never the learner's locale (no Turkish dotless i). QString's own
// toLower/toUpper are locale-independent and implement exactly this; use these names so the
// intent is plain at the call.
QString toLowerCase(const QString& text);
QString toUpperCase(const QString& text);

}  // namespace quorbel
