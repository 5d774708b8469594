#include "product/language_model/tutor_reply/question_paragraph_guard.h"

#include "foundation/text/pattern.h"

#include <algorithm>
#include <vector>

namespace quorbel {
namespace {

bool closesAfterQuestion(QChar c) {
    switch (c.unicode()) {
    case u'"':
    case u'\u201D':
    case u'\u2019':
    case u')':
    case u']':
    case u'\u00BB':
        return true;
    default:
        return false;
    }
}

qsizetype endWithoutTrailingSpace(const QString& text, qsizetype end) {
    while (end > 0 && text.at(end - 1).isSpace()) {
        --end;
    }
    return end;
}

// "?" followed only by closing quotes and brackets.
bool endsWithQuestion(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && closesAfterQuestion(text.at(end - 1))) {
        --end;
    }
    return end > 0 && text.at(end - 1) == QLatin1Char('?');
}

// "?" followed only by closing brackets: a question that closes inside quotes is quoted speech,
// not the tutor's own question.
bool endsWithOwnQuestion(const QString& text, qsizetype end) {
    while (end > 0 && (text.at(end - 1) == QLatin1Char(')') || text.at(end - 1) == QLatin1Char(']'))) {
        --end;
    }
    return end > 0 && text.at(end - 1) == QLatin1Char('?');
}

// A sentence end, its closing quotes and brackets and the white space after it, when the next
// sentence opens (behind an optional opening quote or bracket) with a capital or a digit.
const Pattern& sentenceEndPattern() {
    static const Pattern pattern(QStringLiteral(
        "[.!?\u2026][\"'\u201D\u2019)\\]\u00BB]*\\s+(?=[\"'\u201C\u2018\u201E\u00AB(\\[\u00BF\u00A1]?[\\p{Lu}\\p{Nd}])"));
    return pattern;
}

// What may stand right before an abbreviation or an initial: the start, white space, an opening
// parenthesis or bracket, or a straight double quote.
QString atWordStart(const char* ending) {
    return QStringLiteral("(?:^|[\\s(\"\\[])") + QString::fromUtf8(ending);
}

const Pattern& abbreviationPattern() {
    static const Pattern pattern(
        atWordStart("(?:mr|mrs|ms|dr|st|prof|sr|jr|vs|etc|e\\.g|i\\.e|mt|fig)\\.$"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const Pattern& initialPattern() {
    static const Pattern pattern(atWordStart("\\p{Lu}\\.$"));
    return pattern;
}

const Pattern& numberAbbreviationPattern() {
    static const Pattern pattern(atWordStart("no\\.$"),
                                 QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// The full stop that ends `upToMark` belongs to an abbreviation, an initial or a "No." before
// the digit that follows the match.
bool endsWithAbbreviation(const QString& upToMark, QChar next) {
    return abbreviationPattern().matches(upToMark) || initialPattern().matches(upToMark) ||
           (next.isDigit() && numberAbbreviationPattern().matches(upToMark));
}

// A sentence cannot end inside an open quotation.
bool insideQuotation(const QString& paragraph, qsizetype candidate) {
    const QString before = paragraph.left(endWithoutTrailingSpace(paragraph, candidate));
    return before.count(QLatin1Char('"')) % 2 == 1 || before.count(QChar(0x201C)) > before.count(QChar(0x201D));
}

std::vector<qsizetype> sentenceStarts(const QString& paragraph) {
    std::vector<qsizetype> starts{0};
    auto matches = sentenceEndPattern().regularExpression().globalMatch(paragraph);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const qsizetype candidate = match.capturedEnd();
        const QString upToMark = paragraph.left(match.capturedStart() + 1);
        const QChar next = candidate < paragraph.size() ? paragraph.at(candidate) : QChar();
        if (endsWithAbbreviation(upToMark, next) || insideQuotation(paragraph, candidate)) {
            continue;
        }
        starts.push_back(candidate);
    }
    for (qsizetype i = 0; i + 1 < paragraph.size(); ++i) {
        if (paragraph.at(i) == QLatin1Char('\n')) {
            starts.push_back(i + 1);
        }
    }
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    return starts;
}

}  // namespace

QString QuestionParagraphGuard::apply(const QString& reply) {
    const QString text = reply.left(endWithoutTrailingSpace(reply, reply.size()));
    if (!endsWithQuestion(text)) {
        return reply;
    }
    const qsizetype blankLine = text.lastIndexOf(QStringLiteral("\n\n"));
    const qsizetype paragraphStart = blankLine < 0 ? 0 : blankLine + 2;
    const QString paragraph = text.mid(paragraphStart);

    const std::vector<qsizetype> starts = sentenceStarts(paragraph);
    std::size_t first = starts.size() - 1;
    while (first > 0) {
        const qsizetype sentenceEnd = endWithoutTrailingSpace(paragraph, starts[first]);
        if (sentenceEnd <= starts[first - 1] || !endsWithOwnQuestion(paragraph, sentenceEnd)) {
            break;
        }
        --first;
    }
    const qsizetype questionsStart = starts[first];
    if (questionsStart == 0) {
        return reply;
    }
    const QString tail = paragraph.mid(questionsStart);
    if (!tail.contains(QLatin1Char('?'))) {
        return reply;
    }
    const QString head = paragraph.left(endWithoutTrailingSpace(paragraph, questionsStart));
    return text.left(paragraphStart) + head + QStringLiteral("\n\n") + tail;
}

}  // namespace quorbel
