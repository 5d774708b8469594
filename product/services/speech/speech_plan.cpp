/*
 * Builds the ordered list of texts to be spoken for a reply. The factories filter or trim their
 * input into blocks, and utteranceTexts flattens those blocks, wording each correction through the
 * two free functions at the end.
 */
#include "product/services/speech/speech_plan.h"

#include "foundation/text/text.h"
#include "product/l10n/shared_english_texts.h"
#include "product/models/conversation_texts.h"

namespace quorbel {

SpeechPlan SpeechPlan::texts(const QStringList& texts) {
    std::vector<Block> blocks;
    for (const QString& text : texts) {
        if (!isBlank(text)) {
            blocks.emplace_back(TextBlock{text});
        }
    }
    return SpeechPlan(std::move(blocks));
}

SpeechPlan SpeechPlan::correction(const QString& form, CorrectionKind kind) {
    return SpeechPlan({CorrectionBlock{trim(form), kind}});
}

QStringList SpeechPlan::utteranceTexts() const {
    QStringList texts;
    // A correction adds two entries, so utterance positions need not match block positions: one
    // text block followed by one correction gives three utterances from two blocks.
    for (const Block& block : blocks_) {
        if (const auto* text = std::get_if<TextBlock>(&block)) {
            texts.append(text->text);
        } else {
            const auto& correction = std::get<CorrectionBlock>(block);
            texts.append(correctionTitleSpeech(correction.kind));
            texts.append(correctionFormSpeech(correction.form));
        }
    }
    return texts;
}

QString correctionTitleSpeech(CorrectionKind kind) {
    return correctionKindTitle(kind) + QLatin1Char('.');
}

QString correctionFormSpeech(const QString& form) {
    return sharedText(SharedText::correctionFormSpoken, {{QStringLiteral("form"), trim(form)}});
}

}  // namespace quorbel
