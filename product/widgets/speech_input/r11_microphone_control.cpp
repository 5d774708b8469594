/*
 * Draws a rounded microphone button whose layers, label colour and leading disc follow one state.
 * The constructor and setState store the state and whether a press action was given, then call
 * apply, which restyles the label, creates or deletes the indicator child of the recording and
 * processing states, and refreshes layout, look and cursor. Both values must be stored before
 * apply, because labelColor reads them. Painting takes the same look and boxes that the size hint
 * and the reported paint parts are built from, so a change to one of these helpers shows in all of
 * them.
 */
#include "product/widgets/speech_input/r11_microphone_control.h"

#include "product/l10n/typography/learner_typography.h"
#include "product/widgets/shared/glyphs/r11_glyph.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/surfaces/r12_surfaces.h"
#include "product/widgets/shared/glyphs/painters.h"
#include "product/widgets/speech_input/speech_indicators.h"

#include <QPainter>

#include <cmath>

namespace quorbel {

namespace {

using argb::c;

constexpr QRgb mutedControlFill = R12Palette::hoverSurface;   // FFF8F4ED
constexpr QRgb mutedControlBorder = R12Palette::controlBorder;  // FFD9CFBD

TextStyle labelStyle(R11MicrophoneState state, const QColor& color) {
    TextStyle style = R12Typography::of().sans(TextStyle().withSize(14.5).withWeight(700).withHeight(1.4)).withColor(color);
    if (state == R11MicrophoneState::recording) {
        style = style.withShadows({TextShadow{QColor::fromRgba(0x733C0000), QPointF(0, 1), 1}});
    }
    return style;
}

}  // namespace

R11MicrophoneControl::R11MicrophoneControl(R11MicrophoneState state, QString label, Action onPressed,
                                           R11MicrophoneOptions options, QWidget* parent)
    : ProductButton(parent, std::move(label)), state_(state), options_(std::move(options)) {
    // A fixed policy makes a layout take the size hint as it is, so a longer label widens the
    // control only through the updateGeometry call in apply.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedHeight(controlHeight);
    if (options_.buttonKey) {
        setObjectName(*options_.buttonKey);
    }
    if (options_.semanticsId) {
        VisualElement element;
        // The button key is preferred as the element's id, with the semantics id as the fallback;
        // the public id is the semantics id in either case.
        element.id = options_.buttonKey.value_or(*options_.semanticsId);
        element.kind = QStringLiteral("button");
        element.semanticPublicId = options_.semanticsId;
        // The control is one node that carries its identifier itself, so a panel that tags it again
        // without publishing an identifier leaves it in place.
        element.exposeSemanticsIdentifier = false;
        applyVisualElement(*this, element);
        setProperty(VisualElementProperties::accessibilityIdentifier, *options_.semanticsId);
    }
    // Taken before the action is moved away on the next line, after which it could no longer be
    // tested. The label colour depends on it.
    hasPressAction_ = static_cast<bool>(onPressed);
    setActionEnabled(std::move(onPressed), isActive());
    apply();
}

void R11MicrophoneControl::setState(R11MicrophoneState state, QString label, Action onPressed) {
    state_ = state;
    // Remembers that the caller gave an action even when the state is inactive and the action
    // itself is dropped below.
    hasPressAction_ = static_cast<bool>(onPressed);
    setLabel(std::move(label));
    setActionEnabled(isActive() ? std::move(onPressed) : Action(), isActive());
    apply();
}

void R11MicrophoneControl::apply() {
    // The text comes first, because the size hint asked for after updateGeometry measures its
    // natural width.
    text_.set(label(), labelStyle(state_, labelColor()));
    // An indicator is created only on entering its state and deleted on leaving it. A repeated
    // setState with the same state, for instance with a new label, keeps the one that is running.
    if (state_ == R11MicrophoneState::recording && !ring_) {
        // The halos are cast under the button, in its parent, so that they reach past its edge.
        ring_ = new R11RecordingIndicator(leadingSize, 2, this);
        ring_->show();
    } else if (state_ != R11MicrophoneState::recording && ring_) {
        delete ring_;
    }
    if (state_ == R11MicrophoneState::processing && !processing_) {
        processing_ = new R11ProcessingIndicator(this);
        processing_->show();
    } else if (state_ != R11MicrophoneState::processing && processing_) {
        delete processing_;
    }
    updateGeometry();
    // Needed besides resizeEvent: if the control keeps its size, no resize event follows and a new
    // indicator would stay at its initial geometry.
    placeChildren();
    refreshLook();
    syncCursor();
}

QMarginsF R11MicrophoneControl::padding() const {
    // Both sizeHint and labelBox take the right margin from here, so the two extra points in the
    // wizard widen the control and leave the label its full width.
    const bool wide = options_.placement == R11MicrophonePlacement::wizard && isActive();
    return {4, 4, wide ? 24.0 : 22.0, 4};
}

// In the ready and recording states the colour also tells whether a press action exists; the other
// states ignore it. The return after the switch only serves a value outside the enumeration.
QColor R11MicrophoneControl::labelColor() const {
    switch (state_) {
    case R11MicrophoneState::ready:
        return c(hasPressAction_ ? R12Palette::ink : R12Palette::paper);
    case R11MicrophoneState::recording:
        return c(hasPressAction_ ? R12Palette::white : R12Palette::paper);
    case R11MicrophoneState::processing:
        return c(R12Palette::secondaryInk);
    case R11MicrophoneState::limited:
        return c(R12Palette::mutedText);
    case R11MicrophoneState::disabled:
        return c(R12Palette::paper);
    }
    return c(R12Palette::ink);
}

ControlLook R11MicrophoneControl::look() const {
    ControlLook look;
    look.label = labelColor();
    switch (state_) {
    case R11MicrophoneState::ready:
        look.layers = R12GoldSurface::layersFor(GoldSurfaceStyle{true, true, true, showsHoverLook()});
        break;
    case R11MicrophoneState::recording:
        look.layers = {R12Tokens::recordingDecoration(), R12Tokens::recordingGlossDecoration()};
        break;
    case R11MicrophoneState::processing:
    // Both states share this muted box. They differ in the label colour and in the leading square,
    // where processing has its indicator and limited a disc with the glyph.
    case R11MicrophoneState::limited: {
        BoxDecoration muted;
        muted.color = c(mutedControlFill);
        muted.border = BoxBorder{c(mutedControlBorder), 1.5};
        muted.radii = BorderRadii::stadium();
        look.layers = {muted};
        break;
    }
    case R11MicrophoneState::disabled: {
        BoxDecoration grey;
        grey.color = c(R12Palette::disabledPrimary);
        grey.radii = BorderRadii::stadium();
        look.layers = {grey};
        break;
    }
    }
    return look;
}

std::vector<VisualPaintPart> R11MicrophoneControl::visualPaintParts() const {
    const ControlLook current = look();
    VisualPaintPart surface{QStringLiteral("container"), {}, {}, std::nullopt};
    // Only the first layer can name the surface colour. When it has no plain colour, the part
    // reports the foreground alone.
    if (!current.layers.empty() && current.layers.front().color) {
        surface.explicitStyles.push_back({VisualPaintAspect::surface, *current.layers.front().color});
    }
    surface.explicitStyles.push_back({VisualPaintAspect::foreground, current.label});
    return {surface};
}

QSize R11MicrophoneControl::sizeHint() const {
    const QMarginsF p = padding();
    // For a label 100 wide, this is 4 + 100 + 22 = 126 plus the leading square and its gap, or 128
    // in the wizard while the control is active.
    const qreal width = p.left() + leadingSize + leadingGap + text_.naturalWidth() + p.right();
    return layoutSize(QSizeF(width, controlHeight));
}

QRectF R11MicrophoneControl::leadingBox() const {
    const QMarginsF p = padding();
    return {p.left(), (controlHeight - leadingSize) / 2.0, leadingSize, leadingSize};
}

QRectF R11MicrophoneControl::labelBox() const {
    const QRectF leading = leadingBox();
    const qreal left = leading.right() + leadingGap;
    // Clamped at zero, since a control narrower than its margins and leading square would
    // otherwise give the label a box of negative width.
    return {left, 0, std::max<qreal>(0, width() - padding().right() - left), qreal(height())};
}

void R11MicrophoneControl::placeChildren() {
    // Widget geometry is in whole points, so the box is rounded outwards and no edge of the
    // indicator is cut: a top of 4.5 and a height of 31 become 4 and 32.
    const QRect leading = leadingBox().toAlignedRect();
    if (ring_) {
        ring_->setGeometry(leading);
    }
    if (processing_) {
        processing_->setGeometry(leading);
    }
}

void R11MicrophoneControl::resizeEvent(QResizeEvent*) { placeChildren(); }

void R11MicrophoneControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    const ControlLook current = look();
    paintLayers(painter, box, current);
    if (state_ == R11MicrophoneState::recording) {
        RecordingInsetEdgesPainter().paint(painter, box);
        if (ring_) {
            // The part of the halos that lies over the button itself.
            const QRectF disc = QRectF(ring_->geometry());
            painter.save();
            // Keeps the halos within the button's rounded outline. The save and restore around it
            // matter because the label, painted afterwards, must not inherit this clip.
            painter.setClipPath(roundedBoxPath(box, BorderRadii::stadium()));
            for (const BoxShadow& halo : ring_->haloShadows()) {
                if (halo.spread > 0.01) {
                    // The box and its corner radius grow by the same spread, so the halo stays a
                    // circle: a disc 32 wide with a spread of 6 gives a box 44 wide with radius
                    // 22. Halos of almost no spread are skipped, as they would only cover the
                    // disc.
                    paintBoxFill(painter, disc.adjusted(-halo.spread, -halo.spread, halo.spread, halo.spread),
                                 BorderRadii::all(disc.width() / 2 + halo.spread), halo.color, std::nullopt);
                }
            }
            painter.restore();
        }
    }
    const QRectF leading = leadingBox();
    std::optional<QColor> discColor;
    std::optional<Gradient> discGradient;
    QColor glyphColor;
    switch (state_) {
    case R11MicrophoneState::ready:
        discGradient = darkDiscGradient();
        glyphColor = c(R12Palette::cream);
        break;
    case R11MicrophoneState::limited:
        discColor = c(R12Palette::disabledSurface);
        glyphColor = c(R12Palette::paper);
        break;
    case R11MicrophoneState::disabled:
        discColor = c(R12Palette::ink);
        glyphColor = c(R12Palette::paper);
        break;
    // No disc or glyph here: the indicator child occupies the leading square in these states.
    case R11MicrophoneState::recording:
    case R11MicrophoneState::processing:
        break;
    }
    if (discColor || discGradient) {
        paintBoxFill(painter, leading, BorderRadii::all(leadingSize / 2), discColor, discGradient);
        const qreal g = options_.glyphSize;
        // The glyph is centred on the disc by stepping back half its size from the centre, so its
        // size can change without moving it.
        GlyphPainter{R11Glyph::mic, glyphColor, 2}.paint(
            painter, QRectF(leading.center() - QPointF(g / 2, g / 2), QSizeF(g, g)));
    }
    text_.paint(painter, labelBox());
}

void R11MicrophoneControl::syncCursor() {
    if (isHoverable()) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
}

void R11MicrophoneControl::enterEvent(QEnterEvent* event) {
    if (isHoverable()) {
        pointerOver_ = true;
    }
    ProductButton::enterEvent(event);
    syncCursor();
}

void R11MicrophoneControl::leaveEvent(QEvent* event) {
    // Cleared without asking isHoverable, because the control may have stopped being hoverable
    // while the pointer was over it, and the flag would then stay set.
    pointerOver_ = false;
    ProductButton::leaveEvent(event);
    syncCursor();
}

void R11MicrophoneControl::focusInEvent(QFocusEvent* event) {
    ProductButton::focusInEvent(event);
    syncCursor();
}

void R11MicrophoneControl::changeEvent(QEvent* event) {
    // The base class handles the event first, so the cursor is chosen from the state it leaves
    // behind. This also covers the widget being enabled or disabled, which arrives as a change
    // event.
    ProductButton::changeEvent(event);
    syncCursor();
}

}  // namespace quorbel
