#pragma once

#include "product/widgets/shared/surfaces/decorated_box.h"

#include <QString>

#include <functional>
#include <optional>

namespace quorbel {

class R11Cta;
class Text;
class WrapRow;

// The content of a popover card: paper, a hairline border, radius 14, a soft drop shadow.
BoxDecoration popoverCardDecoration(std::vector<BoxShadow> shadows);

struct ConfirmationPopoverInputs {
    QString title = {};
    QString body = {};
    QString confirmLabel = {};
    std::function<void()> onCancel = {};
    std::function<void()> onConfirm = {};
    // Object names of the two buttons.
    QString cancelKey = {};
    QString confirmKey = {};
    // Identifiers of containers around the two buttons; without one the button stands alone.
    std::optional<QString> cancelId = std::nullopt;
    std::optional<QString> confirmId = std::nullopt;
};

// The small confirmation card shown in a popover before clearing or finishing a conversation: 326
// wide, as tall as its content: the title, the body, and at the end edge a text "Cancel" button
// and the gold confirm button, 8 apart, wrapping inside the card when too wide (a label wider than
// the card is cut with an ellipsis). It does not tag itself: its owner does.
class ConfirmationPopover final : public DecoratedBox {
public:
    static constexpr int cardWidth = 326;
    static constexpr int cardPadding = 19;

    explicit ConfirmationPopover(ConfirmationPopoverInputs inputs, QWidget* parent = nullptr);

    R11Cta* cancelButton() const { return cancel_; }
    R11Cta* confirmButton() const { return confirm_; }
    Text* titleText() const { return title_; }
    Text* bodyText() const { return body_; }
    WrapRow* buttonRow() const { return buttons_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    Text* title_;
    Text* body_;
    R11Cta* cancel_;
    R11Cta* confirm_;
    WrapRow* buttons_;
};

}  // namespace quorbel
