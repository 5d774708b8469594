#include "product/language_model/tutor_reply/reply_paragraphs.h"

namespace quorbel {
namespace {

// Calls visit(from, to) with the bounds of every paragraph of a text whose line ends are line
// feeds, in order, trimmed and never empty.
template <class Visit>
void visitParagraphs(QStringView text, Visit visit) {
    const auto visitTrimmed = [&](qsizetype from, qsizetype to) {
        while (from < to && text.at(from).isSpace()) {
            ++from;
        }
        while (to > from && text.at(to - 1).isSpace()) {
            --to;
        }
        if (to > from) {
            visit(from, to);
        }
    };
    const qsizetype size = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (text.at(i) != QLatin1Char('\n')) {
            continue;
        }
        // A line feed ends a paragraph when only white space stands between it and the next one.
        qsizetype next = i + 1;
        while (next < size && text.at(next).isSpace() && text.at(next) != QLatin1Char('\n')) {
            ++next;
        }
        if (next < size && text.at(next) == QLatin1Char('\n')) {
            visitTrimmed(start, i);
            start = i + 1;
        }
    }
    visitTrimmed(start, size);
}

}  // namespace

QStringList tutorReplyParagraphs(const QString& original) {
    QString text = original;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList paragraphs;
    visitParagraphs(text, [&](qsizetype from, qsizetype to) { paragraphs.append(text.mid(from, to - from)); });
    return paragraphs;
}

qsizetype tutorReplyParagraphCount(QStringView text) {
    // A carriage return before a line feed is white space to the scan, so it splits and trims
    // exactly as the line feed alone would: only the paragraphs' own text would differ.
    qsizetype count = 0;
    visitParagraphs(text, [&count](qsizetype, qsizetype) { ++count; });
    return count;
}

}  // namespace quorbel
