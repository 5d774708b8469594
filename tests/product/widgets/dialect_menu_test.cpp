// The dialect menu: the pill, its popover of US and UK rows, choosing, the caller's open flag, and
// the needs-setup tag's width search.

#include "tests/product/widgets/component_test_support.h"
#include "tests/product/widgets/accessibility_tree.h"

#include "product/application/visual_capture_report.h"
#include "product/widgets/dialect_menu/language_variant_header_menu.h"
#include "product/widgets/shared/buttons/pill_button.h"
#include "product/widgets/shared/element_tree_dump.h"

#include <gtest/gtest.h>

#include <QDir>

#include <algorithm>
#include <cmath>

namespace quorbel {
namespace {

using DialectMenuTest = ComponentTest;

// Gives an empty list while the popover has no content, so callers wait a frame after opening. The
// rows come in child order, and the tests rely on US being first and UK second.
std::vector<LanguageVariantOption*> rowsOf(const LanguageVariantHeaderMenu& menu) {
    std::vector<LanguageVariantOption*> rows;
    if (QWidget* content = menu.popover()->content()) {
        for (auto* row : content->findChildren<LanguageVariantOption*>()) {
            rows.push_back(row);
        }
    }
    return rows;
}

TEST_F(DialectMenuTest, PillOpensTheListBelowItAndChoosingReportsAnotherDialect) {
    QWidget window;
    window.resize(600, 400);
    std::vector<EnglishDialect> chosen;
    // UK is the current dialect, and the last callback answers true for UK alone. This makes the
    // two rows differ both in selection and in the needs-setup tag.
    auto* menu = new LanguageVariantHeaderMenu({EnglishDialect::uk, [&](EnglishDialect d) { chosen.push_back(d); },
                                                [](EnglishDialect d) { return d == EnglishDialect::uk; }},
                                               &window);
    menu->move(50, 40);
    // No layout manages the menu here, so it has to be given its size by hand before the geometry
    // is checked.
    menu->resize(menu->sizeHint());
    window.show();
    EXPECT_EQ(menu->pill()->geometry().height(), 32);
    EXPECT_EQ(menu->pill()->label(), QStringLiteral("English UK"));
    EXPECT_EQ(menu->pill()->objectName(), QStringLiteral("variant-pill"));
    menu->pill()->click();
    // The open state changes with the click itself, while the card is built a frame later; hence
    // the wait before the content is read.
    EXPECT_TRUE(menu->isOpen());
    nextFrame();
    QWidget* card = menu->popover()->content();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->objectName(), QStringLiteral("variant-popover"));
    // The list starts at the menu's left edge and 6 below the pill: 40 for the menu's top, 32 for
    // the pill's height and 6 for the gap give y = 78.
    EXPECT_EQ(menu->popover()->entry()->geometry().topLeft(), QPoint(50, 40 + 32 + 6));
    EXPECT_GE(card->width(), 220);

    const auto rows = rowsOf(*menu);
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0]->dialect(), EnglishDialect::us);
    EXPECT_EQ(rows[1]->dialect(), EnglishDialect::uk);
    EXPECT_EQ(rows[0]->objectName(), QStringLiteral("actionButton:variant-option-US"));
    EXPECT_FALSE(rows[0]->isSelected());
    EXPECT_TRUE(rows[1]->isSelected());
    // The callback answered false for US, so that row alone carries the tag.
    ASSERT_NE(rows[0]->needsSetupTag(), nullptr);
    EXPECT_EQ(rows[1]->needsSetupTag(), nullptr);
    EXPECT_EQ(rows[1]->look().layers.front().color, QColor::fromRgba(0xFFF1EBE0));
    const QString dump = QString::fromUtf8(elementTreeJson(*card));
    for (const char* id : {"variant-option-UK-check", "variant-option-US-label", "variant-option-US-flag",
                           "choiceTag:variant-option-US-needs-setup", "variant-popover"}) {
        EXPECT_TRUE(dump.contains(QString::fromLatin1(id))) << id;
    }
    // The check mark belongs to the selected row only. The dump has it for UK above and must not
    // have it for US.
    EXPECT_FALSE(dump.contains(QStringLiteral("variant-option-US-check")));
    EXPECT_EQ(accessible(rows[0])->role(), QAccessible::Button);
    EXPECT_EQ(accessible(rows[0])->text(QAccessible::Name), QStringLiteral("English US"));

    // The current dialect only closes; the other one closes and is reported.
    rows[1]->click();
    EXPECT_FALSE(menu->isOpen());
    EXPECT_TRUE(chosen.empty());
    nextFrame();
    // Closing takes effect at once, but the popover's entry is looked at only after the next
    // frame.
    EXPECT_EQ(menu->popover()->entry(), nullptr);
    menu->pill()->click();
    nextFrame();
    // The rows are fetched again because the earlier pointers belong to the list that was closed.
    rowsOf(*menu)[0]->click();
    EXPECT_EQ(chosen, std::vector<EnglishDialect>{EnglishDialect::us});
    EXPECT_FALSE(menu->isOpen());
}

// From the window, a screen reader reaches the pill and both rows of the open list as buttons with
// their identifiers.
TEST_F(DialectMenuTest, ThePillAndEveryRowAreNodesWithTheirIdentifiers) {
    QWidget window;
    window.resize(600, 400);
    auto* menu = new LanguageVariantHeaderMenu({EnglishDialect::us, [](EnglishDialect) {}}, &window);
    menu->resize(menu->sizeHint());
    window.show();
    menu->pill()->click();
    nextFrame();
    // The search starts at the window rather than at the menu, so it also covers the list, which
    // is not a child of the menu's own layout.
    const auto nodes = test::identifiedNodes(window);
    const struct {
        const char* identifier;
        const char* name;
    } cases[] = {
        {"variant-pill", "English US"},
        {"variant-option-US", "English US"},
        {"variant-option-UK", "English UK"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.identifier);
        const auto found = nodes.find(QString::fromLatin1(k.identifier));
        // A missing node is recorded and skipped: the end iterator must not be dereferenced, and
        // the remaining identifiers still get checked.
        if (found == nodes.end()) {
            ADD_FAILURE() << "no node";
            continue;
        }
        EXPECT_EQ(found->second.role, QAccessible::Button);
        EXPECT_EQ(found->second.name, QString::fromLatin1(k.name));
    }
}

// The menu opens in the window's overlay, outside the application root; the capture of the root
// shows it in both its picture and its report, in the root's coordinates.
TEST_F(DialectMenuTest, AnOpenMenuIsInTheCapturesPictureAndReport) {
    QWidget window;
    window.resize(600, 420);
    auto* root = new QWidget(&window);
    // The root is offset within the window so that the two coordinate systems differ. The menu at
    // (40, 20) in the root is at (60, 50) in the window, and a report in window coordinates would
    // fail below.
    root->setGeometry(20, 30, 560, 380);
    root->setAutoFillBackground(true);
    auto* menu = new LanguageVariantHeaderMenu({EnglishDialect::us, [](EnglishDialect) {}}, root);
    menu->move(40, 20);
    menu->resize(menu->sizeHint());
    window.show();
    // The closed state is captured first, as the reference for the pixel comparison at the end.
    const QImage closed = renderCaptureImage(*root);
    EXPECT_FALSE(keyedElementGeometry(*root).contains(QStringLiteral("variant-popover")));

    menu->pill()->click();
    nextFrame();
    QWidget* card = menu->popover()->content();
    ASSERT_NE(card, nullptr);
    // Card and root have no common ancestor below the window, so both origins are mapped to it and
    // subtracted. This gives the card's place as the report should state it.
    const QRect cardInRoot(card->mapTo(&window, QPoint()) - root->mapTo(&window, QPoint()), card->size());
    const ChannelMap report = keyedElementGeometry(*root);
    const QString keys[] = {"variant-popover", "actionButton:variant-option-US", "actionButton:variant-option-UK"};
    for (const QString& key : keys) {
        EXPECT_TRUE(report.contains(key)) << key.toStdString();
    }
    // The loop above only records a missing key; this stops the test before the entry's numbers
    // are read.
    ASSERT_TRUE(report.contains(QStringLiteral("variant-popover")));
    const ChannelMap popover = report.value(QStringLiteral("variant-popover")).asMap();
    EXPECT_EQ(QRectF(popover.value("x").asNumber(), popover.value("y").asNumber(), popover.value("width").asNumber(),
                     popover.value("height").asNumber()),
              QRectF(cardInRoot));
    // Reported after the root's own elements, as it stacks over them.
    const std::vector<QString> order = report.keys();
    // A missing pill would give the end iterator and fail the comparison. A missing popover would
    // also give the end and pass, which is why its presence is asserted earlier.
    EXPECT_GT(std::find(order.begin(), order.end(), QStringLiteral("variant-popover")),
              std::find(order.begin(), order.end(), QStringLiteral("variant-pill")));

    // The card's surface is in the picture where the report puts it.
    const QImage open = renderCaptureImage(*root);
    // Equal sizes mean that one image pixel stands for one root coordinate, so the probe can be
    // used as an index directly.
    ASSERT_EQ(open.size(), root->size());
    // The probe lies 12 in from the card's right edge and 4 below its top; for a card 220 wide
    // that is x = 208 within the card.
    const QPoint probe = cardInRoot.topLeft() + QPoint(cardInRoot.width() - 12, 4);
    EXPECT_NE(open.pixel(probe), closed.pixel(probe));
    // A grab of the card has its origin at the card's own corner, so the same point is read
    // without the card's offset in the root.
    EXPECT_EQ(open.pixel(probe), card->grab().toImage().pixel(cardInRoot.width() - 12, 4));
    const QString directory = QCoreApplication::applicationDirPath() + QStringLiteral("/capture");
    QDir().mkpath(directory);
    open.save(directory + QStringLiteral("/dialect-menu-open.png"));
}

TEST_F(DialectMenuTest, WithoutOnSelectThePillIsInert) {
    QWidget window;
    auto* menu = new LanguageVariantHeaderMenu({EnglishDialect::us}, &window);
    window.show();
    // Both ways in are tried, the direct call and the click, and neither may open the list when
    // there is no callback to receive a choice.
    menu->toggle();
    menu->pill()->click();
    nextFrame();
    EXPECT_FALSE(menu->isOpen());
    EXPECT_EQ(menu->popover()->entry(), nullptr);
    EXPECT_FALSE(menu->pill()->isEnabled());
    EXPECT_EQ(menu->pill()->look().opacity, 1);  // not dimmed
}

// The flag is passed as true and this caller never changes it, so the menu stays open after each
// request. The toggle asks for "close"; the selection asks for "close" again and then reports the
// choice, giving three calls in that order.
TEST_F(DialectMenuTest, TheCallersOpenFlagIsAskedNotChanged) {
    std::vector<std::string> calls;
    LanguageVariantHeaderMenu menu({EnglishDialect::us, [&](EnglishDialect) { calls.push_back("select"); }, {}, true,
                                    [&](bool open) { calls.push_back(open ? "open" : "close"); }});
    menu.toggle();
    EXPECT_TRUE(menu.isOpen());
    menu.select(EnglishDialect::uk);
    EXPECT_EQ(calls, (std::vector<std::string>{"close", "close", "select"}));

    // An open flag without a callback: the choice is reported and the menu stays open.
    calls.clear();
    LanguageVariantHeaderMenu fixed({EnglishDialect::us, [&](EnglishDialect) { calls.push_back("select"); }, {}, true, {}});
    fixed.select(EnglishDialect::uk);
    EXPECT_TRUE(fixed.isOpen());
    EXPECT_EQ(calls, std::vector<std::string>{"select"});
}

// The search starts at 93.2 and adds 4 per layout. The counter shows how many widths were tried:
// one when the text fits at the start, and 78 for the long text, since (401.2 - 93.2) / 4 is 77
// steps after the first layout.
TEST_F(DialectMenuTest, NeedsSetupTagWidensInStepsOfFourUntilTwoLines) {
    int layouts = 0;
    EXPECT_DOUBLE_EQ(NeedsSetupTag::widthFor(QStringLiteral("Needs setup"), false, &layouts), 93.2);
    EXPECT_EQ(layouts, 1);
    const qreal wider = NeedsSetupTag::widthFor(QStringLiteral("Konfiguration erforderlich bevor es losgeht"), false);
    EXPECT_GT(wider, 93.2);
    // std::remainder measures to the nearest multiple, so a rounding error just below a whole step
    // still gives a value near 0 instead of one near 4.
    EXPECT_NEAR(std::remainder(wider - 93.2, 4.0), 0, 1e-9);
    layouts = 0;
    EXPECT_NEAR(NeedsSetupTag::widthFor(QString(400, QLatin1Char('x')), false, &layouts), 401.2, 1e-9);
    EXPECT_EQ(layouts, 78);
    NeedsSetupTag tag(QStringLiteral("Needs setup"), QStringLiteral("variant-option-US-needs-setup"));
    // A size hint holds whole pixels, so 93.2 is rounded up to 94; rounding down would leave less
    // room than the search found.
    EXPECT_EQ(tag.sizeHint().width(), 94);
}

}  // namespace
}  // namespace quorbel
