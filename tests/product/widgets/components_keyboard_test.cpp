// Every control of the screen components is reached with Tab, acts on Space and Return, and shows
// its focus ring.

#include "tests/product/widgets/component_test_support.h"

#include "product/widgets/dialect_menu/language_variant_header_menu.h"
#include "product/widgets/onboarding/check_result_screen.h"
#include "product/widgets/onboarding/step_frames.h"
#include "product/widgets/onboarding/top_header.h"
#include "product/widgets/profile_level/profile_level_choices.h"
#include "product/widgets/shared/buttons/pill_button.h"
#include "product/widgets/shared/buttons/r11_back_button.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/speech_input/r11_microphone_control.h"

#include <QVBoxLayout>

#include <map>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using ComponentsKeyboardTest = ComponentTest;

// The callbacks only count under a name, so each later expectation shows which control acted and
// how often. The focus walk comes first and sends nothing but Tab; activation is tested afterwards
// on the same widgets.
TEST_F(ComponentsKeyboardTest, TabReachesEveryControlAndSpaceOrReturnActs) {
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    std::map<std::string, int> presses;
    // The name is captured by value because the parameter is gone once this helper returns, while
    // the widget keeps the returned callback.
    const auto count = [&presses](std::string name) { return [&presses, name] { ++presses[name]; }; };
    auto* header = new TopHeader({count("back"), EnglishDialect::us, [&](EnglishDialect) { ++presses["dialect"]; }, true});
    auto* microphone = new R11MicrophoneControl(R11MicrophoneState::ready, QStringLiteral("Speak"), count("mic"));
    auto* busy = new R11MicrophoneControl(R11MicrophoneState::processing, QStringLiteral("Working"), count("busy"));
    auto* levels = new ProfileLevelChoices({std::nullopt, true, [&](EnglishLevel) { ++presses["level"]; }});
    auto* mismatch = new SpeechMismatchResultPanel(QStringLiteral("Hi"), QStringLiteral("Recognized: hey"), count("retry"));
    CheckResultInputs result;
    result.title = QStringLiteral("Failed");
    result.actions = {R11ResultAction{QStringLiteral("Retry"), count("result"), false, QStringLiteral("r"), {}}};
    auto* panel = new CheckResultScreen(result);
    // Adding a widget to the layout parents it to the form, and Qt appends it to the window's
    // focus chain then, so this order decides the Tab order tested below.
    for (QWidget* w : std::initializer_list<QWidget*>{header, microphone, busy, levels, mismatch, panel}) {
        layout->addWidget(w);
    }
    form.resize(900, 900);
    form.show();
    // QApplication::focusWidget() answers only for the active window; without this the focus
    // checks would see null.
    QApplication::setActiveWindow(&form);

    const std::vector<ProductButton*> order{header->backButton(),
                                            header->dialectMenu()->pill(),
                                            microphone,
                                            levels->button(EnglishLevel::beginner),
                                            levels->button(EnglishLevel::elementary),
                                            levels->button(EnglishLevel::intermediate),
                                            levels->button(EnglishLevel::advanced),
                                            mismatch->retryButton(),
                                            panel->actionButtons()[0]};
    // Setting focus on a widget that already has it sends no focus event. Clearing first makes the
    // Tab reason arrive even if showing the form had focused the first control.
    order.front()->clearFocus();
    order.front()->setFocus(Qt::TabFocusReason);
    for (std::size_t i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(QApplication::focusWidget(), order[i]);
        EXPECT_TRUE(order[i]->isFocusRingVisible());
        // Nine controls need eight Tabs; one more after the last would leave the list.
        if (i + 1 < order.size()) {
            key(*order[i], Qt::Key_Tab);
        }
    }
    EXPECT_FALSE(busy->hasFocus());  // a processing microphone is passed by

    press(*microphone, Qt::Key_Space);
    press(*microphone, Qt::Key_Return);
    press(*levels->button(EnglishLevel::advanced), Qt::Key_Space);
    press(*mismatch->retryButton(), Qt::Key_Return);
    press(*panel->actionButtons()[0], Qt::Key_Space);
    EXPECT_EQ(presses["mic"], 2);
    EXPECT_EQ(presses["level"], 1);
    EXPECT_EQ(presses["retry"], 1);
    EXPECT_EQ(presses["result"], 1);
    // Reading a missing key inserts 0, so this holds as long as the callback never ran, even while
    // Tab went past the control.
    EXPECT_EQ(presses["busy"], 0);

    // The dialect pill opens its list with Return; Tab then reaches the rows, Space chooses one.
    header->dialectMenu()->pill()->setFocus(Qt::TabFocusReason);
    press(*header->dialectMenu()->pill(), Qt::Key_Return);
    // The list's content exists only after this frame, and the rows are looked up in it.
    nextFrame();
    ASSERT_NE(header->dialectMenu()->popover()->content(), nullptr);
    auto rows = header->dialectMenu()->popover()->content()->findChildren<LanguageVariantOption*>();
    ASSERT_EQ(rows.size(), 2);
    // Opening by keyboard has already moved the focus into the list, so no Tab is sent before this
    // check.
    EXPECT_EQ(QApplication::focusWidget(), rows[0]);
    EXPECT_TRUE(rows[0]->isFocusRingVisible());
    key(*rows[0], Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), rows[1]);
    // The header starts on US, so the second row is a different dialect and its choice is reported
    // once.
    press(*rows[1], Qt::Key_Space);
    EXPECT_EQ(presses["dialect"], 1);
    nextFrame();
    // With the list gone, the focus is back on the pill that opened it.
    EXPECT_EQ(QApplication::focusWidget(), header->dialectMenu()->pill());
}

}  // namespace
}  // namespace quorbel
