#include "product/language_model/tutor_reply/reply_paragraphs.h"

namespace quorbel {
namespace {

void appendTrimmed(QStringList& paragraphs, const QString& text, qsizetype from, qsizetype to) {
    while (from < to && text.at(from).isSpace()) {
        ++from;
    }
    while (to > from && text.at(to - 1).isSpace()) {
        --to;
    }
    if (to > from) {
        paragraphs.append(text.mid(from, to - from));
    }
}

}  // namespace

QStringList tutorReplyParagraphs(const QString& original) {
    QString text = original;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));

    QStringList paragraphs;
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
            appendTrimmed(paragraphs, text, start, i);
            start = i + 1;
        }
    }
    appendTrimmed(paragraphs, text, start, size);
    return paragraphs;
}

}  // namespace quorbel
