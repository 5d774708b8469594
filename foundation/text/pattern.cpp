/*
 * Compiles a regular expression twice, as given and wrapped to span the whole text, then runs
 * searches, whole-text tests and replacements on the two results. Both go through compile, which
 * throws on a bad pattern, so a constructed Pattern holds two valid expressions. Literal
 * replacement is the mapped one with a callback that ignores its match.
 */
#include "foundation/text/pattern.h"

#include "foundation/errors/errors.h"

#include <vector>

namespace quorbel {
namespace {

QRegularExpression compile(const QString& source, QRegularExpression::PatternOptions options) {
    QRegularExpression expression(source, options | QRegularExpression::UseUnicodePropertiesOption);
    if (!expression.isValid()) {
        throw ArgumentError(QStringLiteral("pattern"),
                            QStringLiteral("%1 at offset %2")
                                .arg(expression.errorString())
                                .arg(expression.patternErrorOffset()),
                            source);
    }
    // Compiles now, with JIT where it is enabled, so that later matches don't bear that cost.
    expression.optimize();
    return expression;
}

}  // namespace

// The bare source is compiled before the anchored form, so an error gives the offset in the source
// as the caller wrote it, not one shifted by the wrapper.
Pattern::Pattern(const QString& source, QRegularExpression::PatternOptions options)
    : source_(source),
      expression_(compile(source, options)),
      anchored_(compile(QRegularExpression::anchoredPattern(source), options)) {}

void Pattern::check(const QString& source, QRegularExpression::PatternOptions options) {
    (void)compile(source, options);
}

bool Pattern::matches(const QString& text) const {
    return expression_.match(text).hasMatch();
}

bool Pattern::fullMatch(const QString& text) const {
    // Anchoring makes the engine try other alternatives: "a|ab" fully matches "ab", though a plain
    // search would stop at "a".
    return anchored_.match(text).hasMatch();
}

QRegularExpressionMatch Pattern::firstMatch(const QString& text, qsizetype from) const {
    return expression_.match(text, from);
}

QStringList Pattern::allMatches(const QString& text) const {
    QStringList result;
    auto iterator = expression_.globalMatch(text);
    while (iterator.hasNext()) {
        result.append(iterator.next().captured(0));
    }
    return result;
}

QString Pattern::replaceAll(const QString& text, const QString& replacement) const {
    return replaceAllMapped(text, [&replacement](const QRegularExpressionMatch&) { return replacement; });
}

QString Pattern::replaceAllMapped(const QString& text,
                                  const std::function<QString(const QRegularExpressionMatch&)>& replace) const {
    auto iterator = expression_.globalMatch(text);
    if (!iterator.hasNext()) {
        return text;
    }
    // The pieces are gathered first so that the result is allocated once, at its exact length:
    // grown by appending, a long text (a tutor's composed prompt is kept for the whole run) would
    // hold up to half again its size in spare capacity.
    struct Piece {
        // The stretch of the text between the previous match's end and this match; its length is 0
        // when matches touch.
        qsizetype keptFrom;
        qsizetype keptLength;
        QString replacement;
    };
    std::vector<Piece> pieces;
    qsizetype length = 0;
    qsizetype copied = 0;
    while (iterator.hasNext()) {
        const auto match = iterator.next();
        // For "a1b22" with \d+ replaced by "#", the pieces keep (0, 1) and (2, 1), the length
        // comes to 4 and the result is "a#b#". The length must be added up before the piece is
        // moved away.
        Piece piece{copied, match.capturedStart(0) - copied, replace(match)};
        length += piece.keptLength + piece.replacement.size();
        pieces.push_back(std::move(piece));
        copied = match.capturedEnd(0);
    }
    length += text.size() - copied;
    QString result;
    result.reserve(length);
    for (const Piece& piece : pieces) {
        result += QStringView(text).mid(piece.keptFrom, piece.keptLength);
        result += piece.replacement;
    }
    result += QStringView(text).mid(copied);
    return result;
}

}  // namespace quorbel
