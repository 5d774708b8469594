/*
 * Compares a reply's English correction with the learner's message and strips the correction from
 * the reply when it changes no words or spans two sentences. The checks run from cheap to costly:
 * equality of the normalized sentences, then a search for the correction's words as one run in the
 * message, then a word alignment that shows which stretch of the message the correction covers.
 * The first check that matches decides the verdict, so later ones may assume that the correction
 * differs in its words. Nothing is kept between calls except constant patterns and tables.
 */
#include "product/language_model/tutor_reply/correction_guard.h"

#include "foundation/text/pattern.h"
#include "foundation/text/text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace quorbel {
namespace {

// Anything but letters and decimal digits separates words, so "well-known" gives two words and
// punctuation never counts as a difference.
const Pattern& comparisonWordPattern() {
    static const Pattern pattern(QStringLiteral("[\\p{L}\\p{Nd}]+"));
    return pattern;
}

// A word with at most one inner apostrophe, so that contractions stay whole.
const Pattern& tokenWordPattern() {
    static const Pattern pattern(QStringLiteral("[\\p{L}\\p{Nd}]+(?:['\u2019][\\p{L}\\p{Nd}]+)?"));
    return pattern;
}

// The words of a text with apostrophes deleted, so "don't" and "dont" compare equal.
QStringList comparisonWords(const QString& text) {
    QString cleaned = toLowerCase(text);
    cleaned.remove(QLatin1Char('\''));
    cleaned.remove(QChar(0x2018));
    cleaned.remove(QChar(0x2019));
    cleaned.remove(QChar(0x02BC));
    return comparisonWordPattern().allMatches(cleaned);
}

// One word for the alignment, with its half-open range [start, end) in the original message. Both
// halves of an expanded contraction carry the range of the whole contraction, so neighbouring
// tokens can have equal ranges.
struct Token {
    QString text;
    qsizetype start;
    qsizetype end;
};

// The full forms of a contracted word, so that "I'm" in the message aligns with "I am" in the
// correction; a word that is no contraction stands for itself.
void appendWordTokens(std::vector<Token>& tokens, QString word, qsizetype start, qsizetype end) {
    const auto add = [&](QString text) { tokens.push_back(Token{std::move(text), start, end}); };
    const auto addPair = [&](QString first, const char* second) {
        add(std::move(first));
        add(QString::fromLatin1(second));
    };
    // These three must come before the general endings: cutting "n't" from "can't" or "won't"
    // would leave "ca" and "wo", and "let's" stands for "us", not "is".
    if (word == QLatin1String("can't")) {
        return addPair(QStringLiteral("can"), "not");
    }
    if (word == QLatin1String("won't")) {
        return addPair(QStringLiteral("will"), "not");
    }
    if (word == QLatin1String("let's")) {
        return addPair(QStringLiteral("let"), "us");
    }
    if (word.size() >= 4 && word.endsWith(QLatin1String("n't"))) {
        return addPair(word.left(word.size() - 3), "not");
    }
    static const std::array<std::pair<const char*, const char*>, 5> endings{{
        {"'m", "am"}, {"'re", "are"}, {"'ll", "will"}, {"'ve", "have"}, {"'d", "would"}}};
    for (const auto& [ending, fullForm] : endings) {
        const QLatin1String suffix(ending);
        if (word.endsWith(suffix) && word.size() > suffix.size()) {
            return addPair(word.left(word.size() - suffix.size()), fullForm);
        }
    }
    // Only listed words have 's read as "is". In other words it may mark a possessive, so "john's"
    // stays one token.
    static const QStringList isContractions{
        QStringLiteral("it's"),   QStringLiteral("that's"), QStringLiteral("there's"), QStringLiteral("he's"),
        QStringLiteral("she's"),  QStringLiteral("what's"), QStringLiteral("who's"),   QStringLiteral("how's"),
        QStringLiteral("here's"), QStringLiteral("where's"), QStringLiteral("this's")};
    if (isContractions.contains(word)) {
        return addPair(word.left(word.size() - 2), "is");
    }
    add(std::move(word));
}

// Offsets come from the match in the untouched text, while lower-casing and the straight
// apostrophe apply only to the token's copy. The offsets therefore stay usable for looking at the
// characters between two words.
std::vector<Token> tokenize(const QString& text) {
    std::vector<Token> tokens;
    auto matches = tokenWordPattern().regularExpression().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        QString word = toLowerCase(match.captured(0));
        word.replace(QChar(0x2019), QLatin1Char('\''));
        appendWordTokens(tokens, std::move(word), match.capturedStart(), match.capturedEnd());
    }
    return tokens;
}

// The step by which a cell was reached: diagonal pairs two words, up takes a correction word that
// has no partner in the message, left passes over a message word. Only row 0 keeps none.
enum class Move : std::uint8_t { none, diagonal, up, left };

// cost counts edits; score drops by one for each matching pair, so in both the lower value is
// better.
struct Cell {
    int cost = 0;
    int score = 0;
};

bool better(const Cell& a, const Cell& b) {
    return a.cost < b.cost || (a.cost == b.cost && a.score < b.score);
}

struct Window {
    std::size_t start;
    std::size_t end;
};

// Where the correction's words sit in the message: an edit-distance alignment that may begin and
// end at any message word, preferring, among equally cheap ones, the alignment with most matches.
Window alignCorrection(const std::vector<Token>& message, const std::vector<Token>& correction) {
    const std::size_t n = message.size();
    const std::size_t m = correction.size();
    std::vector<Move> moves((m + 1) * (n + 1), Move::none);
    // Rows are correction words and columns message words, stored row by row. The whole table of
    // moves is needed for tracing back, whereas costs need only the previous row.
    const auto moveAt = [&](std::size_t i, std::size_t j) -> Move& { return moves[i * (n + 1) + j]; };

    std::vector<Cell> previous(n + 1);  // row 0: the alignment may start at any message word
    std::vector<Cell> current(n + 1);
    for (std::size_t i = 1; i <= m; ++i) {
        // Column 0 has no message word left, so each correction word costs one edit. Its move is
        // always up, which keeps the trace from stepping j below zero.
        current[0] = Cell{static_cast<int>(i), 0};
        moveAt(i, 0) = Move::up;
        for (std::size_t j = 1; j <= n; ++j) {
            const bool same = message[j - 1].text == correction[i - 1].text;
            Cell best = same ? Cell{previous[j - 1].cost, previous[j - 1].score - 1}
                             : Cell{previous[j - 1].cost + 1, previous[j - 1].score};
            Move move = Move::diagonal;
            // The comparison is strict, so on a full tie diagonal wins over up, and up over left.
            if (const Cell up{previous[j].cost + 1, previous[j].score}; better(up, best)) {
                best = up;
                move = Move::up;
            }
            if (const Cell left{current[j - 1].cost + 1, current[j - 1].score}; better(left, best)) {
                best = left;
                move = Move::left;
            }
            current[j] = best;
            moveAt(i, j) = move;
        }
        std::swap(previous, current);
    }

    // After the last swap, previous is the row for the whole correction. Taking its best cell, the
    // earliest on a tie, leaves message words after it free of cost.
    std::size_t end = 0;
    for (std::size_t j = 1; j <= n; ++j) {
        if (better(previous[j], previous[end])) {
            end = j;
        }
    }
    std::size_t i = m;
    std::size_t j = end;
    while (i > 0) {
        switch (moveAt(i, j)) {
        case Move::diagonal: --i, --j; break;
        case Move::up: --i; break;
        case Move::left: --j; break;
        case Move::none: i = 0; break;  // unreachable: every cell below row 0 has a move
        }
    }
    return Window{j, end};
}

// Token indexes that open a new sentence of the message: a sentence mark stands between the
// word before and the word of the token.
std::vector<std::size_t> sentenceBreaks(const QString& message, const std::vector<Token>& tokens) {
    std::vector<std::size_t> breaks;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const qsizetype from = tokens[i - 1].end;
        const qsizetype to = tokens[i].start;
        // The second half of a contraction starts before the first half ends, so there is no text
        // between them to inspect.
        if (from >= to) {
            continue;
        }
        const QStringView between = QStringView(message).mid(from, to - from);
        if (between.contains(QLatin1Char('.')) || between.contains(QLatin1Char('?')) ||
            between.contains(QLatin1Char('!'))) {
            breaks.push_back(i);
        }
    }
    return breaks;
}

bool isTrailingMark(QChar c) {
    switch (c.unicode()) {
    case u'.':
    case u'!':
    case u'?':
    case u'\u2026':
    case u',':
    case u';':
    case u':':
        return true;
    default:
        return c.isSpace();
    }
}

}  // namespace

QString normalizeSentenceForComparison(const QString& text) {
    QString normalized = text;
    for (const char16_t apostrophe : {u'\u2018', u'\u2019', u'\u02BC'}) {
        normalized.replace(QChar(apostrophe), QLatin1Char('\''));
    }
    for (const char16_t quote : {u'\u201C', u'\u201D', u'\u201E', u'\u201F'}) {
        normalized.replace(QChar(quote), QLatin1Char('"'));
    }
    normalized = trim(toLowerCase(normalized).simplified());
    qsizetype end = normalized.size();
    // Spaces count as trailing marks too, so a mixed ending such as " ! ?" is removed in one pass.
    while (end > 0 && isTrailingMark(normalized.at(end - 1))) {
        --end;
    }
    normalized.truncate(end);
    return normalized;
}

// An empty normalized message never counts as identical, even to an empty correction; the word
// check in tutorCorrectionGuardVerdict settles that case.
bool isCorrectionIdenticalToLearnerMessage(const QString& correction, const QString& learnerMessage) {
    const QString message = normalizeSentenceForComparison(learnerMessage);
    return !message.isEmpty() && message == normalizeSentenceForComparison(correction);
}

TutorCorrectionGuardVerdict tutorCorrectionGuardVerdict(const QString& correction, const QString& learnerMessage) {
    if (isCorrectionIdenticalToLearnerMessage(correction, learnerMessage)) {
        return TutorCorrectionGuardVerdict::identical;
    }
    // A correction without words also "stands in the message": it corrects nothing.
    const QStringList correctionWords = comparisonWords(correction);
    const QStringList messageWords = comparisonWords(learnerMessage);
    if (std::search(messageWords.begin(), messageWords.end(), correctionWords.begin(), correctionWords.end()) !=
        messageWords.end() || (correctionWords.isEmpty() && messageWords.isEmpty())) {
        return TutorCorrectionGuardVerdict::sameWords;
    }

    const std::vector<Token> messageTokens = tokenize(learnerMessage);
    const std::vector<Token> correctionTokens = tokenize(correction);
    // A message such as "?!" has nothing to align with, so a correction that holds words is kept.
    if (messageTokens.empty() || correctionTokens.empty()) {
        return TutorCorrectionGuardVerdict::keep;
    }
    const Window window = alignCorrection(messageTokens, correctionTokens);
    for (const std::size_t at : sentenceBreaks(learnerMessage, messageTokens)) {
        // The window must hold at least three message tokens on each side of the break, so an
        // alignment that strays a word or two over a sentence end is tolerated. With a break at 4,
        // the window [1, 7) qualifies and [2, 7) does not. An expanded contraction counts as two
        // tokens.
        if (window.start + 3 <= at && at + 3 <= window.end) {
            return TutorCorrectionGuardVerdict::multiSentence;
        }
    }
    return TutorCorrectionGuardVerdict::keep;
}

// Returns the verdict along with the reply, so the caller can tell why a correction was dropped.
// With no correction, or one that passes, the reply comes back unchanged.
TutorCorrectionGuardResult tutorReplyWithGuardedCorrection(const TutorReply& reply, const QString& learnerMessage) {
    if (!reply.correctionEnglishForm()) {
        return {reply, TutorCorrectionGuardVerdict::keep};
    }
    const TutorCorrectionGuardVerdict verdict = tutorCorrectionGuardVerdict(*reply.correctionEnglishForm(), learnerMessage);
    if (verdict == TutorCorrectionGuardVerdict::keep) {
        return {reply, verdict};
    }
    TutorReplyFields fields = reply.fields();
    // The four correction fields are cleared together, so no explanation or dialect note is left
    // describing a correction that is gone. The other fields carry over into the new reply.
    fields.correctionKind.reset();
    fields.correctionEnglishForm.reset();
    fields.correctionExplanation.reset();
    fields.dialectDifferences = {};
    return {TutorReply(std::move(fields)), verdict};
}

}  // namespace quorbel
