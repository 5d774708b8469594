/*
 * Builds the layered looks of the gold, recording and paper surfaces, a round glyph badge, and a
 * card that wraps a paper surface. The surfaces hand their layers and overlays to DecoratedBox and
 * rebuild the layers when a setter brings a different value. The badge instead copies itself from
 * a cached pixmap and leaves its shadow to a separate BoxShadowCaster, which has to be given the
 * shadows again whenever the glyph or the caster changes. The dock card forwards content and
 * gradient changes to its paper surface.
 */
#include "product/widgets/shared/surfaces/r12_surfaces.h"

#include "product/widgets/shared/glyphs/painters.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/r12_tokens.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

#include <algorithm>
#include <cmath>
#include <QVBoxLayout>

namespace quorbel {

namespace {

using argb::c;

}  // namespace

std::vector<BoxDecoration> R12GoldSurface::layersFor(const GoldSurfaceStyle& style) {
    return {R12Tokens::goldDecoration(style.outline, style.hovered, style.ring, style.shadow),
            R12Tokens::goldGlossDecoration(style.hovered)};
}

R12GoldSurface::R12GoldSurface(GoldSurfaceStyle style, QWidget* parent) : DecoratedBox(parent), style_(style) {
    setLayers(layersFor(style_));
}

void R12GoldSurface::setStyle(GoldSurfaceStyle style) {
    if (style == style_) {
        return;
    }
    style_ = style;
    setLayers(layersFor(style_));
}

R12RecordingSurface::R12RecordingSurface(QWidget* parent) : DecoratedBox(parent) {
    setLayers({R12Tokens::recordingDecoration(), R12Tokens::recordingGlossDecoration()});
    setOverlay([](QPainter& painter, const QRectF& box) { RecordingInsetEdgesPainter().paint(painter, box); });
}

R12PaperSurface::R12PaperSurface(BorderRadii radii, Gradient gradient, std::vector<BoxShadow> shadows,
                                 QMargins padding, QWidget* parent)
    : DecoratedBox(parent) {
    // Kept as a member so that setGradient can swap the gradient alone and submit the same radii
    // and shadows again.
    decoration_.radii = radii;
    decoration_.gradient = std::move(gradient);
    decoration_.shadows = std::move(shadows);
    setLayers({decoration_});
    setPadding(padding);
    // The radii are captured by value because the overlay is still called after this constructor,
    // and its parameters, are gone.
    setOverlay([radii](QPainter& painter, const QRectF& box) {
        BoxDecoration highlight;
        highlight.radii = radii;
        highlight.border = BoxBorder{c(R12Palette::white), 1, true};
        paintBoxDecoration(painter, box, highlight);
    });
}

void R12PaperSurface::setGradient(Gradient gradient) {
    if (decoration_.gradient == gradient) {
        return;
    }
    decoration_.gradient = std::move(gradient);
    setLayers({decoration_});
}

R12SoundCircle::R12SoundCircle(R11Glyph glyph, qreal glyphSize, QWidget* parent)
    : QWidget(parent), glyph_(glyph), glyphSize_(glyphSize), shadowCaster_(new BoxShadowCaster(this)) {
    // The class is final, so the virtual sizeHint() called from the constructor is its own: 28 by
    // 28.
    setFixedSize(sizeHint());
    applyShadow();
}

BoxDecoration R12SoundCircle::circleDecoration(R11Glyph glyph) {
    BoxDecoration d;
    d.radii = BorderRadii::all(diameter / 2);
    // The translate circle returns here with a flat colour only; gradient, border and shadow below
    // belong to the gold dome.
    if (glyph == R11Glyph::translate) {
        d.color = c(R12Palette::deepGreen);
        return d;
    }
    d.gradient = Gradient::radialAt({0, -0.44}, 1.0, {c(0xFFFDF3CF), c(0xFFECD08C), c(0xFFC99C50), c(0xFFA87C34)},
                                    {0, 0.38, 0.72, 1});
    d.border = BoxBorder{c(R12Palette::goldEdge), 1};
    d.shadows = {BoxShadow{c(0x806E4B14), {0, 2}, 4, -1}};
    return d;
}

void R12SoundCircle::applyShadow() {
    const BoxDecoration d = circleDecoration(glyph_);
    shadowCaster_->setShadows(d.shadows, d.radii);
}

// The level count is given to the caster's constructor, so a change replaces the caster.
// applyShadow() must follow, as it is what hands the circle's shadows and radii to the new one.
void R12SoundCircle::setShadowHostLevels(int levels) {
    delete shadowCaster_;
    shadowCaster_ = new BoxShadowCaster(this, levels);
    applyShadow();
}

void R12SoundCircle::setGlyph(R11Glyph glyph) {
    if (glyph == glyph_) {
        return;
    }
    // Assigned before applyShadow(), which reads glyph_ to choose the decoration.
    glyph_ = glyph;
    applyShadow();
    update();
}

std::vector<VisualPaintPart> R12SoundCircle::visualPaintParts() const {
    return {VisualPaintPart{QStringLiteral("glyph"), {{VisualPaintAspect::glyph, c(R12Palette::ink)}}, {}, std::nullopt}};
}

void R12SoundCircle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Drawn once per glyph, size and pixel ratio, then copied: a history shows many of these, and
    // the dome's gradient and the glyph's curves cost more than the copy.
    const qreal dpr = std::max(painter.device() ? painter.device()->devicePixelRatioF() : 1.0,
                               std::abs(painter.deviceTransform().m11()));
    // The cache is shared across the application, so whatever changes the picture must be part of
    // this key; otherwise one circle would show another's pixmap. Diameter and colours are left
    // out because they are constant or follow from the glyph.
    const QString key = QStringLiteral("quorbel-sound-circle:%1:%2:%3").arg(static_cast<int>(glyph_)).arg(glyphSize_).arg(dpr);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        // Rounded up so that a fractional ratio does not cut the edge: 28 at 1.5 gives 42 pixels,
        // 28 at 1.3 gives 36.4 and so 37.
        const int side = static_cast<int>(std::ceil(diameter * dpr));
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        // With the ratio set on the image, the painting below works in logical units from 0 to 28,
        // and the finished pixmap is drawn at that size.
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the image is moved into a pixmap; an image
            // must not be given away while a painter is active on it.
            QPainter circlePainter(&image);
            BoxDecoration d = circleDecoration(glyph_);
            // The shadow caster draws the shadow apart from this picture; painted here as well, it
            // would be doubled and cut at the image's edge.
            d.shadows.clear();
            paintBoxDecoration(circlePainter, QRectF(0, 0, diameter, diameter), d);
            const QColor glyphColor = c(glyph_ == R11Glyph::translate ? R12Palette::paper : R12Palette::ink);
            // Equal space on both sides: a glyph of size 16 starts at (28 - 16) / 2 = 6.
            const qreal offset = (diameter - glyphSize_) / 2;
            GlyphPainter{glyph_, glyphColor, 2}.paint(circlePainter, QRectF(offset, offset, glyphSize_, glyphSize_));
        }
        pixmap = QPixmap::fromImage(std::move(image));
        QPixmapCache::insert(key, pixmap);
    }
    painter.drawPixmap(QPointF(0, 0), pixmap);
}

Gradient R12ComposerDockCard::gradientFor(bool confirmed) {
    if (confirmed) {
        // Two equal stops give a flat tint that is still a Gradient, so both states go through the
        // same setGradient path.
        return Gradient::vertical({c(R12Palette::confirmedTint), c(R12Palette::confirmedTint)}, {0, 1});
    }
    return R12Tokens::paperDockGradient();
}

R12ComposerDockCard::R12ComposerDockCard(Options options, QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      paper_(new R12PaperSurface(BorderRadii::all(R12Tokens::dockCardRadius), gradientFor(options_.confirmed),
                                 {BoxShadow{c(0x8C503719), {0, 24}, 44, -26}, BoxShadow::ring(c(R12Palette::cardRing))},
                                 QMargins(18, 18, 18, 18), this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(options_.horizontalInset, 0, options_.horizontalInset, 16);
    layout->setSpacing(0);
    layout->addWidget(paper_);
    // The card's shadow reaches further than its 16 px of outer spacing: it is cast in the
    // card's parent so that it is not cut at the card's edge.
    paper_->setShadowHostLevels(2);
    paper_->setObjectName(options_.key);
    if (options_.elementId) {
        VisualElement element;
        element.id = *options_.elementId;
        element.kind = options_.kind.value_or(QStringLiteral("card"));
        applyVisualElement(*paper_, element);
    }
}

void R12ComposerDockCard::setContent(QWidget* content) { paper_->setContent(content); }

// Repeating the present state is cheap: setGradient returns early when the gradient is equal.
void R12ComposerDockCard::setConfirmed(bool confirmed) {
    options_.confirmed = confirmed;
    paper_->setGradient(gradientFor(confirmed));
}

}  // namespace quorbel
