#pragma once

#include "product/widgets/shared/buttons/product_button.h"

namespace quorbel {

class Text;

// The back link of entry screens: "←", 7.5, then "Back" in the interface language, secondary ink,
// one line of 14 × 1.4, inside 12 of side and 8 of top and bottom spacing. A stadium tinted with
// the hover surface under the pointer; read as "← Back". Element "back-button" (kind `button`,
// identifier published); its label is "back-button-label".
class R11BackButton final : public ProductButton {
public:
    static inline const QString elementId = QStringLiteral("back-button");
    static inline const QString labelKey = QStringLiteral("back-button-label");

    explicit R11BackButton(Action onTap, QWidget* parent = nullptr);

    static QMargins padding() { return {12, 8, 12, 8}; }
    Text* labelText() const { return label_; }

    ControlLook look() const override;
    QString accessibleNodeLabel() const override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString accessibilityLabel_;
    Text* label_;
};

}  // namespace quorbel
