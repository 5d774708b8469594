/*
 * Derives the message catalogue and the theme from one locale, so texts and typography follow the
 * same language.
 */
#include "product/application/interface_locale.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/typography/product_theme.h"

namespace quorbel {

void installInterfaceLocale(const LocaleId& locale) {
    AppLocalizations::install(lookupAppLocalizations(locale));
    ProductTheme::install(buildProductTheme(locale));
}

}  // namespace quorbel
