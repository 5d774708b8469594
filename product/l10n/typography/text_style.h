#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quorbel {

// A shadow under text: its colour, its offset and its blur radius, in logical pixels.
struct TextShadow {
    QColor color;
    QPointF offset;
    qreal blurRadius = 0;

    friend bool operator==(const TextShadow&, const TextShadow&) = default;
};

// How a run of text looks. Every field is optional: a span's style inherits each unset field from
// the style of the span around it (see `inheritingFrom`). Sizes are logical pixels; `height` is the
// line height as a multiple of the font size (none: the font's own line spacing); `letterSpacing`
// is added after every character. Family names are the design's names; the platform table
// (platform_font_faces.h) turns them into installed faces when a font is made.
struct TextStyle {
    std::optional<QString> family;
    std::optional<QStringList> fallback;
    std::optional<qreal> size;
    std::optional<int> weight;  // 100 … 900
    std::optional<QColor> color;
    std::optional<qreal> letterSpacing;
    std::optional<qreal> height;
    std::optional<bool> underline;
    std::optional<std::vector<TextShadow>> shadows;

    // The size that face choices and layout assume when none is set.
    static constexpr qreal defaultSize = 14;

    qreal resolvedSize() const { return size.value_or(defaultSize); }
    int resolvedWeight() const { return weight.value_or(400); }
    QColor resolvedColor() const { return color.value_or(QColor(0xFF1D1A16)); }

    // This style with every unset field taken from `outer`.
    TextStyle inheritingFrom(const TextStyle& outer) const;

    TextStyle withFamily(QString familyName, QStringList fallbackFamilies) const;
    TextStyle withSize(qreal value) const;
    TextStyle withWeight(int value) const;
    TextStyle withColor(QColor value) const;
    TextStyle withLetterSpacing(qreal value) const;
    TextStyle withHeight(qreal value) const;
    TextStyle withUnderline(bool value = true) const;
    TextStyle withShadows(std::vector<TextShadow> value) const;

    // The font of this style: the family followed by its fallbacks, each resolved to an installed
    // face, then the platform's last-resort faces; the size in logical pixels, the weight, and the
    // letter spacing. Hinting is off so that advances keep their fractional design widths, as the
    // design was measured.
    QFont font() const;

    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

}  // namespace quorbel
