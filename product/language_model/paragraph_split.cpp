/*
 * Takes the model's JSON answer, which names sentence and paragraph starts, and works full stops,
 * capitals and blank lines into the text. parseAnswer checks only the shape of the answer; format
 * then runs applySentenceStarts and hands its text to apply, which looks for sentence boundaries
 * in it. Sentence starts are compared word by word without edge punctuation, paragraph starts as
 * one joined key that keeps punctuation. Both passes rebuild the text from left to right behind a
 * `copied` index, so what lies between two edits is carried over as it stands.
 */
#include "product/language_model/paragraph_split.h"

#include "foundation/errors/errors.h"
#include "foundation/text/text.h"
#include "product/language_model/code_points.h"

#include <QSet>

#include <cstdint>

namespace quorbel {

namespace {

// Half-open range of UTF-16 units: `end` is the index just past the word's last unit. A span holds
// no characters, so it has a meaning only together with the text it was taken from.
struct WordSpan {
    qsizetype start = 0;
    qsizetype end = 0;
};

// Runs of characters that are not white space ("\S+").
std::vector<WordSpan> wordSpans(QStringView text, std::size_t limit = SIZE_MAX) {
    std::vector<WordSpan> spans;
    qsizetype index = 0;
    const qsizetype size = text.size();
    while (index < size && spans.size() < limit) {
        while (index < size && text[index].isSpace()) {
            ++index;
        }
        // White space at the end of the text leaves no word to read; without this exit an empty
        // span would be added.
        if (index == size) {
            break;
        }
        const qsizetype start = index;
        while (index < size && !text[index].isSpace()) {
            ++index;
        }
        spans.push_back(WordSpan{start, index});
    }
    return spans;
}

// The straight double quote belongs to this set and to the opening one, because its shape does not
// tell which side it is on.
bool isClosingMark(QChar unit) {
    switch (unit.unicode()) {
    case u'"':
    case u'\u201D':  // ”
    case u'\u2019':  // ’
    case u')':
    case u']':
        return true;
    default:
        return false;
    }
}

bool isOpeningMark(QChar unit) {
    switch (unit.unicode()) {
    case u'"':
    case u'\u201C':  // “
    case u'\u2018':  // ‘
    case u'(':
    case u'[':
        return true;
    default:
        return false;
    }
}

bool isEndMark(QChar unit) {
    switch (unit.unicode()) {
    case u'.':
    case u'!':
    case u'?':
    case u'\u2026':  // …
        return true;
    default:
        return false;
    }
}

bool isSoftMark(QChar unit) {
    switch (unit.unicode()) {
    case u',':
    case u';':
    case u':':
    case u'\u2013':  // –
    case u'\u2014':  // —
    case u'-':
        return true;
    default:
        return false;
    }
}

// The quotes that are stripped from the ends of a paragraph key.
bool isQuote(QChar unit) {
    switch (unit.unicode()) {
    case u'"':
    case u'\u201C':
    case u'\u201D':
    case u'\u2018':
    case u'\u2019':
        return true;
    default:
        return false;
    }
}

// The quotes and opening brackets that a capital letter may follow.
bool isCapitalisationPrefix(QChar unit) {
    return isQuote(unit) || unit == QLatin1Char('(') || unit == QLatin1Char('[');
}

// Whether the word ends in a mark of the given kind, optionally followed by closing quotes or
// brackets.
template <class Mark>
bool endsWithMark(QStringView word, Mark isMark) {
    // Closing marks are peeled off from the right first: in done.") the bracket and the quote go
    // and the full stop decides. A word made of closing marks alone ends in no mark.
    qsizetype end = word.size();
    while (end > 0 && isClosingMark(word[end - 1])) {
        --end;
    }
    return end > 0 && isMark(word[end - 1]);
}

bool isWordCharacter(char32_t codePoint) {
    return codePoint == U'_' || QChar::isLetterOrNumber(codePoint);
}

// Lower case, ’ read as ', without the characters at either edge that are neither letters,
// digits nor underscore.
QString normalisedWord(QStringView word) {
    // The model may write another apostrophe or case than the text: “Don’t, and don't both become
    // don't. The edges are trimmed by whole code points, so a letter stored as a surrogate pair is
    // not cut in half.
    QString lowered = toLowerCase(word.toString().replace(QChar(u'\u2019'), QLatin1Char('\'')));
    qsizetype start = 0;
    qsizetype end = lowered.size();
    qsizetype units = 1;
    while (start < end && !isWordCharacter(codePointAt(lowered, start, &units))) {
        start += units;
    }
    while (end > start && !isWordCharacter(codePointBefore(lowered, end, &units))) {
        end -= units;
    }
    return lowered.mid(start, end - start);
}

// The normalised first three words of a sentence start; none unless the entry is a text of at
// least two words that all keep something after normalisation.
std::optional<std::vector<QString>> sentenceStartKey(const Json& entry) {
    if (!entry.is_string()) {
        return std::nullopt;
    }
    const QString text = jsonString(entry);
    std::vector<QString> key;
    for (const WordSpan& span : wordSpans(text, 3)) {
        QString word = normalisedWord(QStringView(text).mid(span.start, span.end - span.start));
        // One word of pure punctuation, such as a lone dash, drops the whole entry instead of
        // shortening its key.
        if (word.isEmpty()) {
            return std::nullopt;
        }
        key.push_back(std::move(word));
    }
    if (key.size() < 2) {
        return std::nullopt;
    }
    return key;
}

// The first three words joined by single spaces, quotes stripped from both ends, lower case.
QString paragraphKey(QStringView text) {
    QString joined;
    for (const WordSpan& span : wordSpans(text, 3)) {
        if (!joined.isEmpty()) {
            joined += QLatin1Char(' ');
        }
        joined += text.mid(span.start, span.end - span.start);
    }
    qsizetype start = 0;
    qsizetype end = joined.size();
    while (start < end && isQuote(joined[start])) {
        ++start;
    }
    while (end > start && isQuote(joined[end - 1])) {
        --end;
    }
    return toLowerCase(joined.mid(start, end - start));
}

// The word with its first letter (after leading quotes or brackets) in upper case, unless that
// letter is upper case already or has no case, its upper-case form is longer than one character
// (ß), or the rest of the word is not all lower case (iPhone).
QString capitalised(QStringView word) {
    qsizetype index = 0;
    while (index < word.size() && isCapitalisationPrefix(word[index])) {
        ++index;
    }
    if (index == word.size()) {
        return word.toString();
    }
    // `units` lets `rest` begin after the whole letter even when that takes two UTF-16 units. For
    // (hello the bracket is skipped, h is raised and ello is appended, which gives (Hello.
    qsizetype units = 1;
    const char32_t first = codePointAt(word, index, &units);
    const QString letter = QString::fromUcs4(&first, 1);
    const QString upper = toUpperCase(letter);
    const QString rest = word.mid(index + units).toString();
    if (upper == letter || codePointLength(upper) > 1 || rest != toLowerCase(rest)) {
        return word.toString();
    }
    return word.left(index).toString() + upper + rest;
}

// Non-overlapping occurrences of two line feeds.
int blankLineSeparators(const QString& text) {
    int count = 0;
    qsizetype from = 0;
    while ((from = text.indexOf(QLatin1String("\n\n"), from)) >= 0) {
        ++count;
        // Steps past both line feeds, so three in a row count as 1 and four as 2.
        from += 2;
    }
    return count;
}

// A sentence boundary: after an end mark, the closing marks up to `closingEnd`, the white space
// up to `spaceEnd`, followed by a capital A-Z or a digit (optionally after an opening mark).
struct SentenceBoundary {
    qsizetype start = 0;
    qsizetype closingEnd = 0;
    qsizetype spaceEnd = 0;
};

bool isCapitalOrDigit(QChar unit) {
    const char16_t value = unit.unicode();
    return (value >= u'A' && value <= u'Z') || (value >= u'0' && value <= u'9');
}

// Lists the boundaries in text order. In He left." Then the full stop is at index 7, so `start` is
// 8, `closingEnd` is 9 after the quote and `spaceEnd` is 10, the index of the T.
std::vector<SentenceBoundary> sentenceBoundaries(const QString& text) {
    std::vector<SentenceBoundary> boundaries;
    const qsizetype size = text.size();
    // Starts at 1 because each step inspects the unit before `position`.
    qsizetype position = 1;
    while (position < size) {
        if (!isEndMark(text[position - 1])) {
            ++position;
            continue;
        }
        qsizetype closingEnd = position;
        while (closingEnd < size && isClosingMark(text[closingEnd])) {
            ++closingEnd;
        }
        qsizetype spaceEnd = closingEnd;
        while (spaceEnd < size && text[spaceEnd].isSpace()) {
            ++spaceEnd;
        }
        const bool followedByCapital =
            spaceEnd < size &&
            (isCapitalOrDigit(text[spaceEnd]) ||
             (isOpeningMark(text[spaceEnd]) && spaceEnd + 1 < size && isCapitalOrDigit(text[spaceEnd + 1])));
        // White space is required, so the point in 3.5 is no boundary. Of three dots in a row only
        // the last can pass, since the others have a dot next to them.
        if (spaceEnd > closingEnd && followedByCapital) {
            boundaries.push_back(SentenceBoundary{position, closingEnd, spaceEnd});
            // Resuming at the next sentence keeps the boundaries ascending and apart; apply relies
            // on this when it subtracts one boundary's positions from the next one's.
            position = spaceEnd;
        } else {
            ++position;
        }
    }
    return boundaries;
}

}  // namespace

QString paragraphSplitStatusName(ParagraphSplitStatus status) {
    switch (status) {
    case ParagraphSplitStatus::applied:
        return QStringLiteral("applied");
    case ParagraphSplitStatus::unchanged:
        return QStringLiteral("unchanged");
    case ParagraphSplitStatus::failed:
        return QStringLiteral("failed");
    }
    // Reached only by a value outside the three enumerators, which then reads as failed.
    return QStringLiteral("failed");
}

std::optional<ParagraphSplitAnswer> ParagraphSplit::parseAnswer(const QString& content) {
    Json answer;
    try {
        // Only a FormatError becomes "no answer"; other exceptions pass on to the caller.
        answer = parseJson(content.toUtf8());
    } catch (const FormatError&) {
        return std::nullopt;
    }
    if (!answer.is_object()) {
        return std::nullopt;
    }
    const auto paragraphStarts = answer.find("paragraphStarts");
    if (paragraphStarts == answer.end() || !paragraphStarts->is_array()) {
        return std::nullopt;
    }
    ParagraphSplitAnswer parsed;
    const auto sentenceStarts = answer.find("sentenceStarts");
    if (sentenceStarts != answer.end() && !sentenceStarts->is_null()) {
        if (!sentenceStarts->is_array()) {
            return std::nullopt;
        }
        // Entries are copied whatever their type; sentenceStartKey and apply later pass over those
        // that are not strings.
        parsed.sentenceStarts.assign(sentenceStarts->begin(), sentenceStarts->end());
    }
    parsed.paragraphStarts.assign(paragraphStarts->begin(), paragraphStarts->end());
    return parsed;
}

// The order of the two steps matters, because apply finds a paragraph start only after an end mark
// and before a capital or digit. In "we ate then we left" the sentence start "then we left" first
// gives "we ate. Then we left"; only then is there a boundary where the same words can start a
// paragraph.
ParagraphFormatted ParagraphSplit::format(const QString& text, const std::vector<Json>& sentenceStarts,
                                          const std::vector<Json>& paragraphStarts) {
    SentenceStartsApplied sentences = applySentenceStarts(text, sentenceStarts);
    QString formatted = apply(sentences.text, paragraphStarts);
    // Counted before `formatted` is moved into the result. Blank lines that were in the input and
    // are still there count too.
    const int breaks = blankLineSeparators(formatted);
    return ParagraphFormatted{std::move(formatted), sentences.sentenceEndsInserted, breaks};
}

SentenceStartsApplied ParagraphSplit::applySentenceStarts(const QString& text,
                                                          const std::vector<Json>& sentenceStarts) {
    const std::vector<WordSpan> words = wordSpans(text);
    // Runs parallel to `words`: the same index means the same word. A word that is pure
    // punctuation is kept as an empty string, which no key contains, so no match runs across it.
    std::vector<QString> normalised;
    normalised.reserve(words.size());
    for (const WordSpan& word : words) {
        normalised.push_back(normalisedWord(QStringView(text).mid(word.start, word.end - word.start)));
    }

    // The starts must come in text order: each search begins after the last start found.
    std::vector<std::size_t> starts;
    // Begins at 1 because the second pass reads the word before each start, and the first word has
    // none.
    std::size_t searchFrom = 1;
    for (const Json& entry : sentenceStarts) {
        const auto key = sentenceStartKey(entry);
        if (!key) {
            continue;
        }
        for (std::size_t j = searchFrom; j + key->size() <= words.size(); ++j) {
            if (std::equal(key->begin(), key->end(), normalised.begin() + static_cast<std::ptrdiff_t>(j))) {
                starts.push_back(j);
                // Moving on only after a hit keeps `starts` strictly ascending without duplicates,
                // and an entry that is not found does not disturb the next ones. An entry given
                // twice marks two successive occurrences, if there are two.
                searchFrom = j + 1;
                break;
            }
        }
    }

    const QStringView view(text);
    QString rebuilt;
    rebuilt.reserve(text.size() + static_cast<qsizetype>(starts.size()));
    qsizetype copied = 0;
    int inserted = 0;
    for (const std::size_t j : starts) {
        const WordSpan& previous = words[j - 1];
        const WordSpan& current = words[j];
        const QStringView previousWord = view.mid(previous.start, previous.end - previous.start);
        // Nothing is copied here: `copied` stays behind, and the next edit or the final copy takes
        // this stretch along unchanged.
        if (endsWithMark(previousWord, isSoftMark)) {
            continue;
        }
        // The stop goes directly after the previous word, and the white space that follows is
        // copied below. When two neighbouring words are both starts, `previous.end` equals
        // `copied` and the first copy is empty.
        if (!endsWithMark(previousWord, isEndMark)) {
            rebuilt += view.mid(copied, previous.end - copied);
            rebuilt += QLatin1Char('.');
            ++inserted;
            copied = previous.end;
        }
        rebuilt += view.mid(copied, current.start - copied);
        rebuilt += capitalised(view.mid(current.start, current.end - current.start));
        copied = current.end;
    }
    rebuilt += view.mid(copied);
    return SentenceStartsApplied{std::move(rebuilt), inserted};
}

QString ParagraphSplit::apply(const QString& text, const std::vector<Json>& paragraphStarts) {
    // A set, so the order of the entries and repeated entries make no difference, and one key may
    // match several sentences.
    QSet<QString> keys;
    for (const Json& entry : paragraphStarts) {
        if (!entry.is_string()) {
            continue;
        }
        const QString start = jsonString(entry);
        if (isBlank(start)) {
            continue;
        }
        QString key = paragraphKey(start);
        // An entry of quotes alone ends up with an empty key and is dropped.
        if (!key.isEmpty()) {
            keys.insert(std::move(key));
        }
    }
    if (keys.isEmpty()) {
        return text;
    }

    const QStringView view(text);
    const std::vector<SentenceBoundary> boundaries = sentenceBoundaries(text);
    QString rebuilt;
    rebuilt.reserve(text.size() + static_cast<qsizetype>(2 * keys.size()));
    qsizetype copied = 0;
    for (std::size_t index = 0; index < boundaries.size(); ++index) {
        const SentenceBoundary& boundary = boundaries[index];
        // Copies through the closing marks, so that a closing quote or bracket stays with its own
        // sentence before the blank line.
        rebuilt += view.mid(copied, boundary.closingEnd - copied);
        // The sentence ends just after its own end mark, so the key of a sentence shorter than
        // three words takes nothing from the next one. The text before the first boundary is never
        // compared, so no break is put in front of it.
        const qsizetype sentenceEnd = index + 1 < boundaries.size() ? boundaries[index + 1].start : text.size();
        const QStringView sentence = view.mid(boundary.spaceEnd, sentenceEnd - boundary.spaceEnd);
        // The blank line replaces the white space instead of being added to it, so a break that is
        // already there is not doubled.
        if (keys.contains(paragraphKey(sentence))) {
            rebuilt += QLatin1String("\n\n");
        } else {
            rebuilt += view.mid(boundary.closingEnd, boundary.spaceEnd - boundary.closingEnd);
        }
        copied = boundary.spaceEnd;
    }
    rebuilt += view.mid(copied);
    return rebuilt;
}

// Uses the same split as the matching, so a lone dash between spaces counts as a word.
int ParagraphSplit::wordCount(const QString& text) {
    return static_cast<int>(wordSpans(text).size());
}

}  // namespace quorbel
