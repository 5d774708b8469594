/*
 * Draws a text field's box with its outline or focus ring, and can attach an event filter that
 * asks the frame to repaint when the field's focus changes; `paint` itself relies on the caller
 * for the focus state.
 */
#include "product/widgets/shared/painting/field_frame.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace quorbel {

namespace {

class FocusFollower final : public QObject {
public:
    // As a child of the frame, the follower is deleted with it, so `frame_` can be a plain
    // pointer.
    FocusFollower(QWidget& field, QWidget& frame) : QObject(&frame), field_(&field), frame_(&frame) {
        field.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
            frame_->update();
        }
        // The field must still receive the event itself.
        return false;
    }

private:
    QPointer<QWidget> field_;
    QWidget* frame_;
};

}  // namespace

void FieldFrame::paint(QPainter& painter, const QRectF& box, bool focused) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal width = focused ? focusRingWidth : borderWidth;
    painter.setPen(QPen(focused ? focusedBorder : border, width));
    painter.setBrush(fill);
    // A pen straddles its path, so the path moves in by half the width: 1 for the ring of 2.
    painter.drawRoundedRect(box.adjusted(width / 2, width / 2, -width / 2, -width / 2), radius, radius);
    painter.restore();
}

void FieldFrame::followFocus(QWidget& field, QWidget& frame) { new FocusFollower(field, frame); }

}  // namespace quorbel
