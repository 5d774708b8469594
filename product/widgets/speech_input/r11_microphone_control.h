#pragma once

#include "product/widgets/shared/buttons/product_button.h"
#include "product/widgets/shared/text/single_line_label.h"
#include "product/widgets/speech_input/speech_indicators.h"

#include <QPointer>

#include <optional>

namespace quorbel {

// What the microphone button shows: recording can start, recording runs, speech is being
// transcribed, the daily allowance is used up, or the control may not be used now.
enum class R11MicrophoneState { ready, recording, processing, limited, disabled };
// Where the button stands: in a composer, or in an onboarding check (a wider right side).
enum class R11MicrophonePlacement { composer, wizard };

struct R11MicrophoneOptions {
    R11MicrophonePlacement placement = R11MicrophonePlacement::composer;
    std::optional<QString> semanticsId = std::nullopt;
    // The object name of the button ("chat-microphone", "mic-check-start").
    std::optional<QString> buttonKey = std::nullopt;
    // Shows the hover look without a pointer.
    bool hovered = false;
    // 22 on the wizard's start controls, 20 everywhere else.
    qreal glyphSize = 20;
};

// The large stadium microphone button, 60 high: a 52 x 52 leading disc (the microphone, the
// recording ring or the processing bars), 12 of space and the label. Only `ready` and `recording`
// are enabled: `ready` starts, `recording` stops, through `onPressed`. Only a ready button with an
// action shows the hover look and the pointing hand. One accessibility node: a button (enabled
// exactly when `ready` or `recording`) with the label, whose press action exists only with an
// action; in the other states the node is static text and disabled.
class R11MicrophoneControl final : public ProductButton {
public:
    static constexpr int controlHeight = 60;
    static constexpr qreal leadingSize = 52;
    static constexpr qreal leadingGap = 12;

    R11MicrophoneControl(R11MicrophoneState state, QString label, Action onPressed, R11MicrophoneOptions options = {},
                         QWidget* parent = nullptr);

    void setState(R11MicrophoneState state, QString label, Action onPressed);
    R11MicrophoneState state() const { return state_; }
    const R11MicrophoneOptions& options() const { return options_; }

    bool isActive() const { return state_ == R11MicrophoneState::ready || state_ == R11MicrophoneState::recording; }
    bool isHoverable() const { return isActive() && hasPressAction_ && state_ == R11MicrophoneState::ready; }
    bool showsHoverLook() const { return isHoverable() && (options_.hovered || pointerOver_); }

    // The inner spacing around the content row.
    QMarginsF padding() const;
    QColor labelColor() const;
    // The box of the leading element and of the label, in the control.
    QRectF leadingBox() const;
    QRectF labelBox() const;

    ControlLook look() const override;
    QAccessible::Role accessibleNodeRole() const override {
        return isActive() ? QAccessible::Button : QAccessible::StaticText;
    }
    bool accessibleNodeActs() const override { return isActive() && hasPressAction_; }
    std::vector<VisualPaintPart> visualPaintParts() const override;

    R11RecordingIndicator* recordingRing() const { return ring_; }
    R11ProcessingIndicator* processingIndicator() const { return processing_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void apply();
    void placeChildren();
    void syncCursor();

    R11MicrophoneState state_;
    R11MicrophoneOptions options_;
    bool hasPressAction_ = false;
    bool pointerOver_ = false;
    SingleLineLabel text_;
    QPointer<R11RecordingIndicator> ring_;
    QPointer<R11ProcessingIndicator> processing_;
};

}  // namespace quorbel
