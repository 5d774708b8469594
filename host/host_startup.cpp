#include "host/host_startup.h"

#include "product/application/interface_locale.h"
#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/shared_english_texts.h"
#include "product/l10n/typography/product_fonts.h"
#include "product/language_model/tutor_prompt/turn_note_texts.h"
#include "product/language_model/tutor_prompt/tutor_prompt_texts.h"

namespace quorbel {

Future<void> prepareHostStartup(AssetLocator assets, LocaleId interfaceLocale) {
    co_await loadSharedEnglishTexts(assets);
    co_await loadTutorPromptTexts(assets);
    co_await loadTurnNoteTexts(assets);
    ProductFonts::registerAll(assets);
    installInterfaceLocale(interfaceLocale);
}

QString startupFailureMessage(const LocaleId& interfaceLocale, const std::exception_ptr& error) {
    return lookupAppLocalizations(interfaceLocale)->startupFailure(failureText(error));
}

}  // namespace quorbel
