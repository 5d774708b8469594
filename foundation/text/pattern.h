#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>

namespace quorbel {

// A compiled regular expression with Unicode properties on: \w, \d, \s and \b follow Unicode
// (write [0-9] where ASCII digits are meant), \p{L} and look-around work. Build it once, for
// example as a function-local static, and reuse it; it is immutable and safe to share.
class Pattern {
public:
    // Throws ArgumentError (name "pattern", the source as the invalid value) when `source` does
    // not compile.
    explicit Pattern(const QString& source,
                     QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption);

    // Throws the same ArgumentError as the constructor when `source` does not compile.
    static void check(const QString& source,
                      QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption);

    const QString& source() const { return source_; }
    const QRegularExpression& regularExpression() const { return expression_; }

    // True when the pattern matches somewhere in `text`.
    bool matches(const QString& text) const;
    // True when the pattern matches the whole of `text`.
    bool fullMatch(const QString& text) const;
    // The first match at or after UTF-16 offset `from` (check hasMatch()).
    QRegularExpressionMatch firstMatch(const QString& text, qsizetype from = 0) const;
    // The text of every match, in order.
    QStringList allMatches(const QString& text) const;

    // Every match replaced by `replacement`, taken literally ("$1" and "\1" are not references).
    QString replaceAll(const QString& text, const QString& replacement) const;
    // Every match replaced by what `replace` returns for it.
    QString replaceAllMapped(const QString& text,
                             const std::function<QString(const QRegularExpressionMatch&)>& replace) const;

private:
    QString source_;
    QRegularExpression expression_;
    QRegularExpression anchored_;
};

}  // namespace quorbel
