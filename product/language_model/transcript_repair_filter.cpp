/*
 * Takes back the model's grammar edits while keeping its word corrections. Both texts are cut into
 * lower-cased tokens that remember their place in the source, the two word lists are aligned, and
 * each alignment step is tested against the rules. A step that breaks a rule adds an edit, with
 * offsets into the untouched model text, and a reversion record that describes it. The edits are
 * applied together at the end, so what no rule touches keeps the model's wording, case and
 * punctuation.
 */
#include "product/language_model/transcript_repair_filter.h"

#include "foundation/text/text.h"
#include "product/language_model/code_points.h"

#include <QSet>

#include <algorithm>

namespace quorbel {

namespace {

// Function words less alike than this count as a grammar change, and the others as a mishearing
// that the model may correct. "has" and "have" share "ha", so 2 * 2 / 7 = 0.57 and the change is
// reverted; "than" and "that" share "tha", so 2 * 3 / 8 = 0.75 and it stays.
constexpr double kSimilarityThreshold = 0.7;

// Entries must be in lower case, since they are looked up with the lower-cased token text. Adding
// a word here widens rules R2, R3 and R3b at once.
const QSet<QString>& functionWords() {
    static const QSet<QString> words{
        QStringLiteral("a"),     QStringLiteral("an"),   QStringLiteral("the"),   QStringLiteral("in"),
        QStringLiteral("on"),    QStringLiteral("at"),   QStringLiteral("of"),    QStringLiteral("to"),
        QStringLiteral("for"),   QStringLiteral("with"), QStringLiteral("by"),    QStringLiteral("from"),
        QStringLiteral("into"),  QStringLiteral("and"),  QStringLiteral("but"),   QStringLiteral("or"),
        QStringLiteral("so"),    QStringLiteral("that"), QStringLiteral("if"),    QStringLiteral("when"),
        QStringLiteral("while"), QStringLiteral("than"), QStringLiteral("did"),   QStringLiteral("does"),
        QStringLiteral("do"),    QStringLiteral("is"),   QStringLiteral("are"),   QStringLiteral("was"),
        QStringLiteral("were"),  QStringLiteral("be"),   QStringLiteral("been"),  QStringLiteral("am"),
        QStringLiteral("has"),   QStringLiteral("have"), QStringLiteral("had"),   QStringLiteral("can"),
        QStringLiteral("could"), QStringLiteral("will"), QStringLiteral("would"),
    };
    return words;
}

// An ending must be the whole remainder after the stem, not just its tail, so a compound ending
// such as "ations" needs its own entry.
const QSet<QString>& suffixes() {
    static const QSet<QString> endings{
        QStringLiteral("s"),     QStringLiteral("es"),     QStringLiteral("d"),    QStringLiteral("ed"),
        QStringLiteral("ing"),   QStringLiteral("ly"),     QStringLiteral("al"),   QStringLiteral("ial"),
        QStringLiteral("ally"),  QStringLiteral("er"),     QStringLiteral("ers"),  QStringLiteral("or"),
        QStringLiteral("ors"),   QStringLiteral("ion"),    QStringLiteral("ions"), QStringLiteral("ation"),
        QStringLiteral("ations"), QStringLiteral("ment"),  QStringLiteral("ments"), QStringLiteral("ness"),
        QStringLiteral("ity"),   QStringLiteral("ive"),    QStringLiteral("ful"),  QStringLiteral("less"),
        QStringLiteral("able"),  QStringLiteral("ize"),    QStringLiteral("ise"),  QStringLiteral("ized"),
        QStringLiteral("ised"),  QStringLiteral("izes"),   QStringLiteral("ises"), QStringLiteral("ic"),
        QStringLiteral("ical"),
    };
    return endings;
}

// Endings that follow once the y of the shorter word is gone: "study" leaves "stud", and "studies"
// is "stud" plus "ies".
const QSet<QString>& suffixesAfterFinalY() {
    static const QSet<QString> endings{QStringLiteral("ies"), QStringLiteral("ied"), QStringLiteral("ily"),
                                       QStringLiteral("ier")};
    return endings;
}

bool isFunctionWord(const QString& word) {
    return functionWords().contains(word);
}

// The offsets are a half-open UTF-16 range in the source text, not in the lower-cased word, so the
// original spelling and case can be cut out again.
struct Token {
    QString text;  // lower-cased
    int start = 0;
    int end = 0;
};

constexpr char16_t kApostrophe = u'\'';
constexpr char16_t kRightSingleQuotationMark = u'\u2019';

bool isApostrophe(char32_t codePoint) {
    return codePoint == kApostrophe || codePoint == kRightSingleQuotationMark;
}

bool isWordPart(char32_t codePoint) {
    return isApostrophe(codePoint) || QChar::isLetterOrNumber(codePoint);
}

// Every run of letters, digits and apostrophes, with apostrophes at its two ends left out.
std::vector<Token> tokens(const QString& text) {
    std::vector<Token> found;
    const int size = static_cast<int>(text.size());
    int index = 0;
    while (index < size) {
        qsizetype units = 1;
        if (!isWordPart(codePointAt(text, index, &units))) {
            index += static_cast<int>(units);
            continue;
        }
        int start = index;
        int end = index;
        while (end < size && isWordPart(codePointAt(text, end, &units))) {
            end += static_cast<int>(units);
        }
        // The scan moves past the whole run before its ends are trimmed, so apostrophes cut off
        // below are not visited again.
        index = end;
        while (start < end && isApostrophe(text[start].unicode())) {
            ++start;
        }
        while (end > start && isApostrophe(text[end - 1].unicode())) {
            --end;
        }
        // A run made of apostrophes alone is trimmed to nothing and gives no token.
        if (start == end) {
            continue;
        }
        QString word = text.mid(start, end - start);
        // Both apostrophe forms become the plain one, so "don’t" and "don't" align as equal and
        // cause no edit. The stored offsets still point at the source spelling.
        word.replace(QChar(kRightSingleQuotationMark), QChar(kApostrophe));
        found.push_back(Token{toLowerCase(word), start, end});
    }
    return found;
}

bool hasSuffixAfter(const QString& longer, const QString& stem, const QSet<QString>& endings) {
    return longer.startsWith(stem) && endings.contains(longer.mid(stem.size()));
}

// Whether one word is the other plus an inflectional or derivational ending (z and s spelled
// alike, a final e or y of the shorter word allowed to change). Words of three letters or fewer
// never count: too many short words differ by one letter.
bool sameStemWithSuffix(QString raw, QString model) {
    raw.replace(QLatin1Char('z'), QLatin1Char('s'));
    model.replace(QLatin1Char('z'), QLatin1Char('s'));
    // Words that differ only in z and s, such as "realize" and "realise", are spelling variants
    // and not two forms, so this rule leaves the model's spelling alone.
    if (raw == model) {
        return false;
    }
    // The test works in both directions: the model may have added an ending ("walk" to "walked")
    // or removed one.
    const bool rawIsShorter = raw.size() <= model.size();
    const QString& shorter = rawIsShorter ? raw : model;
    const QString& longer = rawIsShorter ? model : raw;
    if (shorter.size() <= 3) {
        return false;
    }
    if (hasSuffixAfter(longer, shorter, suffixes())) {
        return true;
    }
    // "bake" and "baking" meet here: without its e the shorter word is "bak", and the rest of the
    // longer one is "ing".
    const QString withoutLast = shorter.left(shorter.size() - 1);
    if (shorter.endsWith(QLatin1Char('e')) && hasSuffixAfter(longer, withoutLast, suffixes())) {
        return true;
    }
    return shorter.endsWith(QLatin1Char('y')) && hasSuffixAfter(longer, withoutLast, suffixesAfterFinalY());
}

// One content word in the range makes this false, so a mixed run is judged as a whole and not word
// by word. An empty range gives true.
bool allFunctionWords(const std::vector<Token>& list, int from, int to) {
    for (int index = from; index < to; ++index) {
        if (!isFunctionWord(list[static_cast<std::size_t>(index)].text)) {
            return false;
        }
    }
    return true;
}

// Single spaces stand in for whatever separated the words, so punctuation and line breaks do not
// affect the similarity of two runs.
QString joinedWords(const std::vector<Token>& list, int from, int to) {
    QString joined;
    for (int index = from; index < to; ++index) {
        if (index > from) {
            joined += QLatin1Char(' ');
        }
        joined += list[static_cast<std::size_t>(index)].text;
    }
    return joined;
}

// The text from the start of token `from` to the end of token `to - 1`.
QString span(const QString& text, const std::vector<Token>& list, int from, int to) {
    // The range must not be empty, because the token before `to` is read. Everything between the
    // tokens comes along, including punctuation.
    const int start = list[static_cast<std::size_t>(from)].start;
    return text.mid(start, list[static_cast<std::size_t>(to - 1)].end - start);
}

// Only these separate words here; other white space is left to the caller's trimming.
bool isSeparator(QChar unit) {
    return unit == QLatin1Char(' ') || unit == QLatin1Char('\n') || unit == QLatin1Char('\t');
}

// A replacement of model[start .. end). Equal offsets make it an insertion, and an empty
// replacement makes it a removal.
struct Edit {
    int start = 0;
    int end = 0;
    QString replacement;
};

// The model text with the edits applied one by one from the greatest start down, so the offsets
// of the edits still to come hold. Edits of different alignment steps never overlap (an unchanged
// word always stands between them), so the text is rebuilt in one pass; should two ever overlap,
// they are applied one after the other as described.
QString applyEdits(const QString& model, std::vector<Edit> edits) {
    // The sort is stable, so edits with the same start keep the order in which they were found.
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& x, const Edit& y) { return x.start > y.start; });
    bool overlapping = false;
    for (std::size_t index = 1; index < edits.size(); ++index) {
        // After the descending sort, the edit at `index` lies before its predecessor in the text,
        // so an end beyond that predecessor's start is an overlap. Edits that merely touch are
        // not. Equal starts also take the slower path.
        if (edits[index].end > edits[index - 1].start ||
            (edits[index].start == edits[index - 1].start)) {
            overlapping = true;
            break;
        }
    }
    if (overlapping) {
        QString text = model;
        for (const Edit& edit : edits) {
            text.replace(edit.start, edit.end - edit.start, edit.replacement);
        }
        return text;
    }
    QString text;
    text.reserve(model.size() + 16 * static_cast<qsizetype>(edits.size()));
    qsizetype copied = 0;
    for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit) {
        text.append(QStringView(model).mid(copied, edit->start - copied));
        text.append(edit->replacement);
        copied = edit->end;
    }
    text.append(QStringView(model).mid(copied));
    return text;
}

}  // namespace

// All three members are written even when one side is empty, as it is for an added or dropped
// word.
Json TranscriptRepairReversion::toJson() const {
    Json object = Json::object();
    object["rule"] = toJsonText(rule_);
    object["original"] = toJsonText(original_);
    object["model"] = toJsonText(model_);
    return object;
}

TranscriptRepairFilterResult TranscriptRepairFilter::apply(const QString& raw, const QString& model) {
    // The word lists below are built in token order, so an index in an opcode is also an index
    // into these token lists.
    const std::vector<Token> rawTokens = tokens(raw);
    const std::vector<Token> modelTokens = tokens(model);
    std::vector<QString> rawWords;
    rawWords.reserve(rawTokens.size());
    for (const Token& token : rawTokens) {
        rawWords.push_back(token.text);
    }
    std::vector<QString> modelWords;
    modelWords.reserve(modelTokens.size());
    for (const Token& token : modelTokens) {
        modelWords.push_back(token.text);
    }

    std::vector<Edit> edits;
    std::vector<TranscriptRepairReversion> reversions;
    const auto rawToken = [&](int index) -> const Token& { return rawTokens[static_cast<std::size_t>(index)]; };
    const auto modelToken = [&](int index) -> const Token& { return modelTokens[static_cast<std::size_t>(index)]; };
    const int modelSize = static_cast<int>(model.size());

    for (const SequenceOpcode& opcode : sequenceOpcodes(rawWords, modelWords)) {
        const int i1 = opcode.i1;
        const int i2 = opcode.i2;
        const int j1 = opcode.j1;
        const int j2 = opcode.j2;
        if (opcode.tag == QLatin1String("insert")) {
            // An insertion that holds any content word is kept whole, including the function words
            // in it.
            if (!allFunctionWords(modelTokens, j1, j2)) {
                continue;
            }
            // Remove the added words with the white space on one side, so no double space stays.
            int start = modelToken(j1).start;
            int end = modelToken(j2 - 1).end;
            // Taken before the range grows over white space, so the record holds just the words.
            const QString added = model.mid(start, end - start);
            if (end == modelSize || !isSeparator(model[end])) {
                while (start > 0 && isSeparator(model[start - 1])) {
                    --start;
                }
            } else {
                while (end < modelSize && isSeparator(model[end])) {
                    ++end;
                }
            }
            edits.push_back(Edit{start, end, QString()});
            reversions.emplace_back(QStringLiteral("R2"), QString(), added);
        } else if (opcode.tag == QLatin1String("delete")) {
            if (!allFunctionWords(rawTokens, i1, i2)) {
                continue;
            }
            const QString dropped = span(raw, rawTokens, i1, i2);
            if (j1 < static_cast<int>(modelTokens.size())) {
                const int at = modelToken(j1).start;
                edits.push_back(Edit{at, at, dropped + QLatin1Char(' ')});
            } else if (!modelTokens.empty()) {
                // With no model word after the gap, the words go right after the last one, ahead
                // of closing punctuation: raw "where is it at" turns "Where is it?" into "Where is
                // it at?".
                const int at = modelTokens.back().end;
                edits.push_back(Edit{at, at, QLatin1Char(' ') + dropped});
            } else {
                edits.push_back(Edit{0, 0, dropped});
            }
            reversions.emplace_back(QStringLiteral("R2"), dropped, QString());
        } else if (opcode.tag == QLatin1String("replace")) {
            // Runs of equal length are compared pair by pair, so one word can be reverted while
            // its neighbour keeps the model's correction. The stem rule is tried first and decides
            // the recorded rule name.
            if (i2 - i1 == j2 - j1) {
                for (int offset = 0; offset < i2 - i1; ++offset) {
                    const Token& r = rawToken(i1 + offset);
                    const Token& m = modelToken(j1 + offset);
                    QString rule;
                    if (sameStemWithSuffix(r.text, m.text)) {
                        rule = QStringLiteral("R1");
                    } else if (isFunctionWord(r.text) && isFunctionWord(m.text) &&
                               characterRatio(r.text, m.text) < kSimilarityThreshold) {
                        rule = QStringLiteral("R3");
                    }
                    if (!rule.isEmpty()) {
                        // The text put back is cut from the raw transcript with its own case,
                        // while the record holds the lower-cased words.
                        edits.push_back(Edit{m.start, m.end, raw.mid(r.start, r.end - r.start)});
                        reversions.emplace_back(std::move(rule), r.text, m.text);
                    }
                }
            } else if (allFunctionWords(rawTokens, i1, i2) && allFunctionWords(modelTokens, j1, j2) &&
                       characterRatio(joinedWords(rawTokens, i1, i2), joinedWords(modelTokens, j1, j2)) <
                           kSimilarityThreshold) {
                // Runs of different lengths have no word pairs, so the whole run is put back. For
                // "at" and "in the" only the t matches, giving 2 * 1 / 8 = 0.25, which is below
                // the threshold.
                const QString original = span(raw, rawTokens, i1, i2);
                const QString replaced = span(model, modelTokens, j1, j2);
                edits.push_back(Edit{modelToken(j1).start, modelToken(j2 - 1).end, original});
                reversions.emplace_back(QStringLiteral("R3b"), original, replaced);
            }
        }
    }

    // Applying the edits any earlier would shift the model text under the token offsets that later
    // steps still use.
    return TranscriptRepairFilterResult{applyEdits(model, std::move(edits)), std::move(reversions)};
}

}  // namespace quorbel
