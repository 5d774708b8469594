/*
 * Drives the dialect selection screen on its own, with lambdas in place of navigation: one
 * receives the chosen dialect, the other the wish to go back. The first test reads what the screen
 * displays and where its two choices stand. The second sends pointer, keyboard and accessibility
 * input and compares what the lambdas recorded. Both pass the screen through shown() before they
 * look at or press anything.
 */
#include "product/screens/entry/dialect_selection_screen.h"

#include "product/screens/entry/entry_product_area.h"
#include "product/widgets/onboarding/onboarding_stepper.h"
#include "product/widgets/onboarding/step_frames.h"
#include "product/widgets/onboarding/top_header.h"
#include "product/widgets/shared/buttons/r11_back_button.h"
#include "tests/product/screens/entry_test_support.h"


namespace quorbel {
namespace {

using DialectSelectionScreenTest = EntryScreenTest;

TEST_F(DialectSelectionScreenTest, ShowsTheFirstStepWithTwoGoldChoicesAndNoDialectMenu) {
    DialectSelectionScreen screen([](EnglishDialect) {}, [] {});
    shown(screen);
    EXPECT_EQ(screen.frame()->progress(), EntryHeaderProgress::wizard);
    EXPECT_NE(screen.frame()->header()->backButton(), nullptr);
    EXPECT_EQ(screen.frame()->header()->dialectMenu(), nullptr);
    for (int step = 1; step <= OnboardingStepper::stepCount; ++step) {
        // Comparing with step == 1 also requires the later segments not to be current; the step
        // number is printed on failure.
        EXPECT_EQ(screen.stepper()->segment(step)->isCurrent(), step == 1) << step;
        EXPECT_FALSE(screen.stepper()->segment(step)->isCompleted()) << step;
    }
    const struct {
        const char* id;
        const char* text;
    } texts[] = {{"choose-variant-kicker", "FIRST STEP"},
                 {"choose-variant-heading", "Which English do you want to learn now?"},
                 {"choose-variant-body",
                  "This setting applies to the whole app, whichever tutor you choose.\nYou can change it at any time."}};
    for (const auto& text : texts) {
        Text* widget = byId<Text>(screen, QString::fromLatin1(text.id));
        // Ends the test when an id is not found, as the next line dereferences the widget.
        ASSERT_NE(widget, nullptr) << text.id;
        EXPECT_EQ(widget->text(), QString::fromUtf8(text.text));
    }
    const struct {
        EnglishDialect dialect;
        const char* label;
        const char* identifier;
        const char* key;
    } choices[] = {{EnglishDialect::us, "English US", "choose-variant-us", "select-dialect-us"},
                   {EnglishDialect::uk, "English UK", "choose-variant-uk", "select-dialect-uk"}};
    for (const auto& choice : choices) {
        R11Cta* button = screen.choice(choice.dialect);
        EXPECT_EQ(button->label(), choice.label);
        EXPECT_EQ(identifierOf(*button), choice.identifier);
        EXPECT_EQ(byKey(screen, QString::fromLatin1(choice.key)), button);
        EXPECT_EQ(button->options().variant, R11CtaVariant::primary);
        EXPECT_TRUE(button->options().goldRing);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), choice.label);
    }
    // Side by side, 14 apart, centred in the width.
    const QRect us = screen.choice(EnglishDialect::us)->geometry();
    const QRect uk = screen.choice(EnglishDialect::uk)->geometry();
    EXPECT_EQ(us.y(), uk.y());
    // QRect::right() is left + width - 1, hence the extra 1: with one button from 0 to 99 and the
    // other starting at 114, 114 - 99 - 1 gives 14.
    EXPECT_EQ(uk.left() - us.right() - 1, 14);
    // Geometry is relative to the parent, so the left edge is first mapped into the screen. Half
    // the width of the pair is added; that halving rounds down, which the tolerance below absorbs.
    const int centre = screen.choice(EnglishDialect::us)->mapTo(&screen, QPoint(0, 0)).x() + (uk.right() - us.left() + 1) / 2;
    EXPECT_NEAR(centre, 720, 2);
    expectNothingCut(screen, "dialect selection en");
}

TEST_F(DialectSelectionScreenTest, EachChoiceReportsItsDialectOnceAndBackGoesBack) {
    std::vector<EnglishDialect> chosen;
    int backs = 0;
    DialectSelectionScreen screen([&](EnglishDialect dialect) { chosen.push_back(dialect); }, [&] { ++backs; });
    shown(screen);
    R11Cta* uk = screen.choice(EnglishDialect::uk);
    click(*uk);
    EXPECT_EQ(chosen, std::vector<EnglishDialect>{EnglishDialect::uk});
    key(*screen.choice(EnglishDialect::us), Qt::Key_Space);
    pressAccessibly(*uk);
    // Earlier entries stay in the list, so an activation that reported twice or not at all would
    // change its length.
    EXPECT_EQ(chosen, (std::vector<EnglishDialect>{EnglishDialect::uk, EnglishDialect::us, EnglishDialect::uk}));
    key(*screen.frame()->header()->backButton(), Qt::Key_Return);
    EXPECT_EQ(backs, 1);
    // Keyboard order: back, then the two choices.
    screen.activateWindow();
    // Focus takes effect at once only in an active window, so activation comes first; the Tab
    // presses below dereference focusWidget().
    screen.frame()->header()->backButton()->setFocus(Qt::TabFocusReason);
    key(*QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), screen.choice(EnglishDialect::us));
    key(*QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), uk);
}

}  // namespace
}  // namespace quorbel
