/*
 * The base class is initialized first, so the message reads `locale` before `locale_` takes it by
 * move.
 */
#include "product/l10n/app_localizations_error.h"

#include <utility>

namespace quorbel {

UnsupportedLocaleError::UnsupportedLocaleError(LocaleId locale)
    : Failure(QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"") + locale.toString() +
              QStringLiteral("\".")),
      locale_(std::move(locale)) {}

}  // namespace quorbel
