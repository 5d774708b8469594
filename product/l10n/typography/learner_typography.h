#pragma once

#include "product/l10n/locale_id.h"
#include "product/l10n/typography/text_style.h"

#include <QString>
#include <QStringList>

namespace quorbel {

// Which faces set the interface text of a learner language. The product faces serve Latin and
// Cyrillic scripts; eight languages whose scripts or diacritics they do not serve switch to the
// system face of their script, with a text face below 20 points and a display face from 20.
// Family names are the design's; PlatformFontFaces maps them to the faces installed here.
class LearnerFontFamilies {
public:
    static inline const QString productSans = QStringLiteral("Instrument Sans");
    static inline const QString productSerif = QStringLiteral("Instrument Serif");
    // "Onest", ".AppleSystemUIFont": behind both product faces.
    static const QStringList& productFallback();

    // The learner language key: the language code (deprecated codes already replaced), "zh_Hant"
    // for Chinese in the Traditional script. The region plays no part (zh_TW without a script is zh).
    static QString key(const LocaleId& locale);

    // True when the language is set in a system face.
    static bool usesSystemFace(const LocaleId& locale);
    // The system face's display face from 20 points, its text face below; "Instrument Sans" for
    // every other language.
    static QString sansFamily(const LocaleId& locale, qreal fontSize = TextStyle::defaultSize);
    // The system face's own fallback list (possibly empty); the product fallback otherwise.
    static QStringList sansFallback(const LocaleId& locale);
};

// The font the application theme starts from: the sans family at the default size and its fallbacks.
struct ThemeFont {
    QString family;
    QStringList fallback;

    friend bool operator==(const ThemeFont&, const ThemeFont&) = default;
};
ThemeFont themeFontFor(const LocaleId& locale);

// The learner typography that views style their texts through: it knows the learner locale and
// applies its faces to a style. Each operation returns a copy of the given style.
class R12Typography {
public:
    explicit R12Typography(LocaleId locale) : locale_(std::move(locale)) {}

    // The typography of the installed product theme; the one of the locale pl (product faces) when
    // no theme is installed.
    static R12Typography of();

    const LocaleId& locale() const { return locale_; }

    // The learner sans family for the style's size (14 when none) and its fallbacks; weight kept.
    TextStyle sans(const TextStyle& style) const;
    // "Instrument Serif" at weight 400 with the product fallbacks; for a system-face language,
    // which has no serif, its sans family at weight 500.
    TextStyle serif(const TextStyle& style) const;
    // English teaching text, whatever the learner language: "Instrument Serif" when `serifFace`,
    // else "Instrument Sans", with the product fallbacks; weight kept.
    TextStyle english(const TextStyle& style, bool serifFace = false) const;

    friend bool operator==(const R12Typography&, const R12Typography&) = default;

private:
    LocaleId locale_;
};

}  // namespace quorbel
