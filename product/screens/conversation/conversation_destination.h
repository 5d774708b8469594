#pragma once

class QWidget;

namespace quorbel {

struct ProductDestinationContext;

// The conversation destination's view: the conversation screen of the navigator's context.
QWidget* buildConversationScreen(const ProductDestinationContext& context);

}  // namespace quorbel
