#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

namespace quorbel {

// The code point that starts at UTF-16 offset `index` and the number of units it takes (2 for a
// surrogate pair; a lone surrogate stands for itself). The transcript scanners walk texts with it
// so that letters outside the Basic Multilingual Plane count as letters.
inline char32_t codePointAt(QStringView text, qsizetype index, qsizetype* units) {
    const QChar unit = text[index];
    if (unit.isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(unit, text[index + 1]);
    }
    *units = 1;
    return unit.unicode();
}

// The code point that ends just before UTF-16 offset `end`, and its number of units.
inline char32_t codePointBefore(QStringView text, qsizetype end, qsizetype* units) {
    const QChar unit = text[end - 1];
    if (unit.isLowSurrogate() && end >= 2 && text[end - 2].isHighSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(text[end - 2], unit);
    }
    *units = 1;
    return unit.unicode();
}

}  // namespace quorbel
