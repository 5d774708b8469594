/*
 * Builds a stadium button from a painted label and a child widget that draws the sound circle. The
 * options choose the glyph, the fade and whether the action is active, and a change to them is
 * passed on to the circle, the action state and the look in turn. labelBox() sets the shared text_
 * object and places it, and both painting and the reported paint part use its result, so they
 * agree on where the label is.
 */
#include "product/widgets/shared/buttons/replay_button.h"

#include "product/l10n/typography/learner_typography.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/surfaces/r12_surfaces.h"

#include <QPainter>

#include <algorithm>
#include <optional>
#include <utility>

namespace quorbel {

namespace {

using argb::c;

// Asked for at every measurement of a button: kept for the typography it was made with.
TextStyle labelStyle() {
    // One cache serves all replay buttons. It is filled on first use and rebuilt when the current
    // typography differs from the one it was made with.
    static std::optional<std::pair<R12Typography, TextStyle>> kept;
    R12Typography typography = R12Typography::of();
    if (!kept || kept->first != typography) {
        TextStyle style = typography.sans(R12Tokens::replayLabel()).withColor(c(R12Palette::ink));
        kept.emplace(std::move(typography), std::move(style));
    }
    return kept->second;
}

}  // namespace

R11Glyph ReplayButton::glyphFor(const ReplayButtonOptions& options) {
    // An explicit glyph wins over the icon choice.
    if (options.glyph) {
        return *options.glyph;
    }
    return options.icon == ReplayIcon::translate ? R11Glyph::translate : R11Glyph::play;
}

ControlLook ReplayButton::lookFor(const ReplayButtonOptions& options, bool hovered) {
    // A disabled button keeps the paper fill under the pointer.
    hovered = hovered && !options.disabled;
    BoxDecoration stadium;
    stadium.radii = BorderRadii::stadium();
    stadium.color = c(hovered ? R12Palette::mutedFill : R12Palette::paper);
    stadium.border = BoxBorder{c(R12Palette::hairline), 1};
    stadium.shadows = {BoxShadow{c(0x66503719), {0, 4}, 10, -6}};
    ControlLook look;
    look.layers = {stadium};
    look.label = c(R12Palette::ink);
    if (options.disabled) {
        // Disabling changes no colour; the whole look fades instead.
        look.opacity = options.disabledOpacity;
    }
    return look;
}

// The initialisers rely on member order: options_ must be set before glyphFor() reads it, and the
// holder must exist before the circle is created inside it.
ReplayButton::ReplayButton(QString id, QString label, Action onPressed, ReplayButtonOptions options, QWidget* parent)
    : ProductButton(parent, std::move(label)),
      id_(std::move(id)),
      onPressed_(std::move(onPressed)),
      options_(options),
      circleHolder_(new QWidget(this)),
      circle_(new R12SoundCircle(glyphFor(options_), glyphSize, circleHolder_)) {
    setObjectName(id_);
    setProperty(VisualElementProperties::accessibilityIdentifier, id_);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    circleHolder_->setObjectName(id_ + QStringLiteral("-glyph-circle"));
    // Presses on the circle go through to the button.
    circleHolder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    circleHolder_->setFixedSize(circle_->sizeHint());
    circle_->setObjectName(id_ + QStringLiteral("-glyph"));
    // The holder is as tight as the circle: the circle's shadow is cast in the button.
    circle_->setShadowHostLevels(2);
    setActionEnabled(onPressed_, !options_.disabled);
    placeCircle();
    refreshLook();
}


void ReplayButton::setOnPressed(Action onPressed) {
    // The action is kept even while disabled, so a later setOptions() that enables the button can
    // hand it over again.
    onPressed_ = std::move(onPressed);
    setActionEnabled(onPressed_, !options_.disabled);
}

void ReplayButton::setOptions(ReplayButtonOptions options) {
    options_ = options;
    circle_->setGlyph(glyphFor(options_));
    setActionEnabled(onPressed_, !options_.disabled);
    refreshLook();
}

QSize ReplayButton::sizeHint() const {
    text_.set(label(), labelStyle());
    const QMarginsF p = padding();
    // The fixed parts add up to 6 + 8 + 16 = 30, plus the circle's diameter; the label's natural
    // width comes on top.
    const qreal width = p.left() + R12SoundCircle::diameter + circleGap + text_.naturalWidth() + p.right();
    // The padding takes 12 of the height, so the button stays at 42 until the circle or the label
    // is taller than 30.
    const qreal height = std::max<qreal>(minimumHeight, std::max(R12SoundCircle::diameter, text_.height()) + p.top() + p.bottom());
    return layoutSize(QSizeF(width, height));
}

QSize ReplayButton::minimumSizeHint() const {
    const QMarginsF p = padding();
    // The label may shrink to nothing, while the circle, the gap and the padding stay whole.
    return layoutSize(QSizeF(p.left() + R12SoundCircle::diameter + circleGap + p.right(), sizeHint().height()));
}

QRectF ReplayButton::labelBox() const {
    text_.set(label(), labelStyle());
    const QMarginsF p = padding();
    // The label starts 14 plus the circle's diameter from the left edge, and its area ends 16
    // before the right one.
    const qreal left = p.left() + R12SoundCircle::diameter + circleGap;
    return text_.placeIn(QRectF(left, p.top(), width() - left - p.right(), height() - p.top() - p.bottom()));
}

void ReplayButton::placeCircle() {
    // The circle stays at the left padding; only its vertical place follows the button's height,
    // so each resize repeats this.
    circleHolder_->move(qRound(padding().left()), qRound((height() - R12SoundCircle::diameter) / 2));
}

void ReplayButton::resizeEvent(QResizeEvent*) { placeCircle(); }

std::vector<VisualPaintPart> ReplayButton::visualPaintParts() const {
    return {{QStringLiteral("label"), {{VisualPaintAspect::foreground, c(R12Palette::ink)}}, {}, labelBox()}};
}

void ReplayButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintLayers(painter, QRectF(rect()), look());
    // labelBox() has already set the text, so nothing needs to be set before painting.
    text_.paint(painter, labelBox());
}

}  // namespace quorbel
