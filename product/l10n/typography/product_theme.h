#pragma once

#include "product/l10n/locale_id.h"
#include "product/l10n/typography/learner_typography.h"
#include "product/l10n/typography/text_style.h"

#include <QColor>
#include <QFont>
#include <QPalette>

#include <optional>

namespace quorbel {

// The application theme of one run: the learner's interface face as the application font, the
// page colour behind every window, the style every text starts from, and the learner typography.
// The start-up view installs it once the interface locale is known; the locale does not change
// during a run.
class ProductTheme {
public:
    static constexpr QRgb pageColor = 0xFFF4EFE6;
    // Every text style of the theme: no extra letter spacing, line height 1.4 times the size.
    static constexpr qreal lineHeight = 1.4;

    const R12Typography& typography() const { return typography_; }
    // The theme font's family and fallbacks at 14 px, no letter spacing, line height 1.4, ink.
    const TextStyle& defaultTextStyle() const { return defaultTextStyle_; }
    // The application font (the default text style as a font) and palette.
    QFont applicationFont() const { return defaultTextStyle_.font(); }
    QPalette palette() const;

    // Makes this the theme of the application: its font and palette become the application's,
    // and R12Typography::of() answers with its typography.
    static void install(const ProductTheme& theme);
    static std::optional<ProductTheme> installed();
    // Forgets the installed theme (the application's font and palette stay as they are).
    static void uninstall();

private:
    friend ProductTheme buildProductTheme(const LocaleId& locale);
    ProductTheme(R12Typography typography, TextStyle defaultTextStyle)
        : typography_(std::move(typography)), defaultTextStyle_(std::move(defaultTextStyle)) {}

    R12Typography typography_;
    TextStyle defaultTextStyle_;
};

ProductTheme buildProductTheme(const LocaleId& locale);

}  // namespace quorbel
