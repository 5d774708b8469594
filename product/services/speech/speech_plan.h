#pragma once

#include "product/models/conversation_enums.h"

#include <QString>
#include <QStringList>

#include <variant>
#include <vector>

namespace quorbel {

// What the speech output service says for one reply, in order. A text block is one utterance; a
// correction block two: the title of its kind, then the corrected form.
class SpeechPlan {
public:
    struct TextBlock {
        QString text;
    };
    struct CorrectionBlock {
        QString form;
        CorrectionKind kind;
    };
    using Block = std::variant<TextBlock, CorrectionBlock>;

    explicit SpeechPlan(std::vector<Block> blocks) : blocks_(std::move(blocks)) {}

    // One text block for each text that is not blank, in order; the texts stay as given.
    static SpeechPlan texts(const QStringList& texts);
    // One correction block with the trimmed form.
    static SpeechPlan correction(const QString& form, CorrectionKind kind);

    const std::vector<Block>& blocks() const { return blocks_; }
    // The texts of the utterances, in the order they are spoken. Needs the shared English texts.
    QStringList utteranceTexts() const;

private:
    std::vector<Block> blocks_;
};

// The kind's title followed by ".".
QString correctionTitleSpeech(CorrectionKind kind);
// The shared English text that introduces the corrected form, with the trimmed form in it.
QString correctionFormSpeech(const QString& form);

}  // namespace quorbel
