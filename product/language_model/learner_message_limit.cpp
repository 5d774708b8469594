#include "product/language_model/learner_message_limit.h"

#include "foundation/text/text.h"

namespace quorbel {
namespace {

// The white space a cut may fall on: tab to carriage return, space and no-break space.
bool isCutSpace(QChar c) {
    const char16_t unit = c.unicode();
    return (unit >= 9 && unit <= 13) || unit == 32 || unit == 0xA0;
}

// Characters that may close a sentence after its final mark: quotes and brackets.
bool isClosing(QChar c) {
    switch (c.unicode()) {
    case u'"':
    case u'\'':
    case u')':
    case u']':
    case u'\u2019':
    case u'\u201D':
        return true;
    default:
        return false;
    }
}

bool isSentenceEnd(QChar c) {
    switch (c.unicode()) {
    case u'.':
    case u'!':
    case u'?':
    case u'\u2026':
        return true;
    default:
        return false;
    }
}

QString withoutTrailingSpace(const QString& text, qsizetype end) {
    while (end > 0 && text.at(end - 1).isSpace()) {
        --end;
    }
    return text.left(end);
}

// True when the text before `position` ends a sentence, closing quotes and brackets aside.
bool endsSentenceBefore(const QString& text, qsizetype position) {
    qsizetype index = position - 1;
    while (index >= 0 && isClosing(text.at(index))) {
        --index;
    }
    return index >= 0 && isSentenceEnd(text.at(index));
}

}  // namespace

LearnerMessageTooLongException::LearnerMessageTooLongException(int length)
    : Failure(QString::number(length) + QStringLiteral(" > ") + QString::number(kLearnerMessageLimit)),
      length_(length) {}

int learnerMessageLength(const QString& text) {
    return static_cast<int>(trim(text).size());
}

bool learnerMessageTooLong(const QString& text) {
    return learnerMessageLength(text) > kLearnerMessageLimit;
}

QString truncateLearnerMessage(const QString& text) {
    const QString trimmed = trim(text);
    if (trimmed.size() <= kLearnerMessageLimit) {
        return trimmed;
    }
    for (qsizetype p = kLearnerMessageLimit; p >= 1; --p) {
        if (isCutSpace(trimmed.at(p)) && endsSentenceBefore(trimmed, p)) {
            return withoutTrailingSpace(trimmed, p);
        }
    }
    for (qsizetype p = kLearnerMessageLimit; p >= 1; --p) {
        if (isCutSpace(trimmed.at(p))) {
            QString cut = withoutTrailingSpace(trimmed, p);
            if (!cut.isEmpty()) {
                return cut;
            }
        }
    }
    const bool splitsPair = trimmed.at(kLearnerMessageLimit - 1).isHighSurrogate();
    return trimmed.left(splitsPair ? kLearnerMessageLimit - 1 : kLearnerMessageLimit);
}

}  // namespace quorbel
