#pragma once

#include "product/application/interface_locale.h"
#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/typography/product_theme.h"

#include <gtest/gtest.h>

namespace quorbel {

// Widgets that show interface texts need the catalogue and theme of the run: English here,
// removed again after each test.
class EnglishInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override { installInterfaceLocale(LocaleId(QStringLiteral("en"))); }
    void TearDown() override {
        AppLocalizations::install(nullptr);
        ProductTheme::uninstall();
    }
};

}  // namespace quorbel
