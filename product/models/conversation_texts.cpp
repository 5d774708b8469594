/*
 * Picks the English wording spoken for corrections and dialect cards, preferring a card's own
 * explanation over the shared sentence templates.
 */
#include "product/models/conversation_texts.h"

#include "foundation/text/text.h"
#include "product/l10n/shared_english_texts.h"

namespace quorbel {

QString correctionKindTitle(CorrectionKind kind) {
    return sharedText(kind == CorrectionKind::natural ? SharedText::correctionTitleNatural
                                                      : SharedText::correctionTitleGrammar);
}

QString dialectDifferenceSpeech(const DialectDifference& card) {
    if (card.englishExplanation() && !isBlank(*card.englishExplanation())) {
        return *card.englishExplanation();
    }
    // Words and phrases share the "say" sentence; only spelling cards need the "write" one, as
    // their contrast is in the written form.
    const SharedText key = card.kind() == DialectDifferenceKind::spelling
                               ? SharedText::dialectDifferenceSpeechWrite
                               : SharedText::dialectDifferenceSpeechSay;
    return sharedText(key, {{QStringLiteral("american"), card.americanEnglishForm()},
                            {QStringLiteral("british"), card.britishEnglishForm()}});
}

}  // namespace quorbel
