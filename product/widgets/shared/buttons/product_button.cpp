#include "product/widgets/shared/buttons/product_button.h"

#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/surfaces/decorated_box.h"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPainter>

#include <cmath>

namespace quorbel {

namespace {

// The keyboard focus ring: ink, 2 wide, 2 outside the shape.
const BoxShadowCaster::Outline focusOutline{QColor::fromRgba(R12Palette::ink), 2, 2};

bool isKeyboardReason(Qt::FocusReason reason) {
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason ||
           reason == Qt::OtherFocusReason;
}

}  // namespace

QSize layoutSize(const QSizeF& designSize) {
    // A hair of tolerance, so that sums like 20.3 + 32 = 52.300000001 do not grow a pixel.
    return {static_cast<int>(std::ceil(designSize.width() - 0.001)),
            static_cast<int>(std::ceil(designSize.height() - 0.001))};
}

ProductButton::ProductButton(QWidget* parent, QString label)
    : QAbstractButton(parent), label_(std::move(label)), caster_(new BoxShadowCaster(this)) {
    AccessibleNode::registerFactory();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, [this] { runAction(); });
}

ProductButton::~ProductButton() = default;

void ProductButton::runAction() {
    // A copy: the action may replace itself or delete this control.
    const Action action = action_;
    if (action) {
        action();
    }
}

void ProductButton::setLabel(QString label) {
    if (label == label_) {
        return;
    }
    label_ = std::move(label);
    updateGeometry();
    labelChanged();
    update();
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void ProductButton::setAction(Action action) {
    const bool enabled = static_cast<bool>(action);
    setActionEnabled(std::move(action), enabled);
}

void ProductButton::setActionEnabled(Action action, bool enabled) {
    action_ = std::move(action);
    if (enabled != isEnabled()) {
        setEnabled(enabled);  // changeEvent refreshes the look
    }
}

void ProductButton::setHovered(bool hovered) {
    if (hovered == pointerInside_) {
        return;
    }
    pointerInside_ = hovered;
    refreshLook();
}

void ProductButton::setFocusRingVisible(bool visible) {
    if (visible == focusRingVisible_) {
        return;
    }
    focusRingVisible_ = visible;
    refreshLook();
}

void ProductButton::setShapeRadii(BorderRadii radii) {
    radii_ = radii;
    refreshLook();
}

void ProductButton::refreshLook() {
    const ControlLook current = look();
    std::vector<BoxShadow> shadows = current.layers.empty() ? std::vector<BoxShadow>() : current.layers.front().shadows;
    // The shadows live beside the control, so they take its opacity themselves.
    for (BoxShadow& shadow : shadows) {
        shadow.color.setAlphaF(shadow.color.alphaF() * current.opacity);
    }
    caster_->setShadows(std::move(shadows), current.layers.empty() ? radii_ : current.layers.front().radii);
    caster_->setOutline(focusRingVisible_ ? std::optional(focusOutline) : std::nullopt);

    if (current.opacity != appliedOpacity_) {
        appliedOpacity_ = current.opacity;
        if (current.opacity < 1) {
            // An effect, not a painter opacity: the children (a sound circle, an icon) dim too.
            auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
            if (!effect) {
                effect = new QGraphicsOpacityEffect(this);
                setGraphicsEffect(effect);
            }
            effect->setOpacity(current.opacity);
        } else {
            setGraphicsEffect(nullptr);
        }
    }
    if (isEnabled()) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
    update();
}

void ProductButton::paintLayers(QPainter& painter, const QRectF& box, const ControlLook& look) {
    for (const BoxDecoration& layer : look.layers) {
        BoxDecoration withoutShadows = layer;
        withoutShadows.shadows.clear();
        paintBoxDecoration(painter, box, withoutShadows);
    }
}

void ProductButton::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void ProductButton::leaveEvent(QEvent* event) {
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void ProductButton::focusInEvent(QFocusEvent* event) {
    if (isKeyboardReason(event->reason())) {
        focusRingVisible_ = true;
    } else if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) {
        // Back in a window that was inactive, or from a popup: as the focus was when it left. The
        // first focus of a window that opens shows, as every focus does that no click gave.
        focusRingVisible_ = ringWhenBack_.value_or(true);
    } else {
        focusRingVisible_ = false;
    }
    QAbstractButton::focusInEvent(event);
    refreshLook();
}

void ProductButton::focusOutEvent(QFocusEvent* event) {
    ringWhenBack_ = focusRingVisible_ &&
                    (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason);
    focusRingVisible_ = false;
    QAbstractButton::focusOutEvent(event);
    // The ring is only forgotten (its layer is not made or moved now): the focus also leaves as the
    // window is destroyed.
    refreshLook();
}

bool ProductButton::event(QEvent* event) {
    const bool tab = event->type() == QEvent::KeyPress && (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab ||
                                                         static_cast<QKeyEvent*>(event)->key() == Qt::Key_Backtab);
    const bool handled = QAbstractButton::event(event);
    // Tab on the only control that takes it keeps the focus where it is, with no new focus-in: the
    // key still says the learner moves by keyboard, so the ring shows.
    if (tab && hasFocus()) {
        setFocusRingVisible(true);
    }
    return handled;
}

void ProductButton::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        if (!event->isAutoRepeat()) {
            click();
        }
        event->accept();
        return;
    }
    // Space presses on key press and acts on release.
    QAbstractButton::keyPressEvent(event);
}

void ProductButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        QAccessible::State changed;
        changed.disabled = true;
        QAccessibleStateChangeEvent accessible(this, changed);
        QAccessible::updateAccessibility(&accessible);
        refreshLook();
    }
}

}  // namespace quorbel
