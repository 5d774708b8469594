#include "product/l10n/typography/product_theme.h"

#include <QGuiApplication>

namespace quorbel {

namespace {

std::optional<ProductTheme>& installedTheme() {
    static std::optional<ProductTheme> theme;
    return theme;
}

constexpr QRgb inkColor = 0xFF1D1A16;

}  // namespace

ProductTheme buildProductTheme(const LocaleId& locale) {
    const ThemeFont font = themeFontFor(locale);
    TextStyle style;
    style.family = font.family;
    style.fallback = font.fallback;
    style.size = TextStyle::defaultSize;
    style.letterSpacing = 0.0;
    style.height = ProductTheme::lineHeight;
    style.color = QColor::fromRgba(inkColor);
    return ProductTheme(R12Typography(locale), std::move(style));
}

QPalette ProductTheme::palette() const {
    QPalette palette = QGuiApplication::palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(pageColor));
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(role, QColor::fromRgba(inkColor));
    }
    return palette;
}

void ProductTheme::install(const ProductTheme& theme) {
    installedTheme() = theme;
    QGuiApplication::setFont(theme.applicationFont());
    QGuiApplication::setPalette(theme.palette());
}

std::optional<ProductTheme> ProductTheme::installed() { return installedTheme(); }

void ProductTheme::uninstall() { installedTheme().reset(); }

}  // namespace quorbel
