#pragma once

#include "product/l10n/typography/text_style.h"
#include "product/widgets/shared/painting/box_decoration.h"

#include <QColor>
#include <QRgb>

namespace quorbel {

// The shared palette: a warm paper look, ink-brown text on cream and paper, hairline borders, soft
// brown shadows, polished gold for the main action and deep red for recording. Each role is used
// with the same value everywhere; screens take colours from here, never as literals.
struct R12Palette {
    static constexpr QRgb ink = 0xFF1D1A16;              // primary text, glyphs, hovered outlines, labels on gold
    static constexpr QRgb secondaryInk = 0xFF57524A;     // secondary text and button labels, the wordmark
    static constexpr QRgb darkHoverInk = 0xFF38332A;     // hovered links, the enhanced-quality badge text
    static constexpr QRgb mutedText = 0xFF6A645A;        // hints, counters, status lines
    static constexpr QRgb page = 0xFFF4EFE6;             // the page behind every screen
    static constexpr QRgb paper = 0xFFFDFBF7;            // secondary buttons, light text on dark surfaces
    static constexpr QRgb paperTop = 0xFFFFFDF9;         // paper gradients start here
    static constexpr QRgb paperCardBottom = 0xFFFAF6EF;  // cards and bubbles end here
    static constexpr QRgb paperDockBottom = 0xFFF8F3EB;  // the dock card ends here
    static constexpr QRgb mutedFill = 0xFFF1EBE0;        // state pills, selected options
    static constexpr QRgb hoverSurface = 0xFFF8F4ED;     // hovered secondary and text buttons
    static constexpr QRgb disabledSurface = 0xFFECE5D8;  // disabled send button and controls
    static constexpr QRgb disabledPrimary = 0xFFB9B2A4;  // a disabled primary button without gold
    static constexpr QRgb hairline = 0xFFE1D8C8;         // outlines of popovers, the header, cards
    static constexpr QRgb cardRing = 0xFFE3D9C7;         // the ring around paper cards and bubbles
    static constexpr QRgb bubbleRing = 0xFFD6CAB5;       // the offset ring under bubbles and tiles
    static constexpr QRgb controlBorder = 0xFFD9CFBD;    // secondary buttons, pills
    static constexpr QRgb strongBorder = 0xFFA39B8B;     // hovered action pill, basic badge, options
    static constexpr QRgb mutedBorder = 0xFFCFC3AD;      // enhanced badge, notes, header controls
    static constexpr QRgb rustAccent = 0xFF9A3413;       // warnings, badges
    static constexpr QRgb rustTint = 0xFFFBF1E9;         // error and result cards, needs-setup tag
    static constexpr QRgb rustBorder = 0xFFEDCDBD;       // training-finish pill, error card
    static constexpr QRgb error = 0xFFB3261E;            // error texts and field borders
    static constexpr QRgb deepGreen = 0xFF24543F;        // translation title and toggle
    static constexpr QRgb successGreen = 0xFF2F6B45;     // success checks, the training badge
    static constexpr QRgb confirmedTint = 0xFFE8F1E9;    // confirmed dock card, success panels
    static constexpr QRgb greenBorder = 0xFFB8D3BD;      // training context card and field
    static constexpr QRgb translationSurface = 0xFFEEF3EE;
    static constexpr QRgb translationBorder = 0xFFC9DCCD;
    static constexpr QRgb goldEdge = 0xFFA8813C;         // edge or ring of gold at rest
    static constexpr QRgb goldEdgeHovered = 0xFFB08840;
    static constexpr QRgb cream = 0xFFF3E2B3;            // avatar surfaces, recording icons, the tutor arch
    static constexpr QRgb cardShadow = 0x80503719;       // soft drop shadow of cards and bubbles
    static constexpr QRgb white = 0xFFFFFFFF;
};

// The shared type roles, radii, gradients and decorations.
class R12Tokens {
public:
    // Serif titles: ink, the size, letter spacing -0.005 × size, line height 1.4. Callers pass the
    // result through R12Typography::serif for the face.
    static TextStyle serifTitle(qreal size);
    // 14.5, weight 700, line height 1.4, learner sans: call-to-action and send buttons.
    static TextStyle buttonLabel();
    // 13.5, weight 700, line height 1.4: boxed text buttons.
    static TextStyle boxedTextButtonLabel();
    // 14, weight 700, line height 1.4, learner sans: replay buttons.
    static TextStyle replayLabel();
    // 12.5, weight 600, line height 1.4: pills.
    static TextStyle pillLabel();
    // 11, weight 700, line height 1.5: badges.
    static TextStyle badgeLabel();

    static constexpr qreal controlFrameRadius = 24;
    static constexpr qreal dockCardRadius = 24;

    // Top-to-bottom paper fills: cards and bubbles, and the dock card.
    static Gradient paperCardGradient();
    static Gradient paperDockGradient();

    // The polished gold stadium: a left-to-right gradient, an inside edge when `outline` is on and
    // `ring` off, then the shadows: the drop shadow when `shadow` is on, followed by a one-pixel
    // ring in the edge colour when `ring` is on.
    static BoxDecoration goldDecoration(bool outline, bool hovered, bool ring, bool shadow);
    // The gloss laid over gold: a top-to-bottom light-to-shade overlay.
    static BoxDecoration goldGlossDecoration(bool hovered);
    // The deep red recording stadium with its drop shadow and ring, and its gloss.
    static BoxDecoration recordingDecoration();
    static BoxDecoration recordingGlossDecoration();

    // The colour with its HSL lightness raised by 0.06 (clamped to 1).
    static QColor brightened(const QColor& color);
};

}  // namespace quorbel
