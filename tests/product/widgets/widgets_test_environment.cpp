// Every widget test draws with the product faces, registered once as the application does at start-up.

#include "product/assets/asset_locator.h"
#include "product/l10n/typography/product_fonts.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

class ProductFontsEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { ProductFonts::registerAll(AssetLocator::standard()); }
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new ProductFontsEnvironment);

}  // namespace
}  // namespace quorbel
