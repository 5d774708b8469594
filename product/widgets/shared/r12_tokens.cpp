/*
 * Turns the fixed palette and a few sizes into ready text styles, gradients and box decorations.
 * Each call builds a fresh value, and the only things shared between calls are the constant stop
 * lists. A polished surface comes in two parts, an opaque base and a translucent gloss with the
 * same stadium corners, so that the gloss can lie exactly over the base.
 */
#include "product/widgets/shared/r12_tokens.h"

#include "product/l10n/typography/learner_typography.h"
#include "product/widgets/shared/painting/argb.h"

#include <algorithm>

namespace quorbel {

namespace {

TextStyle role(qreal size, int weight, qreal height) {
    TextStyle style;
    style.size = size;
    style.weight = weight;
    style.height = height;
    return style;
}

using argb::c;

// Each colour list used with these must have as many entries as there are stops: five here, four
// for the gloss. Both lists are filled during static initialisation, so another file's static
// initialiser must not rely on them.
const std::vector<qreal> goldStops{0, 0.2, 0.5, 0.8, 1};
const std::vector<qreal> glossStops{0, 0.46, 0.54, 1};

}  // namespace

TextStyle R12Tokens::serifTitle(qreal size) {
    TextStyle style = role(size, 400, 1.4);
    // Drops the 400 that role() has just set, so the style carries no weight of its own.
    style.weight.reset();
    style.color = c(R12Palette::ink);
    // Scales with the size: a 20 title gets -0.1.
    style.letterSpacing = -0.005 * size;
    return style;
}

TextStyle R12Tokens::buttonLabel() { return R12Typography::of().sans(role(14.5, 700, 1.4)); }
TextStyle R12Tokens::boxedTextButtonLabel() { return role(13.5, 700, 1.4); }
TextStyle R12Tokens::replayLabel() { return R12Typography::of().sans(role(14, 700, 1.4)); }
TextStyle R12Tokens::pillLabel() { return role(12.5, 600, 1.4); }
TextStyle R12Tokens::badgeLabel() { return role(11, 700, 1.5); }

Gradient R12Tokens::paperCardGradient() {
    return Gradient::vertical({c(R12Palette::paperTop), c(R12Palette::paperCardBottom)}, {0, 1});
}

Gradient R12Tokens::paperDockGradient() {
    return Gradient::vertical({c(R12Palette::paperTop), c(R12Palette::paperDockBottom)}, {0, 1});
}

BoxDecoration R12Tokens::goldDecoration(bool outline, bool hovered, bool ring, bool shadow) {
    BoxDecoration d;
    d.radii = BorderRadii::stadium();
    d.gradient = hovered ? Gradient::horizontal({c(0xFFC39648), c(0xFFE6C67C), c(0xFFFFF3CC), c(0xFFE6C67C), c(0xFFC39648)},
                                                goldStops)
                         : Gradient::horizontal({c(0xFFB4873B), c(0xFFDCB96D), c(0xFFF8E8B6), c(0xFFDCB96D), c(0xFFB4873B)},
                                                goldStops);
    const QColor edge = c(hovered ? R12Palette::goldEdgeHovered : R12Palette::goldEdge);
    // The ring takes the place of the inside edge, so the two never appear together.
    if (outline && !ring) {
        d.border = BoxBorder{edge, 1};
    }
    if (shadow) {
        // The spread of -12 cancels the offset of 12 at the bottom: under a box 48 high the shadow
        // spans 24 to 48 before blurring, so only its blur shows below.
        d.shadows.push_back(BoxShadow{c(0xD9785520), {0, 12}, 24, -12});
    }
    if (ring) {
        d.shadows.push_back(BoxShadow::ring(edge));
    }
    return d;
}

BoxDecoration R12Tokens::goldGlossDecoration(bool hovered) {
    BoxDecoration d;
    d.radii = BorderRadii::stadium();
    d.gradient = hovered ? Gradient::vertical({c(0x9EFFFFFF), c(0x1FFFFFFF), c(0x006E460F), c(0x1F6E460F)}, glossStops)
                         : Gradient::vertical({c(0x80FFFFFF), c(0x0FFFFFFF), c(0x006E460F), c(0x336E460F)}, glossStops);
    return d;
}

BoxDecoration R12Tokens::recordingDecoration() {
    BoxDecoration d;
    d.radii = BorderRadii::stadium();
    d.gradient =
        Gradient::horizontal({c(0xFF8A1A14), c(0xFFA8251C), c(0xFFC63A2D), c(0xFFA8251C), c(0xFF8A1A14)}, goldStops);
    d.shadows = {BoxShadow{c(0xD98C1912), {0, 12}, 24, -12}, BoxShadow::ring(c(0xFF7A1510))};
    return d;
}

BoxDecoration R12Tokens::recordingGlossDecoration() {
    BoxDecoration d;
    d.radii = BorderRadii::stadium();
    d.gradient = Gradient::vertical({c(0x57FFFFFF), c(0x0AFFFFFF), c(0x003C0000), c(0x383C0000)}, glossStops);
    return d;
}

QColor R12Tokens::brightened(const QColor& color) {
    const QColor hsl = color.toHsl();
    // Without the clamp, a lightness of 0.97 would become 1.03, which fromHslF rejects as out of
    // range.
    const qreal lightness = std::clamp(hsl.lightnessF() + 0.06, 0.0, 1.0);
    return QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), lightness, hsl.alphaF()).toRgb();
}

}  // namespace quorbel
