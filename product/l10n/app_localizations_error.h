#pragma once

#include "foundation/errors/errors.h"
#include "product/l10n/locale_id.h"

namespace quorbel {

// A catalogue was asked for a locale whose language has none. The interface never asks for one: it
// settles on one of the supported locales first.
class UnsupportedLocaleError : public Failure {
public:
    explicit UnsupportedLocaleError(LocaleId locale);

    QString typeName() const override { return QStringLiteral("UnsupportedLocaleError"); }
    const LocaleId& locale() const { return locale_; }

private:
    LocaleId locale_;
};

}  // namespace quorbel
