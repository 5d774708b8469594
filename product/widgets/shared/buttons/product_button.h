#pragma once

#include "product/widgets/shared/accessible_node.h"
#include "product/widgets/shared/painting/box_decoration.h"
#include "product/widgets/shared/visual_element.h"

#include <QAbstractButton>

#include <functional>
#include <optional>
#include <vector>

namespace quorbel {

class BoxShadowCaster;

// What a control (a button, a badge) paints in one state: its decoration layers back to front (the first layer's
// shadows are cast around it), its label colour, whether the label is underlined, and the
// opacity of the whole.
struct ControlLook {
    std::vector<BoxDecoration> layers;
    QColor label;
    bool underline = false;
    qreal opacity = 1;

    friend bool operator==(const ControlLook&, const ControlLook&) = default;
};

// The behaviour every pressable control of the product shares:
// - a control is disabled exactly when its action is absent; a disabled one takes no focus,
//   tracks no hover and offers no press action;
// - the hover look is drawn by the component (hovered = enabled and the pointer over it), with
//   the pointing hand over an enabled control;
// - Space (pressed, then released) and Return or Enter run the action from the keyboard;
// - focus shows a 2-pixel ink ring 2 pixels outside the control's shape, except when a click gave
//   it (Tab shows it then);
// - the control is one accessibility node (AccessibleNode): a button with its label and the
//   press action while it acts, nothing inside read separately;
// - an action may delete the control: nothing of it is touched after the action returns.
// Components paint themselves from `look()`; the states are also set directly by previews and
// tests (setHovered, setDown, setFocusRingVisible). A component's constructor ends by giving the
// action (setAction or setActionEnabled) and calling refreshLook(), once its own inputs are set.
class ProductButton : public QAbstractButton, public AccessibleNode, public VisualPaintSource {
public:
    using Action = std::function<void()>;

    ~ProductButton() override;

    // The label shown and read (components without a text label read their own).
    const QString& label() const { return label_; }
    void setLabel(QString label);

    // Replaces the action; none disables the control.
    void setAction(Action action);
    bool hasAction() const { return static_cast<bool>(action_); }

    // The hover look: enabled and the pointer over the control.
    bool isHovered() const { return isEnabled() && pointerInside_; }
    // What pointer enter and leave set; previews and tests set it directly.
    void setHovered(bool hovered);
    // The focus ring: shown when keyboard focus arrives, hidden when focus leaves.
    bool isFocusRingVisible() const { return focusRingVisible_; }
    void setFocusRingVisible(bool visible);

    // The look of the current state.
    virtual ControlLook look() const = 0;

    QAccessible::Role accessibleNodeRole() const override { return QAccessible::Button; }
    QString accessibleNodeLabel() const override { return label_; }
    bool accessibleNodeActs() const override { return isEnabled(); }
    void accessibleNodeActivate() override { click(); }

protected:
    explicit ProductButton(QWidget* parent = nullptr, QString label = {});

    // After the label changed and the size hint was invalidated: place children that follow it.
    virtual void labelChanged() {}

    // For controls that stay enabled without an action (a replay button is enabled unless told
    // otherwise): sets both.
    void setActionEnabled(Action action, bool enabled);
    // The corner radii of the shape: the focus ring follows them.
    void setShapeRadii(BorderRadii radii);
    const BorderRadii& shapeRadii() const { return radii_; }
    // Re-reads the look: shadows, opacity, focus ring, cursor, then a repaint. Components call it
    // after changing an input; state changes call it themselves.
    void refreshLook();
    // Paints the look's layers (without their shadows) over `box`.
    static void paintLayers(QPainter& painter, const QRectF& box, const ControlLook& look);

    bool event(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void runAction();

    QString label_;
    Action action_;
    bool pointerInside_ = false;
    bool focusRingVisible_ = false;
    // Whether the ring showed when the window or a popup took the focus away; none before that.
    std::optional<bool> ringWhenBack_;
    BorderRadii radii_ = BorderRadii::stadium();
    qreal appliedOpacity_ = 1;
    BoxShadowCaster* caster_;
};

// The tint laid over the shape of a pressed pill or back link (ink at 12 %); call-to-action, replay
// and send buttons show no press.
inline constexpr QRgb buttonPressedTint = 0x1F1D1A16;

// The size a layout gets for a design size given in fractions of a pixel: rounded up, so that
// nothing of the design is cut (52.3 → 53).
QSize layoutSize(const QSizeF& designSize);

}  // namespace quorbel
