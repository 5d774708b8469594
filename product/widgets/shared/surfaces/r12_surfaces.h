#pragma once

#include "product/widgets/shared/glyphs/r11_glyph.h"
#include "product/widgets/shared/surfaces/decorated_box.h"

#include <optional>

namespace quorbel {

// The flags of a gold surface (see R12Tokens::goldDecoration).
struct GoldSurfaceStyle {
    bool shadow = false;
    bool outline = false;
    bool ring = false;
    bool hovered = false;

    friend bool operator==(const GoldSurfaceStyle&, const GoldSurfaceStyle&) = default;
};

// The polished gold stadium behind the main action: gold, then its gloss, then the child.
class R12GoldSurface final : public DecoratedBox {
public:
    explicit R12GoldSurface(GoldSurfaceStyle style = {}, QWidget* parent = nullptr);
    void setStyle(GoldSurfaceStyle style);
    const GoldSurfaceStyle& style() const { return style_; }
    // Layers of a gold surface, for widgets that paint gold themselves.
    static std::vector<BoxDecoration> layersFor(const GoldSurfaceStyle& style);

private:
    GoldSurfaceStyle style_;
};

// The deep red stadium of recording: red, gloss, then the inset edges; the child on top.
class R12RecordingSurface final : public DecoratedBox {
public:
    explicit R12RecordingSurface(QWidget* parent = nullptr);
};

// A paper surface: its fill and shadows, and a one-pixel white highlight inside its top edge.
class R12PaperSurface final : public DecoratedBox {
public:
    R12PaperSurface(BorderRadii radii, Gradient gradient, std::vector<BoxShadow> shadows, QMargins padding,
                    QWidget* parent = nullptr);
    void setGradient(Gradient gradient);

private:
    BoxDecoration decoration_;
};

// A 28 × 28 circle holding a glyph: deep green with a paper glyph for `translate`, a domed gold
// with an ink glyph for every other. Declares the paint part "glyph" (glyph colour ink).
class R12SoundCircle final : public QWidget, public VisualPaintSource {
public:
    static constexpr qreal diameter = 28;

    R12SoundCircle(R11Glyph glyph, qreal glyphSize, QWidget* parent = nullptr);
    void setGlyph(R11Glyph glyph);
    R11Glyph glyph() const { return glyph_; }
    // Casts the circle's shadow this many ancestors up (1: the parent): for a circle whose parent
    // is no larger than the circle, which would cut the shadow off.
    void setShadowHostLevels(int levels);

    static BoxDecoration circleDecoration(R11Glyph glyph);
    std::vector<VisualPaintPart> visualPaintParts() const override;
    QSize sizeHint() const override { return QSize(diameter, diameter); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyShadow();

    R11Glyph glyph_;
    qreal glyphSize_;
    BoxShadowCaster* shadowCaster_;
};

// The card that holds a composer at the foot of a screen: `horizontalInset` left and right, 16
// below, a full-width paper surface (radius 24, inner spacing 18) on a deep soft shadow and a
// card ring, green-tinted when `confirmed`. The paper surface carries the key as its object name;
// with an element id it is tagged with that id (which then wins over the key) and `kind`, or
// "card" when none.
class R12ComposerDockCard final : public QWidget {
public:
    struct Options {
        QString key;
        std::optional<QString> elementId = std::nullopt;
        std::optional<QString> kind = std::nullopt;
        bool confirmed = false;
        int horizontalInset = 48;
    };

    explicit R12ComposerDockCard(Options options, QWidget* parent = nullptr);
    void setContent(QWidget* content);
    void setConfirmed(bool confirmed);
    R12PaperSurface* paper() const { return paper_; }

    static Gradient gradientFor(bool confirmed);

private:
    Options options_;
    R12PaperSurface* paper_;
};

}  // namespace quorbel
