// The catalogue that the interface reads its texts from: installed once the interface locale is
// known, replaced only if that locale changes.

#include "product/l10n/generated/app_localizations.h"

#include "foundation/errors/errors.h"
#include "product/l10n/message_format.h"

#include <utility>

namespace quorbel {

namespace {

std::shared_ptr<const AppLocalizations>& installedCatalogue() {
    static std::shared_ptr<const AppLocalizations> catalogue;
    return catalogue;
}

}  // namespace

std::shared_ptr<const AppLocalizations> AppLocalizations::of() {
    std::shared_ptr<const AppLocalizations> catalogue = installedCatalogue();
    if (!catalogue) {
        throw StateError(QStringLiteral("No message catalogue is installed (call AppLocalizations::install first)."));
    }
    return catalogue;
}

void AppLocalizations::install(std::shared_ptr<const AppLocalizations> catalogue) {
    if (catalogue) {
        // Fails here, naming the locale, rather than later showing wrong plurals and numbers.
        l10n::prepareLocale(catalogue->localeName());
    }
    installedCatalogue() = std::move(catalogue);
}

}  // namespace quorbel
