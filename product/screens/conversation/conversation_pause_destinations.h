#pragma once

class QWidget;

namespace quorbel {

struct ProductDestinationContext;

// The advertisement pause and the dialect gate as the navigator's destinations: built from its
// state, every action one of its operations.
QWidget* buildConversationAdvertisementDestination(const ProductDestinationContext& context);
QWidget* buildVariantGateDestination(const ProductDestinationContext& context);

}  // namespace quorbel
