#pragma once

#include "product/widgets/shared/buttons/product_button.h"
#include "product/widgets/shared/text/single_line_label.h"

namespace quorbel {

// The send button of composers: exactly 52 high, at least 94 wide, 26 of side spacing. Flat gold
// with an ink label while it has an action, the disabled surface with a muted label without one;
// it never changes under the pointer and shows no press. The composer tags it with its element id.
class R12SendButton final : public ProductButton {
public:
    static constexpr int height = 52;
    static constexpr int minimumWidth = 94;
    static constexpr int sidePadding = 26;

    R12SendButton(QString label, Action onPressed, const QString& key = {}, QWidget* parent = nullptr);


    static ControlLook lookFor(bool enabled);

    ControlLook look() const override { return lookFor(isEnabled()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    mutable SingleLineLabel text_;
};

}  // namespace quorbel
