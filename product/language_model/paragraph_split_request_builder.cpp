/*
 * Builds the chat request for a paragraph split; the instruction is fetched through PromptAssets
 * on every call, which reads the asset only until one read has succeeded.
 */
#include "product/language_model/paragraph_split_request_builder.h"

namespace quorbel {

ParagraphSplitRequestBuilder::ParagraphSplitRequestBuilder(const AssetLocator& locator) : prompts_(locator) {}

std::vector<ChatMessage> ParagraphSplitRequestBuilder::messages(const QString& text) const {
    return {ChatMessage::system(systemInstruction()), ChatMessage::user(QStringLiteral("Text: ") + text)};
}

QString ParagraphSplitRequestBuilder::systemInstruction() const {
    return prompts_.text(kSystemInstructionAsset);
}

}  // namespace quorbel
