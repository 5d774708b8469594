// The starting view: the status line on the product work area, in the interface language.

#include "tests/product/widgets/english_interface.h"

#include "product/application/starting_view.h"
#include "product/widgets/shared/element_tree_dump.h"
#include "product/widgets/shared/work_area/product_work_area.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using StartingViewTest = EnglishInterfaceTest;

// Builds the starting view and checks its status text, the work area that fills it, its element
// tree and the language it speaks.
TEST_F(StartingViewTest, ShowsItsStatusOnTheWorkArea) {
    StartingView view;
    view.resize(1440, 1004);
    view.show();
    EXPECT_EQ(view.statusText(), QStringLiteral("Starting the app\u2026"));
    EXPECT_EQ(view.workArea()->geometry(), QRect(0, 0, 1440, 1004));

    const Json tree = elementTree(view);
    EXPECT_EQ(tree["id"], "application-starting");
    // Stops before the first child is read if the count is wrong, and prints the whole tree to
    // show what was there.
    ASSERT_EQ(tree["children"].size(), 1u) << writeJson(tree, 2);
    EXPECT_EQ(tree["children"][0]["accessibility_identifier"], "element.product-work-surface");
}

TEST_F(StartingViewTest, SpeaksTheInterfaceLanguage) {
    // The locale is installed before the view is built. The expected text is taken from the same
    // localisations, so the test holds no German wording of its own.
    installInterfaceLocale(LocaleId(QStringLiteral("de")));
    const StartingView view;
    EXPECT_EQ(view.statusText(), AppLocalizations::of()->startupApplicationStarting());
}

}  // namespace
}  // namespace quorbel
