// The whole conversation screen by keyboard alone: every action the screen shows is reached with
// Tab (and back with Shift+Tab), every header popover and the mode menu open and close from the
// keys, and a message is typed and sent without a pointer.

#include "product/screens/conversation/conversation_composer.h"
#include "product/screens/conversation/conversation_focus_row.h"
#include "product/screens/conversation/conversation_header.h"
#include "product/screens/conversation/conversation_history_list.h"
#include "product/screens/conversation/conversation_screen.h"
#include "product/widgets/dialect_menu/language_variant_header_menu.h"
#include "product/widgets/popover/anchored_popover.h"
#include "product/widgets/shared/buttons/pill_button.h"
#include "product/widgets/shared/buttons/r12_send_button.h"
#include "product/widgets/shared/r12_tokens.h"
#include "tests/product/screens/conversation_screen_state_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QScrollBar>

#include <set>

namespace quorbel {
namespace {

using namespace test;

class ConversationKeyboardTest : public ConversationScreenStateFixture {
protected:
    ~ConversationKeyboardTest() override {
        delete view;
        frames->pumpAll();
        scheduler.runUntilIdle();
    }

    void open() {
        auto setup = setupFor();
        setup.historyScroll = nullptr;
        setup.voices = [] {
            return std::vector<SystemVoice>{SystemVoice(q("us-female"), q("Ava"), q("en-US"), TutorVoiceGender::female,
                                                        VoiceQuality::basic),
                                            SystemVoice(q("us-male"), q("Evan"), q("en-US"), TutorVoiceGender::male,
                                                        VoiceQuality::basic)};
        };
        setup.isVariantReady = [](EnglishDialect) { return true; };
        view = new ConversationScreen(std::move(setup));
        view->resize(1440, 1004);
        view->show();
        QApplication::setActiveWindow(view);
        settle();
    }

    void settle() {
        for (int i = 0; i < 6; ++i) {
            run();
            QApplication::processEvents();
        }
    }

    static QWidget* focused() { return QApplication::focusWidget(); }

    // A key as the keyboard gives it: to the widget that has the focus.
    void press(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
        QWidget* target = focused();
        ASSERT_NE(target, nullptr);
        QKeyEvent down(QEvent::KeyPress, code, modifiers, text);
        QApplication::sendEvent(target, &down);
        if (QWidget* now = focused()) {
            QKeyEvent up(QEvent::KeyRelease, code, modifiers, text);
            QApplication::sendEvent(now, &up);
        }
        settle();
    }

    // Tab from the focus until `widget` has it; false when the whole cycle went by without it.
    bool tabTo(QWidget* widget) {
        for (int i = 0; i < 80; ++i) {
            if (focused() == widget) {
                return true;
            }
            press(Qt::Key_Tab);
        }
        return focused() == widget;
    }

    // The widgets the focus visits in one round of Tab, from the current one.
    std::vector<QWidget*> tabCycle() {
        std::vector<QWidget*> cycle;
        for (int i = 0; i < 120; ++i) {
            QWidget* now = focused();
            if (!now || (!cycle.empty() && now == cycle.front())) {
                break;
            }
            cycle.push_back(now);
            press(Qt::Key_Tab);
        }
        return cycle;
    }

    // Every action the screen shows now: enabled buttons that are on screen, and the text field.
    std::vector<QWidget*> shownActions() const {
        std::vector<QWidget*> actions;
        const QRect screen = view->rect();
        for (QWidget* widget : view->findChildren<QWidget*>()) {
            auto* button = dynamic_cast<QAbstractButton*>(widget);
            if (!button || !button->isVisibleTo(view) || !button->isEnabled() || button->width() <= 0) {
                continue;
            }
            // Inside the history only what the list shows counts.
            const QRect where(button->mapTo(view, QPoint(0, 0)), button->size());
            if (view->history()->isAncestorOf(button) &&
                !QRect(view->history()->viewport()->mapTo(view, QPoint(0, 0)), view->history()->viewport()->size())
                     .contains(where)) {
                continue;
            }
            if (screen.intersects(where)) {
                actions.push_back(button);
            }
        }
        actions.push_back(view->field());
        return actions;
    }

    ConversationScreen* view = nullptr;
};

TEST_F(ConversationKeyboardTest, EveryActionIsReachedWithTabAndEveryPopoverOpensAndClosesFromTheKeys) {
    seedExchanges(2);
    open();

    // The window's first Tab lands on the screen's first control; one round of Tab visits every
    // action the screen shows, and Shift+Tab goes the same round backwards.
    view->setFocus(Qt::OtherFocusReason);
    press(Qt::Key_Tab);
    ASSERT_NE(focused(), nullptr);
    EXPECT_TRUE(view->isAncestorOf(focused()));
    const std::vector<QWidget*> cycle = tabCycle();
    const std::set<QWidget*> visited(cycle.begin(), cycle.end());
    for (QWidget* action : shownActions()) {
        EXPECT_TRUE(visited.count(action)) << "not reached by Tab: " << action->objectName().toStdString() << " ("
                                           << action->accessibleName().toStdString() << ")";
    }
    ASSERT_GE(cycle.size(), 3U);
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), cycle.back());
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), cycle.front());

    auto* header = view->header();
    // The profile popover: Space opens it on "Change name"; Tab reaches "Change level" and "Cancel",
    // whose Space closes it and gives the focus back to the pill.
    ASSERT_TRUE(tabTo(header->profilePill()));
    press(Qt::Key_Space);
    ASSERT_TRUE(view->state()->profileOpen());
    ASSERT_NE(header->profilePopover()->content(), nullptr);
    EXPECT_TRUE(header->profilePopover()->content()->isAncestorOf(focused()));
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    EXPECT_EQ(focused()->objectName(), q("profile-menu-cancel"));
    press(Qt::Key_Space);
    EXPECT_FALSE(view->state()->profileOpen());
    EXPECT_EQ(focused(), header->profilePill());

    // The clear and finish confirmations: Return opens each on its "Cancel", which closes it.
    for (PillButton* pill : {header->clearPill(), header->finishPill()}) {
        SCOPED_TRACE(pill->objectName().toStdString());
        ASSERT_TRUE(tabTo(pill));
        press(Qt::Key_Return);
        AnchoredPopover* popover = pill == header->clearPill() ? header->clearPopover() : header->finishPopover();
        ASSERT_NE(popover->content(), nullptr);
        EXPECT_TRUE(focused()->objectName().endsWith(q("-cancel"))) << focused()->objectName().toStdString();
        press(Qt::Key_Space);
        EXPECT_EQ(popover->content(), nullptr);
        EXPECT_EQ(focused(), pill);
    }
    EXPECT_FALSE(view->state()->clearOpen());
    EXPECT_FALSE(view->state()->finishOpen());
    EXPECT_EQ(finishes, 0);

    // The dialect menu: Return on the pill opens it on its first row; the rows follow the pill in
    // the Tab order (and the voice pill follows them), and Return on the pill again closes it.
    auto* dialectPill = header->dialectMenu()->pill();
    ASSERT_TRUE(tabTo(dialectPill));
    press(Qt::Key_Return);
    ASSERT_TRUE(view->state()->dialectOpen());
    EXPECT_NE(dynamic_cast<LanguageVariantOption*>(focused()), nullptr);
    press(Qt::Key_Tab);
    EXPECT_NE(dynamic_cast<LanguageVariantOption*>(focused()), nullptr);
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), header->voicePill());
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), dialectPill);
    press(Qt::Key_Return);
    EXPECT_FALSE(view->state()->dialectOpen());

    // The mode menu: Space on the pill opens it above the row; Escape closes it.
    auto* modePill = view->focusRow()->modePill();
    ASSERT_TRUE(tabTo(modePill));
    press(Qt::Key_Space);
    ASSERT_TRUE(view->state()->modeMenuOpen());
    ASSERT_NE(view->focusRow()->menuPopover()->content(), nullptr);
    EXPECT_TRUE(view->focusRow()->menuPopover()->content()->isAncestorOf(focused()));
    press(Qt::Key_Escape);
    EXPECT_FALSE(view->state()->modeMenuOpen());
    EXPECT_EQ(view->focusRow()->menuPopover()->content(), nullptr);

    // A message typed and sent from the keys alone: Tab to the field, type, Return.
    languageModel->reply(plainReply(q("Trains leave every hour.")));
    ASSERT_TRUE(tabTo(view->field()));
    for (QChar c : q("When is the train?")) {
        press(0, Qt::NoModifier, QString(c));
    }
    EXPECT_EQ(view->state()->controller()->text(), q("When is the train?"));
    press(Qt::Key_Return);
    settle();
    ASSERT_EQ(view->state()->history().size(), 3U);
    EXPECT_EQ(view->state()->history().back().userMessage(), q("When is the train?"));
    EXPECT_EQ(view->state()->history().back().tutorReply().reply(), q("Trains leave every hour."));
}

}  // namespace
}  // namespace quorbel

namespace quorbel {
namespace {

using namespace test;

// When the focused control goes away, the focus stays with the learner's task instead of going
// where Qt would move it (the next control of the window: the mode pill, a header pill): after
// Send, nowhere while the reply is awaited and then the message field; after "Translate", the
// reply's own next action.
TEST_F(ConversationKeyboardTest, TheFocusStaysWithTheTaskWhenItsControlGoes) {
    test::settle(scheduler, store->commitTutorReply(personaTutor().id(), q("I go home yesterday."),
                                              correctedReply(q("Did you walk home?"), q("I went home yesterday."),
                                                             CorrectionKind::grammar),
                                              LearnerInputChannel::typed, ModelUsage::zero(), {}));
    const QString first = store->data()->conversationFor(personaTutor().id()).front().id();
    open();
    ASSERT_EQ(focused(), view->field());  // the screen opens ready for typing

    // Send from the keyboard: the reply is awaited with the focus on nothing, then the field has it.
    auto reply = languageModel->hold();
    for (QChar c : q("Yes, I walked.")) {
        press(0, Qt::NoModifier, QString(c));
    }
    ASSERT_TRUE(tabTo(view->composer()->sendButton()));
    press(Qt::Key_Space);
    ASSERT_TRUE(view->state()->isBusy());
    EXPECT_EQ(focused(), nullptr) << focused()->objectName().toStdString();
    reply->complete(ScriptedLanguageModel::accepted(plainReply(q("Well done."))));
    settle();
    EXPECT_EQ(focused(), view->field());

    // "Translate" under the first reply, from the keyboard: it keeps the focus while it runs (its
    // reply is drawn anew), and once the translation has come the focus is on the reply's next
    // action, the switch between the translation and the original that stands in its place.
    auto* translate = view->findChild<QWidget*>(q("translation-") + first + q("-action"));
    ASSERT_NE(translate, nullptr);
    ASSERT_TRUE(tabTo(translate));
    press(Qt::Key_Space);
    ASSERT_EQ(languageModel->translationCalls.size(), 1U);
    ASSERT_NE(focused(), nullptr);
    EXPECT_EQ(focused()->objectName(), q("translation-") + first + q("-action"));
    languageModel->translationCalls.back()->complete(q("Czy wróciłeś do domu pieszo?"));
    settle();
    ASSERT_TRUE(store->data()->conversationFor(personaTutor().id()).front().tutorReply().learnerTranslation());
    ASSERT_NE(focused(), nullptr);
    EXPECT_EQ(focused()->objectName(), q("translation-") + first + q("-toggle"));
    EXPECT_FALSE(view->history()->findChild<QWidget*>(q("translation-") + first + q("-action")));
}

// The history is one Tab stop that shows that it has the focus and scrolls by keys (only the turns
// near the view exist, so this is how the keyboard reaches the older ones); a click takes the focus
// neither to it nor to the controls of its turns, so the learner's typing stays in the field.
TEST_F(ConversationKeyboardTest, TheHistoryIsOneTabStopThatShowsItAndScrollsByKeys) {
    seedExchanges(30);
    open();
    auto* history = view->history();
    auto* ring = history->findChild<QWidget*>(q("conversation-messages-focus-ring"));
    ASSERT_NE(ring, nullptr);
    EXPECT_FALSE(ring->isVisible());
    EXPECT_EQ(history->focusPolicy(), Qt::TabFocus);
    for (QWidget* widget : history->findChildren<QWidget*>()) {
        EXPECT_NE(widget->focusPolicy() & Qt::ClickFocus, Qt::ClickFocus) << widget->objectName().toStdString();
    }

    ASSERT_TRUE(tabTo(history));
    EXPECT_TRUE(ring->isVisible());
    auto* bar = history->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    press(Qt::Key_Home);
    EXPECT_EQ(bar->value(), 0);
    press(Qt::Key_End);
    EXPECT_EQ(bar->value(), bar->maximum());
    // A page and a line back (the heights of the turns built on the way may move the end a little).
    int before = bar->value();
    press(Qt::Key_PageUp);
    EXPECT_LT(bar->value(), before - bar->pageStep() / 2);
    before = bar->value();
    press(Qt::Key_Up);
    EXPECT_LT(bar->value(), before);
    press(Qt::Key_PageDown);
    EXPECT_GT(bar->value(), before);

    // The ring, as it is drawn at both pixel ratios.
    for (const qreal ratio : {1.0, 2.0}) {
        QImage image(view->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        view->QWidget::render(&image);
        image.save(QCoreApplication::applicationDirPath() + q("/conversation-history-focus-ring@%1x.png").arg(ratio));
        // The ring's ink on the history's left edge, half-way down.
        const QPoint edge = history->mapTo(view, QPoint(ConversationHistoryList::focusRingInset + 1, history->height() / 2));
        EXPECT_EQ(image.pixelColor(QPointF(edge * ratio).toPoint()).rgb() & 0xFFFFFF, R12Palette::ink & 0xFFFFFF);
    }

    press(Qt::Key_Tab);
    EXPECT_FALSE(ring->isVisible());
}

}  // namespace
}  // namespace quorbel
