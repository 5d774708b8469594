/*
 * Decides whether two texts differ in their words or just in case, punctuation and spacing, and
 * gives the repair enums their text names. Each text is lower-cased, cut into views of its words,
 * and the two lists are compared in order, so one added, dropped or moved word makes them differ.
 */
#include "product/language_model/transcript_repair.h"

#include "foundation/text/text.h"
#include "product/language_model/code_points.h"

namespace quorbel {

namespace {

// The end of the run of letters and digits that starts at `index` (`index` when there is none).
qsizetype endOfRun(const QString& text, qsizetype index) {
    qsizetype units = 1;
    while (index < text.size() && QChar::isLetterOrNumber(codePointAt(text, index, &units))) {
        index += units;
    }
    return index;
}

// The words of a lower-cased text: "[\p{L}\p{N}]+(?:'[\p{L}\p{N}]+)?".
std::vector<QStringView> words(const QString& text) {
    std::vector<QStringView> found;
    qsizetype index = 0;
    while (index < text.size()) {
        const qsizetype end = endOfRun(text, index);
        if (end == index) {
            ++index;
            continue;
        }
        qsizetype wordEnd = end;
        // An apostrophe joins two runs only when a letter or digit follows it, and only once per
        // word: "don't" is one word, "dogs'" ends at the s, and "rock'n'roll" gives "rock'n" and
        // "roll".
        if (end < text.size() && text[end] == QLatin1Char('\'')) {
            const qsizetype afterApostrophe = endOfRun(text, end + 1);
            if (afterApostrophe > end + 1) {
                wordEnd = afterApostrophe;
            }
        }
        found.push_back(QStringView(text).mid(index, wordEnd - index));
        index = wordEnd;
    }
    return found;
}

}  // namespace

QString transcriptRepairStatusName(TranscriptRepairStatus status) {
    return status == TranscriptRepairStatus::applied ? QStringLiteral("applied") : QStringLiteral("fallbackRaw");
}

QString transcriptRepairDifferenceClassName(TranscriptRepairDifferenceClass differenceClass) {
    switch (differenceClass) {
    case TranscriptRepairDifferenceClass::none:
        return QStringLiteral("none");
    case TranscriptRepairDifferenceClass::formattingOnly:
        return QStringLiteral("formattingOnly");
    case TranscriptRepairDifferenceClass::wordSequenceChanged:
        return QStringLiteral("wordSequenceChanged");
    case TranscriptRepairDifferenceClass::processingFailed:
        return QStringLiteral("processingFailed");
    }
    // Reached only by a value outside the enumerators.
    return QStringLiteral("processingFailed");
}

bool sameTranscriptWords(const QString& a, const QString& b) {
    // The lowered texts must stay in named variables until the comparison is done, because words()
    // returns views into them.
    const QString lowerA = toLowerCase(a);
    const QString lowerB = toLowerCase(b);
    return words(lowerA) == words(lowerB);
}

}  // namespace quorbel
