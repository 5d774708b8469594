#pragma once

#include "product/l10n/locale_id.h"

namespace quorbel {

// Fixes the interface language of the run: installs the message catalogue and the product theme
// (faces, page colour, default text style) of `locale`, one of the supported locales. Called once
// at start-up, after the product faces are registered and before any view is built; the language
// does not change during a run.
void installInterfaceLocale(const LocaleId& locale);

}  // namespace quorbel
