#pragma once

#include "foundation/async/future.h"
#include "product/application/asset_locator.h"
#include "product/l10n/locale_id.h"

#include <QString>

#include <exception>

namespace quorbel {

// What the App needs before its first view, in this order: the English texts it teaches and
// prompts with (the shared texts, the tutor prompt texts, the turn notes; nothing else starts
// before they are loaded), the bundled product faces registered with the font database, and the
// interface locale installed (catalogue and theme). Needs the Qt application. Fails with the error
// of the first asset that cannot be read or is malformed (AssetLoadError, FormatError); nothing
// after it is done, and the caller must not build the window.
Future<void> prepareHostStartup(AssetLocator assets, LocaleId interfaceLocale);

// The one line a failed start-up reports, in the interface language: "The app could not start: "
// followed by the error's text.
QString startupFailureMessage(const LocaleId& interfaceLocale, const std::exception_ptr& error);

}  // namespace quorbel
