#include "product/l10n/typography/text_style.h"

#include "product/l10n/typography/platform_font_faces.h"

#include <QGuiApplication>
#include <QScreen>

#include <utility>

namespace quorbel {

namespace {

template <typename T>
void inherit(std::optional<T>& field, const std::optional<T>& outer) {
    if (!field.has_value()) {
        field = outer;
    }
}

// The resolution QFont converts point sizes with when no paint device is given; mirrored so that a
// size in logical pixels comes out exact, fractions included (QFont::setPixelSize takes whole
// pixels only, and the design uses sizes such as 12.5 and 14.5).
qreal fontResolution() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        return qRound(screen->logicalDotsPerInchY());
    }
    return 100;
}

}  // namespace

TextStyle TextStyle::inheritingFrom(const TextStyle& outer) const {
    TextStyle result = *this;
    inherit(result.family, outer.family);
    inherit(result.fallback, outer.fallback);
    inherit(result.size, outer.size);
    inherit(result.weight, outer.weight);
    inherit(result.color, outer.color);
    inherit(result.letterSpacing, outer.letterSpacing);
    inherit(result.height, outer.height);
    inherit(result.underline, outer.underline);
    inherit(result.shadows, outer.shadows);
    return result;
}

TextStyle TextStyle::withFamily(QString familyName, QStringList fallbackFamilies) const {
    TextStyle result = *this;
    result.family = std::move(familyName);
    result.fallback = std::move(fallbackFamilies);
    return result;
}

TextStyle TextStyle::withSize(qreal value) const {
    TextStyle result = *this;
    result.size = value;
    return result;
}

TextStyle TextStyle::withWeight(int value) const {
    TextStyle result = *this;
    result.weight = value;
    return result;
}

TextStyle TextStyle::withColor(QColor value) const {
    TextStyle result = *this;
    result.color = value;
    return result;
}

TextStyle TextStyle::withLetterSpacing(qreal value) const {
    TextStyle result = *this;
    result.letterSpacing = value;
    return result;
}

TextStyle TextStyle::withHeight(qreal value) const {
    TextStyle result = *this;
    result.height = value;
    return result;
}

TextStyle TextStyle::withUnderline(bool value) const {
    TextStyle result = *this;
    result.underline = value;
    return result;
}

TextStyle TextStyle::withShadows(std::vector<TextShadow> value) const {
    TextStyle result = *this;
    result.shadows = std::move(value);
    return result;
}

QFont TextStyle::font() const {
    QFont result = QGuiApplication::font();
    if (family.has_value()) {
        QStringList design{*family};
        if (fallback.has_value()) {
            design.append(*fallback);
        }
        result.setFamilies(PlatformFontFaces::installedFamilies(design));
    }
    result.setPointSizeF(resolvedSize() * 72.0 / fontResolution());
    result.setWeight(static_cast<QFont::Weight>(resolvedWeight()));
    result.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing.value_or(0));
    result.setUnderline(underline.value_or(false));
    result.setHintingPreference(QFont::PreferNoHinting);
    return result;
}

}  // namespace quorbel
