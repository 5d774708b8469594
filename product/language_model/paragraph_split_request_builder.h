#pragma once

#include "product/assets/asset_locator.h"
#include "product/language_model/chat_message.h"
#include "product/language_model/prompt_assets.h"

#include <QString>

#include <vector>

namespace quorbel {

// The two chat messages of a paragraph split: the fixed split instruction (a prompt asset) and
// the text to split.
class ParagraphSplitRequestBuilder {
public:
    static inline const QString kSystemInstructionAsset = QStringLiteral("paragraph_split_system");

    explicit ParagraphSplitRequestBuilder(const AssetLocator& locator);

    // A "system" message with the split instruction and a "user" message "Text: " + text. Throws
    // what reading the prompt asset throws.
    std::vector<ChatMessage> messages(const QString& text) const;

    QString systemInstruction() const;

private:
    PromptAssets prompts_;
};

}  // namespace quorbel
