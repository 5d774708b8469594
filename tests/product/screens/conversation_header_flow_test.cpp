// The conversation header and the focus row driven by the screen's state hub over a real session:
// popovers opened and closed by keyboard, clear and finish, mode and topic messages, the Escape
// handler, the busy looks.

#include "product/screens/conversation/conversation_focus_row.h"
#include "product/screens/conversation/conversation_header.h"
#include "product/screens/conversation/conversation_header_chrome.h"
#include "product/widgets/dialect_menu/language_variant_header_menu.h"
#include "product/widgets/profile_level/profile_level_choices.h"
#include "product/widgets/tutor/tutor_identity_block.h"
#include "product/widgets/popover/anchored_popover.h"
#include "product/widgets/shared/buttons/pill_button.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/visual_element.h"
#include "product/widgets/shared/voice/voice_quality_badge.h"
#include "tests/product/screens/conversation_screen_state_test_support.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace quorbel {
namespace {

using namespace test;

// Both events go through sendEvent, so their handlers have run by the time this returns. What a
// handler queues has not, which is why callers settle the UI before they read rebuilt widgets.
// ASSERT_NE returns from this helper alone: a null widget is recorded as a failure and the calling
// test carries on.
void key(QWidget* widget, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    ASSERT_NE(widget, nullptr);
    QKeyEvent down(QEvent::KeyPress, code, modifiers);
    QApplication::sendEvent(widget, &down);
    QKeyEvent up(QEvent::KeyRelease, code, modifiers);
    QApplication::sendEvent(widget, &up);
}

// Searches the descendants of root, not root itself, and needs both the object name and the type
// to match. A widget with the right name but another type is passed over and the search goes on. A
// null root gives null, so the content of a closed popover can be handed in directly.
template <class T>
T* find(QWidget* root, const QString& name) {
    if (!root) {
        return nullptr;
    }
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (w->objectName() == name) {
            if (auto* typed = dynamic_cast<T*>(w)) {
                return typed;
            }
        }
    }
    return nullptr;
}

// The window the screen's layout will be: the header over the focus row, both re-given their
// inputs at every rebuild of the hub.
class Harness final : public QWidget {
public:
    // inputs() reads both state_ and voices_, so they are set in the initializer list before the
    // body builds the header. Adding the header and the row to the layout makes them children of
    // this window, which then deletes them.
    Harness(std::shared_ptr<ConversationScreenState> state, std::vector<SystemVoice> voices)
        : state_(std::move(state)), voices_(std::move(voices)) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        header = new ConversationHeader(inputs());
        layout->addWidget(header);
        layout->addStretch(1);
        focus = new ConversationFocusRow(conversationFocusRowData(state_));
        layout->addWidget(focus);
        // Stands in for a rebuild: every notification computes the inputs afresh and pushes them
        // into the same widgets, so focus and open popovers are not lost to new widget objects.
        // The row is checked for null because a test may delete it and clear the pointer.
        listener_ = state_->addListener([this] {
            header->setInputs(inputs());
            if (focus) {
                focus->setData(conversationFocusRowData(state_));
            }
        });
        resize(1180, 800);
        show();
        // Keyboard focus is given to widgets of the active window only, so without this the focus
        // checks in the tests would find no focused widget.
        QApplication::setActiveWindow(this);
    }
    // The listener captures this, so it has to go before the base destructor deletes the children.
    // A notification arriving later would otherwise reach a destroyed header.
    ~Harness() override { state_->removeListener(listener_); }

    // The predicate marks US as the one ready dialect. That is what makes the UK row report itself
    // as not ready in the dialect menu test.
    ConversationHeaderInputs inputs() const {
        return conversationHeaderInputs(state_, voices_, [](EnglishDialect d) { return d == EnglishDialect::us; });
    }

    ConversationHeader* header;
    // Owned by the window through its layout, not by this pointer. Whoever deletes the row early
    // must also set this to null, because the listener tests it before use.
    ConversationFocusRow* focus;

private:
    std::shared_ptr<ConversationScreenState> state_;
    std::vector<SystemVoice> voices_;
    ChangeNotifier::ListenerId listener_;
};

class ConversationHeaderFlowTest : public ConversationScreenStateFixture {
protected:
    // This body runs before the base fixture is destroyed, so the window unhooks its listener and
    // pending events are handled while the fixture's objects still exist. A test that never called
    // open() leaves a null window, which delete accepts.
    ~ConversationHeaderFlowTest() override {
        delete window;
        QApplication::processEvents();
    }
    // Seed the exchanges before calling this. A source turn id opens the training variant, no id
    // the main conversation. Call it once per test: the destructor deletes one window, and a
    // second call would overwrite the pointer to the first.
    Harness* open(std::optional<QString> sourceTurnId = std::nullopt) {
        show(setupFor(sourceTurnId));
        run();
        window = new Harness(screen, {SystemVoice(q("us-female"), q("Ava (Premium)"), q("en-US"),
                                                  TutorVoiceGender::female, VoiceQuality::premium),
                                      SystemVoice(q("us-male"), q("Evan (Enhanced)"), q("en-US"),
                                                  TutorVoiceGender::male, VoiceQuality::enhanced)});
        settleUi();
        return window;
    }
    // The fixture's work and Qt's event queue can feed each other: a finished task changes the
    // hub, and the rebuild posts events. One pass of each could stop halfway, so the two alternate
    // for three rounds. The bound is fixed; nothing here waits for an idle state.
    void settleUi() {
        for (int i = 0; i < 3; ++i) {
            run();
            QApplication::processEvents();
        }
    }
    QWidget* focused() const { return QApplication::focusWidget(); }
    // Looked up anew on each call because the popover has content only while it is open. When it
    // is closed this gives null, which key() reports as a failure.
    R11Cta* profileCancel() const {
        return find<R11Cta>(window->header->profilePopover()->content(), q("profile-menu-cancel"));
    }
    // Needs at least one seeded exchange, since front() on an empty list is undefined. It reads
    // the store and not the screen, so it can be called before open().
    QString firstTurnId() const { return store->data()->conversationFor(personaTutor().id()).front().id(); }

    Harness* window = nullptr;
};

TEST_F(ConversationHeaderFlowTest, EveryHeaderPopoverOpensAndClosesByKeyboard) {
    seedExchanges(1);
    open();
    auto* header = window->header;
    EXPECT_EQ(header->profilePill()->label(), screen->profile()->name() + q(" · ") +
                                                  profileLevelEnglishLabel(screen->profile()->englishLevel()));

    // Profile: Space opens, the focus moves to "Change name"; Tab reaches "Change level" and
    // "Cancel", Space on Cancel closes and the focus comes back to the pill.
    header->profilePill()->setFocus(Qt::TabFocusReason);
    key(header->profilePill(), Qt::Key_Space);
    EXPECT_TRUE(screen->profileOpen());
    // The hub's flag flips inside the key press, but the popover's content and the focus move
    // follow with the rebuild. Flags can therefore be checked at once, while widgets and focus are
    // checked after settling.
    settleUi();
    auto* popover = header->profilePopover()->content();
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover->objectName(), q("learner-profile-popover"));
    EXPECT_EQ(popover->width(), 266);
    auto* profile = dynamic_cast<LearnerProfileActionsPopover*>(popover);
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(focused(), profile->editNameAction());
    key(focused(), Qt::Key_Tab);
    EXPECT_EQ(focused(), profile->editLevelAction());
    key(focused(), Qt::Key_Tab);
    EXPECT_EQ(focused(), profile->cancelAction());
    key(focused(), Qt::Key_Space);
    EXPECT_FALSE(screen->profileOpen());
    settleUi();
    // The flag alone would not show that the popover left the window, so its content is checked as
    // well.
    EXPECT_EQ(header->profilePopover()->content(), nullptr);
    EXPECT_EQ(focused(), header->profilePill());

    // Clear: Return opens the confirmation on "Cancel"; Cancel closes it.
    header->clearPill()->setFocus(Qt::TabFocusReason);
    key(header->clearPill(), Qt::Key_Return);
    EXPECT_TRUE(screen->clearOpen());
    settleUi();
    auto* clear = header->clearPopover()->content();
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->objectName(), q("new-conversation-confirm"));
    EXPECT_EQ(focused()->objectName(), q("new-conversation-cancel"));
    key(focused(), Qt::Key_Space);
    EXPECT_FALSE(screen->clearOpen());
    settleUi();
    EXPECT_EQ(focused(), header->clearPill());

    // Opening the profile popover closes the clear confirmation.
    key(header->clearPill(), Qt::Key_Return);
    EXPECT_TRUE(screen->clearOpen());
    key(header->profilePill(), Qt::Key_Return);
    EXPECT_TRUE(screen->profileOpen());
    EXPECT_FALSE(screen->clearOpen());
    key(header->profilePill(), Qt::Key_Return);  // a second press leaves it open
    EXPECT_TRUE(screen->profileOpen());
    settleUi();
    // Closes the popover so that the finish part starts with nothing floating.
    key(profileCancel(), Qt::Key_Return);
    settleUi();

    // Finish: the confirmation; Cancel, then again and confirm.
    header->finishPill()->setFocus(Qt::TabFocusReason);
    key(header->finishPill(), Qt::Key_Space);
    EXPECT_TRUE(screen->finishOpen());
    settleUi();
    ASSERT_NE(header->finishPopover()->content(), nullptr);
    EXPECT_EQ(header->finishPopover()->content()->objectName(), q("finish-conversation-confirm"));
    EXPECT_EQ(focused()->objectName(), q("finish-conversation-cancel"));
    key(focused(), Qt::Key_Return);
    EXPECT_FALSE(screen->finishOpen());
    EXPECT_EQ(finishes, 0);
    settleUi();
    // The focus lands on Cancel, so a repeated Space cannot end the conversation by accident. It
    // takes one Tab to reach the confirming action, and only then does the count go from 0 to 1.
    key(header->finishPill(), Qt::Key_Space);
    settleUi();
    key(focused(), Qt::Key_Tab);
    EXPECT_EQ(focused()->objectName(), q("finish-conversation-confirm-action"));
    key(focused(), Qt::Key_Space);
    EXPECT_EQ(finishes, 1);
}

// The popovers close as desktop users expect. The confirmations never close or confirm on their
// own: Escape and a press outside are the learner's Cancel, which keeps the conversation. Opening
// one popover closes any other, also the mode menu and a confirmation.
TEST_F(ConversationHeaderFlowTest, EscapeAndAPressOutsideCancelAndOnePopoverFloatsAtATime) {
    seedExchanges(2);
    open();
    auto* header = window->header;
    // Sent to whatever holds the focus at that moment, as a real key press would be. The popover
    // must have settled first, or the key would still go to the pill.
    const auto escape = [this] { key(focused(), Qt::Key_Escape); };
    // Aims at the middle of the window, (590, 400) at 1180 by 800, which lies in the stretch
    // between header and focus row. The event goes to the child under that point, or to the window
    // if there is none, with the position mapped into the receiver's own coordinates. No release
    // follows, so the press alone has to cancel.
    const auto pressOutside = [this] {
        const QPoint point(window->width() / 2, window->height() / 2);
        QWidget* under = window->childAt(point);
        QWidget* receiver = under != nullptr ? under : window;
        const QPointF local = receiver->mapFrom(window, QPointF(point));
        QMouseEvent press(QEvent::MouseButtonPress, local, window->mapToGlobal(QPointF(point)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(receiver, &press);
    };

    // Escape on the clear confirmation: cancelled, the focus back on its pill, nothing cleared.
    header->clearPill()->setFocus(Qt::TabFocusReason);
    key(header->clearPill(), Qt::Key_Return);
    settleUi();
    ASSERT_NE(header->clearPopover()->content(), nullptr);
    EXPECT_EQ(focused()->objectName(), q("new-conversation-cancel"));
    escape();
    EXPECT_FALSE(screen->clearOpen());
    settleUi();
    EXPECT_EQ(header->clearPopover()->content(), nullptr);
    EXPECT_EQ(focused(), header->clearPill());
    // Both seeded exchanges are still there, so Escape took the Cancel path and not the confirming
    // one.
    EXPECT_EQ(screen->history().size(), 2U);

    // A press outside cancels it too.
    key(header->clearPill(), Qt::Key_Return);
    settleUi();
    pressOutside();
    EXPECT_FALSE(screen->clearOpen());
    settleUi();
    EXPECT_EQ(screen->history().size(), 2U);

    // The finish confirmation: Escape is its Cancel, the conversation does not end.
    header->finishPill()->setFocus(Qt::TabFocusReason);
    key(header->finishPill(), Qt::Key_Space);
    settleUi();
    // An assertion that stops the test, because the later check for a closed confirmation would
    // also pass if it had never opened.
    ASSERT_TRUE(screen->finishOpen());
    escape();
    EXPECT_FALSE(screen->finishOpen());
    EXPECT_EQ(finishes, 0);
    settleUi();

    // The dialect menu and the profile popover close by Escape, the focus back on their pills.
    auto* dialect = header->dialectMenu();
    dialect->pill()->setFocus(Qt::TabFocusReason);
    key(dialect->pill(), Qt::Key_Space);
    settleUi();
    ASSERT_TRUE(screen->dialectOpen());
    escape();
    EXPECT_FALSE(screen->dialectOpen());
    settleUi();
    EXPECT_EQ(focused(), dialect->pill());
    header->profilePill()->setFocus(Qt::TabFocusReason);
    key(header->profilePill(), Qt::Key_Space);
    settleUi();
    ASSERT_TRUE(screen->profileOpen());
    escape();
    EXPECT_FALSE(screen->profileOpen());
    settleUi();
    EXPECT_EQ(focused(), header->profilePill());

    // The mode menu opening closes the clear confirmation, and the other way round.
    key(header->clearPill(), Qt::Key_Return);
    settleUi();
    window->focus->modePill()->setFocus(Qt::TabFocusReason);
    key(window->focus->modePill(), Qt::Key_Space);
    settleUi();
    EXPECT_TRUE(screen->modeMenuOpen());
    EXPECT_FALSE(screen->clearOpen());
    EXPECT_EQ(header->clearPopover()->content(), nullptr);
    key(header->clearPill(), Qt::Key_Return);
    settleUi();
    EXPECT_TRUE(screen->clearOpen());
    EXPECT_FALSE(screen->modeMenuOpen());
    EXPECT_EQ(screen->history().size(), 2U);
}

TEST_F(ConversationHeaderFlowTest, ClearingFromTheConfirmationEmptiesTheConversationAndClosesTheModeMenu) {
    seedExchanges(2);
    open();
    // The mode menu is left open on purpose, so that the clear path starts with another popover
    // showing.
    window->focus->modePill()->setFocus(Qt::TabFocusReason);
    key(window->focus->modePill(), Qt::Key_Space);
    EXPECT_TRUE(screen->modeMenuOpen());
    key(window->header->clearPill(), Qt::Key_Space);
    settleUi();
    // The confirming button exists once the popover has been built, hence the lookup after
    // settling. The key is sent straight to it, without tabbing over from Cancel.
    auto* confirm = find<R11Cta>(window->header->clearPopover()->content(), q("new-conversation-confirm-action"));
    ASSERT_NE(confirm, nullptr);
    key(confirm, Qt::Key_Space);
    settleUi();
    EXPECT_FALSE(screen->clearOpen());
    EXPECT_FALSE(screen->modeMenuOpen());
    EXPECT_TRUE(screen->history().empty());
    EXPECT_EQ(window->header->clearPopover()->content(), nullptr);
}

TEST_F(ConversationHeaderFlowTest, TheProfilePopoverStartsTheEditsAndTheHeaderShowsItsEditLook) {
    seedExchanges(1);
    open();
    key(window->header->profilePill(), Qt::Key_Space);
    settleUi();
    auto* profile = dynamic_cast<LearnerProfileActionsPopover*>(window->header->profilePopover()->content());
    ASSERT_NE(profile, nullptr);
    key(profile->editLevelAction(), Qt::Key_Space);
    settleUi();
    // The choice does two things in the hub: it starts the level edit and closes the popover it
    // came from. The header takes on its edit look from the rebuild that follows.
    EXPECT_EQ(screen->profileEdit(), ProfileEdit::level);
    EXPECT_FALSE(screen->profileOpen());
    // Only the wordmark band and the identity stay.
    EXPECT_FALSE(window->header->controlRow()->isVisible());
    EXPECT_FALSE(window->header->trailingRow()->isVisible());
    EXPECT_TRUE(window->header->wordmark()->isVisible());
    EXPECT_TRUE(window->header->identity()->isVisible());
}

TEST_F(ConversationHeaderFlowTest, WhileAReplyIsAwaitedThePillsKeepTheirLooksButDoNothing) {
    seedExchanges(1);
    open();
    publish(ConversationState::withStatus(ConversationStatus::waiting, q("Hello")));
    settleUi();
    auto* header = window->header;
    // Dialect and voice: normal look, no pointer events; the screen refuses them anyway.
    EXPECT_TRUE(header->dialectMenu()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(header->voicePill()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(header->voicePill()->look().opacity, 1);
    // The mouse attribute does not stop key events, so this press does reach the pill. The count
    // staying at 0 shows that the change is refused further in, not just shielded from the
    // pointer.
    key(header->voicePill(), Qt::Key_Space);
    EXPECT_EQ(voiceChanges, 0);
    // Profile: no action, full opacity. Clear and main finish: no action, dimmed.
    EXPECT_FALSE(header->profilePill()->hasAction());
    EXPECT_EQ(header->profilePill()->look().opacity, 1);
    EXPECT_FALSE(header->clearPill()->hasAction());
    EXPECT_EQ(header->clearPill()->look().opacity, PillButton::dimmedOpacity);
    EXPECT_FALSE(header->finishPill()->hasAction());
    EXPECT_EQ(header->finishPill()->look().opacity, PillButton::dimmedOpacity);
    // The finish node changes its semantics along with its action: text while there is nothing to
    // press, a button again once the wait is over.
    EXPECT_EQ(visualElementOf(*header->finishNode())->kind, q("text"));
    EXPECT_EQ(header->finishNode()->accessibleNodeRole(), QAccessible::StaticText);
    // The focus row: drawn at 0.55, reporting itself disabled.
    EXPECT_FALSE(window->focus->modePill()->isEnabled());
    EXPECT_EQ(window->focus->modePill()->look().opacity, 0.55);
    EXPECT_FALSE(window->focus->changeTopicLink()->isEnabled());

    // A default state ends the wait. The same Space on the voice pill now counts 1, which proves
    // that the earlier 0 came from the wait and not from a key the pill ignores.
    publish(ConversationState());
    settleUi();
    EXPECT_FALSE(header->voicePill()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(header->clearPill()->hasAction());
    EXPECT_EQ(visualElementOf(*header->finishNode())->kind, q("button"));
    key(header->voicePill(), Qt::Key_Space);
    EXPECT_EQ(voiceChanges, 1);
}

TEST_F(ConversationHeaderFlowTest, InATrainingTheFinishPillEndsThePracticeEvenWhileBusy) {
    seedExchanges(1);
    // Taken before open(), which needs the id to build the training variant.
    const QString source = firstTurnId();
    open(source);
    auto* header = window->header;
    // isVisibleTo asks whether the pill would show if the window did, so the answer depends on the
    // pill being hidden and not on the state of the window.
    EXPECT_FALSE(header->clearPill()->isVisibleTo(window));
    EXPECT_EQ(header->finishPill()->label(), q("End practice"));
    EXPECT_EQ(header->finishPill()->objectName(), q("finish-training-button"));
    EXPECT_EQ(visualElementOf(*header->finishNode())->semanticPublicId, q("finish-training"));
    EXPECT_NE(find<QWidget>(header->identity(), q("training-mode-badge")), nullptr);
    publish(ConversationState::withStatus(ConversationStatus::waiting, q("Hello")));
    settleUi();
    EXPECT_TRUE(header->finishPill()->hasAction());
    // In a training one press ends the practice directly: the count reaches 1 and no confirmation
    // opens. The main conversation needs the confirming action for the same count.
    key(header->finishPill(), Qt::Key_Space);
    EXPECT_EQ(finishes, 1);
    EXPECT_FALSE(screen->finishOpen());
}

TEST_F(ConversationHeaderFlowTest, TheDialectMenuOpensByKeyboardAndAPickGoesToTheDialectChange) {
    seedExchanges(1);
    open();
    auto* pill = window->header->dialectMenu()->pill();
    pill->setFocus(Qt::TabFocusReason);
    key(pill, Qt::Key_Return);
    EXPECT_TRUE(screen->dialectOpen());
    settleUi();
    auto* uk = dynamic_cast<LanguageVariantOption*>(focused());
    ASSERT_NE(uk, nullptr);  // the first row, US, has the focus
    key(focused(), Qt::Key_Tab);
    uk = dynamic_cast<LanguageVariantOption*>(focused());
    ASSERT_NE(uk, nullptr);
    EXPECT_EQ(uk->dialect(), EnglishDialect::uk);
    // Not ready does not mean not selectable: the pick below still closes the menu and is passed
    // on as exactly one dialect change.
    EXPECT_FALSE(uk->isReady());
    key(uk, Qt::Key_Space);
    settleUi();
    EXPECT_FALSE(screen->dialectOpen());
    ASSERT_EQ(dialects.size(), 1U);
    EXPECT_EQ(dialects[0], EnglishDialect::uk);
}

TEST_F(ConversationHeaderFlowTest, ModesAndTopicAreSentAsLearnerMessagesAndEscapeClosesTheMenu) {
    seedExchanges(1);
    open();
    auto* focus = window->focus;
    EXPECT_EQ(focus->modePill()->valueText()->text(), q("not known yet"));
    EXPECT_EQ(focus->topic()->text()->text(), AppLocalizations::of()->conversationModeUnknownTopicHint());

    // A text field elsewhere sees Escape while the menu is closed.
    int fieldEscapes = 0;
    // Counts the Escapes that really arrive at an ordinary widget. The count therefore tells
    // whether the row's handler took the key or let it through.
    class Field final : public QWidget {
    public:
        explicit Field(int* escapes) : escapes_(escapes) { setFocusPolicy(Qt::StrongFocus); }
    protected:
        void keyPressEvent(QKeyEvent* event) override {
            if (event->key() == Qt::Key_Escape) {
                ++*escapes_;
            }
        }
    private:
        int* escapes_;
    };
    auto* field = new Field(&fieldEscapes);
    window->layout()->addWidget(field);
    key(field, Qt::Key_Escape);
    EXPECT_EQ(fieldEscapes, 1);
    EXPECT_FALSE(focus->escapeRegistered());

    focus->modePill()->setFocus(Qt::TabFocusReason);
    key(focus->modePill(), Qt::Key_Space);
    EXPECT_TRUE(screen->modeMenuOpen());
    settleUi();
    EXPECT_TRUE(focus->escapeRegistered());
    auto* menu = dynamic_cast<ConversationModeMenu*>(focus->menuPopover()->content());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->width(), 340);
    // With the mode still unknown all five rows are offered and none is marked as current.
    ASSERT_EQ(menu->rows().size(), 5U);
    for (auto* row : menu->rows()) {
        EXPECT_FALSE(row->isSelected());
    }
    EXPECT_EQ(menu->rows()[2]->objectName(), q("conversation-mode-option-sort"));
    // The menu opens above the pill, its left edge on the pill's.
    const QPoint pillTop = focus->modePill()->mapTo(window, QPoint(0, 0));
    const QPoint menuTopLeft = menu->mapTo(window, QPoint(0, 0));
    EXPECT_EQ(menuTopLeft.x(), pillTop.x());
    EXPECT_EQ(menuTopLeft.y() + menu->height(), pillTop.y() - 6);
    EXPECT_EQ(focused(), menu->rows()[0]);

    // Escape anywhere closes it and goes no further.
    key(field, Qt::Key_Escape);
    EXPECT_EQ(fieldEscapes, 1);
    EXPECT_FALSE(screen->modeMenuOpen());
    EXPECT_FALSE(focus->escapeRegistered());
    settleUi();
    EXPECT_EQ(focus->menuPopover()->content(), nullptr);

    // Picking "Learn" sends its English message as a typed learner message.
    TutorReplyFields learning{.reply = q("Let us learn.")};
    learning.learnerGoal = LearnerGoal::learn;
    learning.topicNotes = TopicNotes(q("learning phrasal verbs"), std::nullopt, {}, {});
    languageModel->reply(TutorReply(std::move(learning)));
    key(focus->modePill(), Qt::Key_Space);
    settleUi();
    menu = dynamic_cast<ConversationModeMenu*>(focus->menuPopover()->content());
    ASSERT_NE(menu, nullptr);
    // This reference is used after the menu has closed, so the choice has to outlive its row. The
    // summary is later compared with it by address: it must point to the same object, not to an
    // equal copy.
    const ConversationModeChoice& learn = menu->rows()[1]->choice();
    key(menu->rows()[1], Qt::Key_Space);
    EXPECT_FALSE(screen->modeMenuOpen());
    settleUi();
    // back() on an empty list is undefined, so the test stops here if nothing was sent.
    ASSERT_FALSE(languageModel->requests.empty());
    EXPECT_EQ(languageModel->requests.back().userMessage, learn.message());
    EXPECT_EQ(focus->data().summary.mode(), &learn);
    EXPECT_EQ(focus->modePill()->valueText()->text(), q("learn"));

    // Picking the current mode only closes the menu.
    const auto requests = languageModel->requests.size();
    key(focus->modePill(), Qt::Key_Space);
    settleUi();
    menu = dynamic_cast<ConversationModeMenu*>(focus->menuPopover()->content());
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->rows()[1]->isSelected());
    key(menu->rows()[1], Qt::Key_Return);
    settleUi();
    EXPECT_FALSE(screen->modeMenuOpen());
    EXPECT_EQ(languageModel->requests.size(), requests);

    // "Change topic" sends the shared topic-change message.
    languageModel->reply(plainReply(q("Sure, what else?")));
    key(focus->changeTopicLink(), Qt::Key_Space);
    settleUi();
    ASSERT_EQ(languageModel->requests.size(), requests + 1);
    EXPECT_EQ(languageModel->requests.back().userMessage, conversationTopicChangeMessage());
}

TEST_F(ConversationHeaderFlowTest, TheMenuHidesWhenFocusActionsStopAndItsEscapeHandlerGoesWithIt) {
    seedExchanges(1);
    open();
    key(window->focus->modePill(), Qt::Key_Space);
    settleUi();
    EXPECT_TRUE(window->focus->escapeRegistered());
    // A waiting reply makes the focus actions unavailable. The row then hides its menu and drops
    // the Escape handler without any key or click.
    publish(ConversationState::withStatus(ConversationStatus::waiting, q("Hello")));
    settleUi();
    EXPECT_FALSE(window->focus->menuShown());
    EXPECT_FALSE(window->focus->escapeRegistered());
    EXPECT_EQ(window->focus->menuPopover()->content(), nullptr);
    // The row going away while the menu shows takes its handler with it.
    publish(ConversationState());
    settleUi();
    // The wait may have left the hub's flag either way, and toggling an open menu would close it.
    // The toggle therefore runs only when the menu is closed.
    if (!screen->modeMenuOpen()) {
        screen->toggleModeMenu();
    }
    EXPECT_TRUE(window->focus->escapeRegistered());
    // Deleting a child widget takes it out of its parent, so the window will not delete it again.
    // The pointer is cleared at once because the harness listener would otherwise use it at the
    // next notification.
    delete window->focus;
    window->focus = nullptr;
    QWidget target;
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&target, &escape);  // no handler left to call
    // The flag is still set because Escape reached nobody who would close the menu. A handler left
    // behind would have cleared it, or called into the deleted row.
    EXPECT_TRUE(screen->modeMenuOpen());
}

}  // namespace
}  // namespace quorbel

namespace quorbel {
namespace {

using namespace test;

TEST_F(ConversationHeaderFlowTest, TheVoicePillNamesTheSavedVoiceOrFallsBackToVoice) {
    // The test's own catalogue, since no window is opened here. Its male voice is basic and has no
    // suffix in its name, which covers the case where there is nothing to strip.
    const std::vector<SystemVoice> voices{
        SystemVoice(q("us-f"), q("Ava (Premium)"), q("en-US"), TutorVoiceGender::female, VoiceQuality::premium),
        SystemVoice(q("us-m"), q("Evan"), q("en-US"), TutorVoiceGender::male, VoiceQuality::basic)};
    const UserProfile ana(q("Ana"), EnglishLevel::intermediate);
    // The dialect and the gender choose the id, and the id is looked up in the catalogue. For US
    // and female, "us-f" finds "Ava (Premium)", shown as "Ava" and spoken as "Ava, speech quality:
    // Premium". When any step finds nothing, both texts are "Voice" and there is no quality.
    const struct {
        const char* name;
        std::optional<UserConfiguration> configuration;
        TutorVoiceGender gender;
        QString shown;
        std::optional<VoiceQuality> quality;
        QString label;
    } rows[] = {
        {"found, suffix dropped", UserConfiguration(EnglishDialect::us, q("us-f"), q("us-m"), std::nullopt, std::nullopt, ana),
         TutorVoiceGender::female, q("Ava"), VoiceQuality::premium, q("Ava, speech quality: Premium")},
        {"found basic", UserConfiguration(EnglishDialect::us, q("us-f"), q("us-m"), std::nullopt, std::nullopt, ana),
         TutorVoiceGender::male, q("Evan"), VoiceQuality::basic, q("Evan, speech quality: Basic")},
        {"id not in the catalogue", UserConfiguration(EnglishDialect::us, q("gone"), q("us-m"), std::nullopt, std::nullopt, ana),
         TutorVoiceGender::female, q("Voice"), std::nullopt, q("Voice")},
        {"no id for the dialect", UserConfiguration(EnglishDialect::uk, q("us-f"), q("us-m"), std::nullopt, std::nullopt, ana),
         TutorVoiceGender::female, q("Voice"), std::nullopt, q("Voice")},
        {"no configuration", std::nullopt, TutorVoiceGender::female, q("Voice"), std::nullopt, q("Voice")},
    };
    for (const auto& row : rows) {
        // Adds the row's name to each failure, which would otherwise show only the line shared by
        // all rows.
        SCOPED_TRACE(row.name);
        const auto texts = conversationVoicePillTexts(row.configuration, row.gender, voices);
        EXPECT_EQ(texts.name, row.shown);
        EXPECT_EQ(texts.quality, row.quality);
        EXPECT_EQ(texts.label, row.label);
    }
    EXPECT_EQ(learnerProfileSummary(ana), q("Ana · Intermediate"));
    // The pill's label shows the badge only with a quality.
    ConversationVoicePillLabel withQuality(q("Ava"), VoiceQuality::premium);
    ASSERT_NE(withQuality.qualityBadge(), nullptr);
    EXPECT_EQ(withQuality.qualityBadge()->objectName(), q("voice-change-entry-quality"));
    ConversationVoicePillLabel without(q("Voice"), std::nullopt);
    EXPECT_EQ(without.qualityBadge(), nullptr);
}

TEST_F(ConversationHeaderFlowTest, ATopicOverTwoHundredSixtyUnitsExpandsAndANewTopicFoldsItAgain) {
    ConversationFocusRowData data;
    data.actionsAvailable = true;
    // Exactly 260 is still shown without an expander; 261 is the first length that gets one.
    // QString counts UTF-16 units, so a character outside the basic plane, such as most emoji,
    // counts as two.
    data.summary = ConversationFocusSummary(ConversationModeChoice::all()[0], QString(260, QLatin1Char('a')));
    ConversationFocusRow row(data);
    row.resize(700, row.heightForWidth(700));
    EXPECT_FALSE(row.topic()->isExpandable());
    EXPECT_FALSE(row.topic()->isEnabled());
    EXPECT_EQ(row.topic()->accessibleNodeRole(), QAccessible::StaticText);

    data.summary = ConversationFocusSummary(ConversationModeChoice::all()[0], QString(261, QLatin1Char('b')));
    row.setData(data);
    ASSERT_TRUE(row.topic()->isExpandable());
    EXPECT_EQ(row.topic()->objectName(), q("conversation-topic-expand"));
    EXPECT_TRUE(row.topic()->label().endsWith(q(". Show the whole topic")));
    // Kept to measure against twice: expanding must make the row taller, and folding must bring
    // back exactly this height.
    const int folded = row.heightForWidth(700);
    key(row.topic(), Qt::Key_Space);
    EXPECT_TRUE(row.topicExpanded());
    EXPECT_TRUE(row.topic()->label().endsWith(q(". Collapse topic")));
    EXPECT_GT(row.heightForWidth(700), folded);
    // The same topic again keeps it open; another topic folds it.
    row.setData(data);
    EXPECT_TRUE(row.topicExpanded());
    // The length stays at 261 and only the letter changes, so it is the new text that folds the
    // topic, not a new length.
    data.summary = ConversationFocusSummary(ConversationModeChoice::all()[0], QString(261, QLatin1Char('c')));
    row.setData(data);
    EXPECT_FALSE(row.topicExpanded());
    EXPECT_EQ(row.heightForWidth(700), folded);
}

}  // namespace
}  // namespace quorbel

namespace quorbel {
namespace {

using namespace test;

TEST_F(ConversationHeaderFlowTest, TabReachesEveryHeaderAndFocusRowAction) {
    seedExchanges(1);
    open();
    auto* header = window->header;
    auto* focus = window->focus;
    const std::vector<QWidget*> order{header->dialectMenu()->pill(), header->voicePill(), header->profilePill(),
                                      header->clearPill(),           header->finishPill(), focus->modePill(),
                                      focus->changeTopicLink()};
    order.front()->setFocus(Qt::TabFocusReason);
    // Starts from the widget that really has the focus, not from the expected one, so a failed
    // setFocus shows up in the comparison too.
    std::vector<QWidget*> reached{focused()};
    for (std::size_t i = 1; i < order.size(); ++i) {
        key(focused(), Qt::Key_Tab);
        reached.push_back(focused());
    }
    // Compares the whole sequence, so a skipped action, an extra stop or a swapped pair fails
    // here, not just a missing widget.
    EXPECT_EQ(reached, order);
    // Shift+Tab goes back the same way.
    key(focused(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), focus->modePill());
    // A screen reader hears the mode pill as a collapsed button that expands with the menu.
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(focus->modePill());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->role(), QAccessible::Button);
    EXPECT_TRUE(node->state().collapsed);
    key(focus->modePill(), Qt::Key_Space);
    EXPECT_TRUE(node->state().expanded);
    EXPECT_EQ(node->text(QAccessible::Name), q("Change conversation mode. Current: not known yet"));
}

}  // namespace
}  // namespace quorbel
