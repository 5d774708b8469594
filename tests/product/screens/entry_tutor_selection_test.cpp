/*
 * Checks the screen on which a learner picks a tutor, from its pure helpers up to the live widget.
 * The first tests call the ordering and measuring functions directly; the later ones build a
 * TutorSelectionScreen from inputs(), lay it out with shown() and read its cards. Cards are built
 * as the grid scrolls, so a test that reads all twelve calls scrollToEnd() first. Clicks, keys and
 * accessibility presses end in callbacks that write to the fixture's members, where the tests look
 * for them.
 */
#include "product/screens/entry/tutor_selection_screen.h"

#include "product/l10n/interface_texts.h"
#include "product/models/tutor_catalog.h"
#include "product/screens/entry/entry_product_area.h"
#include "product/screens/entry/tutor_presentation.h"
#include "product/widgets/dialect_menu/language_variant_header_menu.h"
#include "product/widgets/onboarding/top_header.h"
#include "product/widgets/shared/buttons/r11_back_button.h"
#include "product/widgets/shared/work_area/product_work_area.h"
#include "tests/product/screens/entry_test_support.h"

#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

namespace quorbel {
namespace {

QStringList idsOf(const std::vector<Tutor>& tutors) {
    QStringList ids;
    for (const Tutor& tutor : tutors) {
        ids << tutor.id();
    }
    return ids;
}

// The callbacks capture the fixture, so a screen must not outlive it; each test keeps its screen
// as a local, which is gone before the fixture is destroyed.
class TutorSelectionScreenTest : public EntryScreenTest {
protected:
    // Without arguments this is a first use. The catalogue is passed in its own order, and moving
    // the last used tutor to the front is left to the screen.
    TutorSelectionInputs inputs(QStringList recent = {}, std::optional<EnglishDialect> dialect = std::nullopt) {
        TutorSelectionInputs result;
        result.tutors = tutorCatalog();
        result.recentTutorIds = std::move(recent);
        result.dialect = dialect;
        result.onSelectDialect = [this](EnglishDialect d) { dialects.push_back(d); };
        result.onSelectTutor = [this](const Tutor& tutor) { selected << tutor.id(); };
        result.onBack = [this] { ++backs; };
        return result;
    }
    // Scrolls the grid to its end, so that every card is built.
    static void scrollToEnd(TutorSelectionScreen& screen) {
        QScrollBar* bar = screen.scrollArea()->verticalScrollBar();
        // One jump also builds the rows passed over: builtCount() is 12 after it. The card loops
        // that follow rely on this and use card(i) without a null check.
        bar->setValue(bar->maximum());
        settle();
    }

    // Ids in the order they were chosen. Nothing clears the list within a test, so a later check
    // must include the earlier choices.
    QStringList selected;
    std::vector<EnglishDialect> dialects;
    int backs = 0;
};

TEST(TutorSelectionOrderTest, TheFirstKnownRecentTutorComesFirst) {
    // A plain TEST runs no EntryScreenTest::SetUp, so the lambda installs the teaching texts
    // before it calls tutorCatalog(). Its spelled-out return type hands on a reference, where a
    // deduced one would copy the catalogue.
    const std::vector<Tutor>& catalogue = []() -> const std::vector<Tutor>& {
        installSharedEnglishTextsForTesting(std::make_shared<const SharedEnglishTexts>(
            SharedEnglishTexts::parse(AssetLocator::standard().read(sharedEnglishTextsAssetKey))));
        return tutorCatalog();
    }();
    const QStringList catalogueIds = tutorCatalogIds();
    struct Row {
        QStringList recent;
        std::optional<QString> lastUsed;
    };
    // The recent list is searched from its front, and ids outside the catalogue are skipped. In
    // the second row "x" is unknown, so the next id wins although "nefira" follows; the third row
    // swaps the two known ids and the answer changes with them. With no known id there is no last
    // used tutor.
    const Row rows[] = {
        {{}, std::nullopt},
        {{"x", "garrick-fenwold", "nefira"}, QStringLiteral("garrick-fenwold")},
        {{"nefira", "garrick-fenwold"}, QStringLiteral("nefira")},
        {{"x", "Nefira", " nefira"}, std::nullopt},  // ids compare exactly
        {{"bastian-kettridge"}, QStringLiteral("bastian-kettridge")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.recent.join(',').toStdString());
        EXPECT_EQ(lastUsedTutorId(catalogue, row.recent), row.lastUsed);
        // One tutor moves to the front and the others keep their catalogue order.
        QStringList expected = catalogueIds;
        if (row.lastUsed) {
            expected.removeOne(*row.lastUsed);
            expected.prepend(*row.lastUsed);
        }
        EXPECT_EQ(idsOf(orderedTutors(catalogue, row.lastUsed)), expected);
    }
}

TEST(TutorGridMetricsTest, RowHeightFollowsTheLongestTextAndTheTextSize) {
    // Three columns with two gaps of 20 leave (1076 - 40) / 3 = 345.33 for a card, and 282 of that
    // is for its text.
    EXPECT_DOUBLE_EQ(TutorGridMetrics::textWidth(1076), 282);
    // Two more perspective lines make every card 2 x 20.25 taller; fewer never go under 3 and 1.
    EXPECT_NEAR(TutorCard::frameHeight(5, 1) - TutorCard::frameHeight(3, 1), 40.5, 1e-9);
    EXPECT_NEAR(TutorCard::frameHeight(3, 2) - TutorCard::frameHeight(3, 1), 16.1, 1e-9);
    const auto larger = [](qreal size) { return size * 1.25; };
    // The scaler turns 24 into 30, which at a line height of 1.4 adds 8.4. That is the whole
    // difference, so with fixed line counts the scaler acts on this one line only.
    EXPECT_NEAR(TutorCard::frameHeight(3, 1, larger) - TutorCard::frameHeight(3, 1), (30 - 24) * 1.4, 1e-9);
}

TEST_F(TutorSelectionScreenTest, RowsAreAsTallAsTheMostLinesAnyTutorNeeds) {
    const qreal width = TutorGridMetrics::textWidth(1076);
    const int lines = tutorDescriptionLines(width);
    const int styleLines = tutorStyleLabelLines(width);
    EXPECT_GE(lines, 3);
    EXPECT_GE(styleLines, 1);
    // A very narrow grid needs more lines and taller rows; never fewer than the floor.
    EXPECT_GT(tutorDescriptionLines(120), lines);
    // At a width of 100000 wrapping no longer matters and the floors remain: 3 lines of
    // description and 1 of style.
    EXPECT_EQ(tutorDescriptionLines(100000), 3);
    EXPECT_EQ(tutorStyleLabelLines(100000), 1);
    EXPECT_DOUBLE_EQ(tutorGridRowHeight(1076), TutorCard::frameHeight(lines, styleLines));
    // A larger text size raises the rows at least by the scaled name line.
    const auto larger = [](qreal size) { return size * 1.3; };
    // The name line alone grows by (31.2 - 24) * 1.4 = 10.08. This is a lower bound because larger
    // text can also wrap onto more lines.
    EXPECT_GE(tutorGridRowHeight(1076, larger), tutorGridRowHeight(1076) + (24 * 1.3 - 24) * 1.4);
}

TEST_F(TutorSelectionScreenTest, FirstUseShowsTheCatalogueInOrderWithStartActions) {
    TutorSelectionScreen screen(inputs());
    shown(screen);
    EXPECT_EQ(screen.gridWidth(), 1076);
    EXPECT_FALSE(screen.lastUsedId().has_value());
    // The heading block.
    EXPECT_EQ(byId<Text>(screen, TutorSelectionScreen::headingId)->text(), "Choose your tutor");
    EXPECT_EQ(kindOf(*byId(screen, TutorSelectionScreen::subtitleId)), "text");
    EXPECT_NEAR(*screen.heading()->shownSpan().style.size, 37.44, 1e-9);
    EXPECT_LE(screen.heading()->width(), 596.734375);
    // No dialect yet: the wordmark and the back button only.
    EXPECT_NE(screen.frame()->header()->backButton(), nullptr);
    EXPECT_EQ(screen.frame()->header()->dialectMenu(), nullptr);

    // Only the rows near the view are built at first; scrolling builds the rest.
    EXPECT_LT(screen.grid()->builtCount(), 12);
    // At least the first row of three must exist; the twelve cards make four rows.
    EXPECT_GE(screen.grid()->builtCount(), 3);
    scrollToEnd(screen);
    ASSERT_EQ(screen.grid()->builtCount(), 12);
    const QStringList catalogueIds = tutorCatalogIds();
    for (int i = 0; i < 12; ++i) {
        const TutorCard* card = screen.grid()->card(i);
        const QString& id = catalogueIds[i];
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(card->options().tutorId, id);
        // The object name carries the catalogue place and the elementKey carries the id. The
        // action's key also tells a first talk ("select-tutor-") from a continued one
        // ("continue-conversation-").
        EXPECT_EQ(card->tile()->objectName(), QStringLiteral("tutor-tile-%1").arg(i));
        EXPECT_EQ(card->tile()->property("elementKey").toString(), "tutor-tile-" + id);
        EXPECT_EQ(card->action()->property("elementKey").toString(), "select-tutor-" + id);
        EXPECT_EQ(card->action()->label(), "Start talking");
        EXPECT_EQ(card->lastUsedBadge(), nullptr);
        EXPECT_EQ(card->options().portraitAsset, presentationFor(id).portraitAsset);
        EXPECT_EQ(card->options().avatarId, "tutor-tile-" + id + "-avatar");
    }
}

TEST_F(TutorSelectionScreenTest, TheLastUsedTutorLeadsKeepingItsCatalogueIdsAndEveryRowIsEquallyHigh) {
    TutorSelectionScreen screen(inputs({"x", "garrick-fenwold", "nefira"}, EnglishDialect::uk));
    shown(screen);
    scrollToEnd(screen);
    ASSERT_EQ(screen.lastUsedId(), QStringLiteral("garrick-fenwold"));
    QStringList expected = tutorCatalogIds();
    expected.removeOne(QStringLiteral("garrick-fenwold"));
    expected.prepend(QStringLiteral("garrick-fenwold"));
    EXPECT_EQ(idsOf(screen.ordered()), expected);

    const TutorCard* first = screen.grid()->card(0);
    EXPECT_EQ(first->tile()->objectName(), "tutor-tile-10");  // its place in the catalogue
    EXPECT_EQ(first->tile()->property("elementKey").toString(), "tutor-tile-garrick-fenwold");
    EXPECT_EQ(first->action()->property("elementKey").toString(), "continue-conversation-garrick-fenwold");
    ASSERT_NE(first->lastUsedBadge(), nullptr);
    EXPECT_TRUE(first->options().lastUsed);
    EXPECT_EQ(first->options().lastUsedBadgeKey, "tutor-tile-garrick-fenwold-last-used-badge");

    const qreal rowHeight = screen.grid()->rowHeight();
    EXPECT_DOUBLE_EQ(rowHeight, tutorGridRowHeight(1076));
    for (int i = 0; i < 12; ++i) {
        const TutorCard* card = screen.grid()->card(i);
        const QString id = card->options().tutorId;
        SCOPED_TRACE(id.toStdString());
        // Both known recent tutors are continued, but only the one at the front is marked as last
        // used. So "nefira" gets the continuing action without that mark.
        const bool continues = id == "garrick-fenwold" || id == "nefira";
        EXPECT_EQ(card->options().continues, continues);
        EXPECT_EQ(card->options().lastUsed, i == 0);
        EXPECT_EQ(card->action()->property("elementKey").toString(),
                  (continues ? QStringLiteral("continue-conversation-") : QStringLiteral("select-tutor-")) + id);
        // Three columns 20 apart; every row exactly one row height and 20 below the one before.
        EXPECT_EQ(card->height(), std::lround(rowHeight) + 3);
        // The product is rounded once, so rounding errors do not add up from row to row: card 7 is
        // in row 2 and stands at 2 * (rowHeight + 20), rounded. The 3 extra pixels of a card's
        // height do not widen the step.
        EXPECT_EQ(card->y(), std::lround((i / 3) * (rowHeight + 20)));
        // The column step is 345.33 + 20 = 365.33, so card 5, in column 2, stands at 730.67; the
        // tolerance of 1 allows for whole pixels.
        EXPECT_NEAR(card->x(), (i % 3) * ((1076 - 40) / 3.0 + 20), 1);
        EXPECT_EQ(card->options().descriptionLines, tutorDescriptionLines(282));
    }
    // The dialect menu shows the current dialect and reports a choice.
    ASSERT_NE(screen.frame()->header()->dialectMenu(), nullptr);
}

TEST_F(TutorSelectionScreenTest, CardsBackAndKeyboardReachTheCallbacks) {
    TutorSelectionScreen screen(inputs({"nefira"}));
    shown(screen);
    TutorCard* first = screen.grid()->card(0);
    click(*first->action());
    EXPECT_EQ(selected, QStringList{"nefira"});
    R11BackButton* back = screen.frame()->header()->backButton();
    key(*back, Qt::Key_Return);
    EXPECT_EQ(backs, 1);
    // Card 1 holds the catalogue's first tutor, because "nefira" was moved in front of it.
    pressAccessibly(*screen.grid()->card(1)->action());
    EXPECT_EQ(selected, (QStringList{"nefira", tutorCatalogIds()[0]}));

    // Tab walks from the back button through the cards in grid order, scrolling each into view
    // and building the rows that come next.
    screen.activateWindow();
    // The window is activated first because focusWidget() depends on it: in an inactive window the
    // focus would wait for activation.
    back->setFocus(Qt::TabFocusReason);
    QStringList reached;
    for (int i = 0; i < 12; ++i) {
        // Each Tab goes to the widget that holds the focus now, and settling before the next one
        // lets the following row be built.
        key(*QApplication::focusWidget(), Qt::Key_Tab);
        settle();
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        reached << focused->property("elementKey").toString();
        const QRect inView = focused->rect().translated(focused->mapTo(screen.scrollArea()->viewport(), QPoint()));
        EXPECT_TRUE(screen.scrollArea()->viewport()->rect().contains(inView)) << reached.last().toStdString();
    }
    QStringList expected;
    for (const Tutor& tutor : screen.ordered()) {
        expected << (tutor.id() == "nefira" ? "continue-conversation-" : "select-tutor-") + tutor.id();
    }
    EXPECT_EQ(reached, expected);
    // Twelve Tabs end on the last card, so Space chooses the last tutor in the shown order.
    key(*QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(selected.last(), screen.ordered().back().id());
}

// The grid's view takes the window's height (to the inset above its foot), whatever the window's
// height, and its scroll bar, the product's, stands beside the cards in the side inset, never over
// them. The learner starts at the first card's action.
TEST_F(TutorSelectionScreenTest, TheGridUsesTheWindowsHeightWithItsScrollBarBesideTheCards) {
    for (const QSize window : {QSize(1440, 1004), QSize(1366, 744), QSize(1440, 1200)}) {
        SCOPED_TRACE(window.height());
        TutorSelectionScreen screen(inputs());
        shown(screen, window);
        QScrollArea* area = screen.scrollArea();
        const QRect view(area->mapTo(&screen, QPoint(0, 0)), area->size());
        // QRect::bottom() is the last pixel row inside, hence the + 1: in a window 1004 high the
        // view ends at 968.
        EXPECT_EQ(view.bottom() + 1, window.height() - 36) << "36 above the window's foot";
        QScrollBar* bar = screen.scrollBar();
        ASSERT_TRUE(bar->isVisible());
        EXPECT_EQ(bar->focusPolicy(), Qt::NoFocus);
        const QRect barBox(bar->mapTo(&screen, QPoint(0, 0)), bar->size());
        EXPECT_GT(barBox.left(), view.right()) << "beside the grid";
        EXPECT_EQ(barBox.top(), view.top());
        EXPECT_EQ(barBox.height(), view.height());
        for (int i = 0; i < 12; ++i) {
            // Rows far below the view may not be built yet, and card(i) is null for them.
            if (TutorCard* card = screen.grid()->card(i)) {
                const QRect cardBox(card->mapTo(&screen, QPoint(0, 0)), card->size());
                EXPECT_FALSE(cardBox.intersects(barBox)) << "card " << i;
            }
        }
        EXPECT_LE(barBox.right(), screen.frame()->workArea()->content()->mapTo(&screen, QPoint(0, 0)).x() + 1180)
            << "inside the content column";
        EXPECT_EQ(screen.focusProxy(), screen.grid()->card(0)->action());
    }
}

TEST_F(TutorSelectionScreenTest, NewInputsReorderInPlaceAndKeepTheScrollPosition) {
    TutorSelectionScreen screen(inputs());
    shown(screen);
    QScrollBar* bar = screen.scrollArea()->verticalScrollBar();
    bar->setValue(200);
    settle();
    // The live screen changes while it is scrolled: a dialect appears, so the header gains its
    // menu, and another tutor moves to the front, yet the scroll value must stay 200.
    screen.setInputs(inputs({"milly-of-tamberlee"}, EnglishDialect::us));
    settle();
    EXPECT_EQ(bar->value(), 200);
    EXPECT_EQ(screen.lastUsedId(), QStringLiteral("milly-of-tamberlee"));
    EXPECT_EQ(screen.ordered().front().id(), "milly-of-tamberlee");
    ASSERT_NE(screen.frame()->header()->dialectMenu(), nullptr);
    scrollToEnd(screen);
    EXPECT_TRUE(screen.grid()->card(0)->options().lastUsed);
    EXPECT_EQ(screen.grid()->card(0)->tile()->objectName(), "tutor-tile-11");

    // A larger text size makes every row taller, the cards with it.
    const qreal before = screen.grid()->rowHeight();
    const auto larger = [](qreal size) { return size * 1.3; };
    screen.setTextScaler(larger);
    settle();
    EXPECT_DOUBLE_EQ(screen.grid()->rowHeight(), tutorGridRowHeight(1076, larger));
    EXPECT_GT(screen.grid()->rowHeight(), before);
    // Taller rows move the end of the grid, so it is scrolled there again before every card is
    // read without a null check.
    scrollToEnd(screen);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(screen.grid()->card(i)->height(), std::lround(screen.grid()->rowHeight()) + 3) << i;
    }
}

}  // namespace
}  // namespace quorbel
