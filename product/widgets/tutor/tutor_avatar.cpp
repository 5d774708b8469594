/*
 * Paints tutor portraits in two shapes: clipped to a circle, or set in a framed arch that reacts
 * to hover. For the arch, one hover amount from 0 to 1 drives both the frame colour, read while
 * painting, and the ring colour, handed to a BoxShadowCaster. A hover change therefore has to
 * refresh the shadows as well as repaint the widget.
 */
#include "product/widgets/tutor/tutor_avatar.h"

#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/surfaces/decorated_box.h"
#include "product/widgets/tutor/tutor_portrait.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorbel {

// Mixes each channel, alpha included, in a straight line: 0.2 to 0.6 at t = 0.25 gives 0.3.
// Clamping t keeps the result between the two colours, and so within the range fromRgbF() accepts.
QColor blendColors(const QColor& from, const QColor& to, qreal t) {
    t = std::clamp(t, 0.0, 1.0);
    const auto mix = [t](qreal a, qreal b) { return a + (b - a) * t; };
    return QColor::fromRgbF(static_cast<float>(mix(from.redF(), to.redF())), static_cast<float>(mix(from.greenF(), to.greenF())),
                            static_cast<float>(mix(from.blueF(), to.blueF())), static_cast<float>(mix(from.alphaF(), to.alphaF())));
}

// The id is resolved to an asset once, here; showing another tutor takes a new widget.
TutorAvatar::TutorAvatar(QString tutorId, qreal size, QWidget* parent)
    : QWidget(parent), asset_(tutorAssetForId(tutorId)), size_(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
}

QSize TutorAvatar::sizeHint() const {
    const int side = static_cast<int>(std::ceil(size_));
    return {side, side};
}

void TutorAvatar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF box(0, 0, size_, size_);
    QPainterPath circle;
    circle.addEllipse(box);
    paintTutorPortrait(painter, asset_, box, circle);
}

TutorArchAvatar::TutorArchAvatar(QString asset, qreal hover, QWidget* parent)
    : QWidget(parent), asset_(std::move(asset)), hover_(std::clamp(hover, 0.0, 1.0)), shadows_(new BoxShadowCaster(this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
    applyShadows();
}

QSize TutorArchAvatar::sizeHint() const { return {static_cast<int>(archWidth), static_cast<int>(archHeight)}; }

QColor TutorArchAvatar::borderColorAt(qreal hover) {
    const QColor cream = QColor::fromRgba(R12Palette::cream);
    return blendColors(cream, R12Tokens::brightened(cream), hover);
}

QColor TutorArchAvatar::ringColorAt(qreal hover) {
    const QColor gold = QColor::fromRgba(R12Palette::goldEdgeHovered);
    return blendColors(gold, R12Tokens::brightened(gold), hover);
}

// Clamps before comparing, so a value beyond the range, such as 1.2 when hover is already 1,
// counts as no change and costs no repaint.
void TutorArchAvatar::setHover(qreal hover) {
    hover = std::clamp(hover, 0.0, 1.0);
    if (hover == hover_) {
        return;
    }
    hover_ = hover;
    applyShadows();
    update();
}

// Declares the plain cream at any hover amount, not the brightened blend that is painted.
std::vector<VisualPaintPart> TutorArchAvatar::visualPaintParts() const {
    const QColor cream = QColor::fromRgba(R12Palette::cream);
    return {VisualPaintPart{QStringLiteral("avatar"), {{VisualPaintAspect::surface, cream}, {VisualPaintAspect::border, cream}}, {},
                            std::nullopt}};
}

// Only the 1.5 ring follows the hover; the drop shadow is constant but is passed again because the
// call sets the whole list.
void TutorArchAvatar::applyShadows() {
    shadows_->setShadows({BoxShadow{QColor::fromRgba(0xB3503719), {0, 14}, 26, -14}, BoxShadow::ring(ringColorAt(hover_), 1.5)},
                         archRadii());
}

void TutorArchAvatar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, archWidth, archHeight);
    BoxDecoration frame;
    frame.color = borderColorAt(hover_);
    frame.radii = archRadii();
    // Fills the entire arch with the border colour; the portrait then covers all but a rim of
    // borderWidth, which is what remains visible as the frame. Painting in the other order would
    // hide the picture.
    paintBoxDecoration(painter, box, frame);
    const QRectF picture = box.adjusted(borderWidth, borderWidth, -borderWidth, -borderWidth);
    // The clip rounds the top corners by 60 and leaves the bottom ones square, so the portrait
    // keeps the arch shape inside the frame.
    paintTutorPortrait(painter, asset_, picture, roundedBoxPath(picture, BorderRadii{60, 60, 0, 0}));
}

}  // namespace quorbel
