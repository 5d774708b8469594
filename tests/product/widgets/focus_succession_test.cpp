// Where the keyboard focus goes when the control that has it goes away: to the control the screen
// names for its task, not to the next one in the window's chain (the header's "Back"); nowhere while
// the screen names none; and never against a move the learner made.

#include "tests/product/widgets/component_test_support.h"

#include "product/widgets/shared/buttons/r11_back_button.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/focus_succession.h"

#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using FocusSuccessionTest = ComponentTest;

// A screen as the profile step lays it out: "Back" first in the chain, then the field and "Send".
struct Screen {
    QWidget window;
    R11BackButton* back;
    QLineEdit* field;
    R11Cta* send;
    QWidget* successor = nullptr;

    Screen() {
        auto* layout = new QVBoxLayout(&window);
        back = new R11BackButton([] {});
        field = new QLineEdit();
        send = new R11Cta(QStringLiteral("Send"), [] {}, R11CtaOptions{.variant = R11CtaVariant::primary});
        layout->addWidget(back);
        layout->addWidget(field);
        layout->addWidget(send);
        successor = field;
        new FocusSuccession(&window, [this] { return successor; });
        window.resize(400, 300);
        window.show();
        QApplication::setActiveWindow(&window);
    }
};

TEST_F(FocusSuccessionTest, AControlThatGoesAwayHandsTheFocusToTheNamedControl) {
    const struct {
        const char* name;
        std::function<void(Screen&)> goAway;
    } ways[] = {
        {"disabled", [](Screen& s) { s.send->setAction({}); }},
        {"hidden", [](Screen& s) { s.send->hide(); }},
        {"deleted", [](Screen& s) { delete s.send; }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        Screen screen;
        screen.send->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(screen.send->hasFocus());
        way.goAway(screen);
        nextFrame();
        EXPECT_EQ(QApplication::focusWidget(), screen.field);
        EXPECT_FALSE(screen.back->hasFocus());
    }
}

TEST_F(FocusSuccessionTest, WithNoNamedControlTheFocusWaitsNowhere) {
    Screen screen;
    screen.successor = nullptr;
    screen.send->setFocus(Qt::TabFocusReason);
    screen.send->setAction({});
    nextFrame();
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
    // The named control that is itself hidden is no successor either.
    Screen hiddenSuccessor;
    hiddenSuccessor.field->hide();
    hiddenSuccessor.send->setFocus(Qt::TabFocusReason);
    hiddenSuccessor.send->hide();
    nextFrame();
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
}

TEST_F(FocusSuccessionTest, TheLearnersOwnMovesStand) {
    Screen screen;
    screen.send->setFocus(Qt::TabFocusReason);
    // Shift+Tab to "Back" is the learner's choice.
    screen.back->setFocus(Qt::BacktabFocusReason);
    nextFrame();
    EXPECT_EQ(QApplication::focusWidget(), screen.back);
    // A control going away that did not have the focus changes nothing.
    screen.send->setAction({});
    nextFrame();
    EXPECT_EQ(QApplication::focusWidget(), screen.back);
}

TEST_F(FocusSuccessionTest, TheFirstFocusableControlFollowsTheChainAndSkipsWhatCannotTakeIt) {
    QWidget root;
    auto* layout = new QVBoxLayout(&root);
    auto* label = new QWidget();  // no Tab stop
    auto* disabled = new R11Cta(QStringLiteral("Starting"), {}, R11CtaOptions{.variant = R11CtaVariant::primary});
    auto* hidden = new R11Cta(QStringLiteral("Hidden"), [] {}, R11CtaOptions{.variant = R11CtaVariant::primary});
    auto* stop = new R11Cta(QStringLiteral("Stop"), [] {}, R11CtaOptions{.variant = R11CtaVariant::primary});
    for (QWidget* w : {label, static_cast<QWidget*>(disabled), static_cast<QWidget*>(hidden), static_cast<QWidget*>(stop)}) {
        layout->addWidget(w);
    }
    hidden->hide();
    // Named before the window shows, as a screen names where the learner starts.
    EXPECT_EQ(FocusSuccession::firstFocusable(&root), stop);
    EXPECT_FALSE(FocusSuccession::canTakeFocus(stop)) << "not shown yet";
    root.show();
    EXPECT_TRUE(FocusSuccession::canTakeFocus(stop));
    EXPECT_EQ(FocusSuccession::firstFocusable(nullptr), nullptr);
}

}  // namespace
}  // namespace quorbel
