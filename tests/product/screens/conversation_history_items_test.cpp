// The conversation screen's history rows as the learner meets them: a profile edit shows only the
// tutor's question, a failed reply its recovery, and a turn's translation state reaches its row.
#include "product/screens/conversation/conversation_screen.h"

#include "product/screens/conversation/conversation_history_list.h"
#include "product/screens/conversation/tutor_turn.h"
#include "product/services/diagnostics/tutor_reply_failure_diagnostics.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/text/text.h"
#include "tests/product/screens/conversation_screen_state_test_support.h"

#include <QApplication>

namespace quorbel {
namespace {

using namespace test;

// Runs the real screen over the fixture's scripted services and finds rows by object name. The
// view belongs to the fixture, so a test opens it once and does not delete it.
class ConversationHistoryItemsTest : public ConversationScreenStateFixture {
protected:
    // The screen goes first; frames and tasks it left behind then run while the fixture they use
    // still exists. Deleting a null view is harmless when a test never opened one.
    ~ConversationHistoryItemsTest() override {
        delete view;
        frames->pumpAll();
        scheduler.runUntilIdle();
    }

    // Passes no scroll position from the fixture, then shows the screen at a fixed size and drives
    // it until its first rows are built.
    ConversationScreen* open() {
        auto setup = setupFor();
        setup.historyScroll = nullptr;
        view = new ConversationScreen(std::move(setup));
        view->resize(900, 700);
        view->show();
        drive();
        return view;
    }

    // Fake frames, Qt events and virtual time can each queue work for the others, so they take
    // turns. Twenty rounds of 200 ms give 4 seconds of virtual time without real waiting.
    void drive() {
        for (int i = 0; i < 20; ++i) {
            run();
            QApplication::processEvents();
            scheduler.advance(200);
        }
    }

    // Searches the history alone, not the header or composer. Null means that no such widget is
    // built now, so rows far from the view would be missing too.
    QWidget* element(const QString& id) const {
        for (QWidget* child : view->history()->findChildren<QWidget*>()) {
            if (child->objectName() == id) {
                return child;
            }
        }
        return nullptr;
    }

    ConversationScreen* view = nullptr;
};

TEST_F(ConversationHistoryItemsTest, ProfileEditShowsOnlyTheQuestion) {
    seedExchanges(2);
    open();
    ASSERT_GE(view->historyKeys().size(), 2);
    // The returned result is dropped because drive() carries the edit through; the keys are read
    // only afterwards.
    view->state()->startProfileEdit(ProfileEdit::name).ignore();
    drive();
    ASSERT_EQ(view->historyKeys().size(), 1);
    EXPECT_TRUE(view->historyKeys().front().startsWith(q("profile-question|name")));
    EXPECT_NE(element(q("profile-question-name")), nullptr);
    EXPECT_EQ(element(q("chat-bubble-user")), nullptr);
}

TEST_F(ConversationHistoryItemsTest, FailedReplyShowsTheLearnersTextAndItsRecovery) {
    seedExchanges(1);
    open();
    // The failures are scripted before sending, so up to three model calls for this one message
    // fail, and a repeated call does not succeed by accident.
    for (int i = 0; i < 3; ++i) {
        languageModel->fail(std::make_exception_ptr(StateError(q("broken"))));
    }
    view->state()->controller()->setText(q("Is the museum open?"));
    view->state()->send().ignore();
    drive();
    ASSERT_EQ(view->state()->conversationState().status(), ConversationStatus::failed);
    ASSERT_NE(element(q("chat-reply-error")), nullptr);
    // The cast gives null both for a missing element and for one of another type, so the next
    // assertion covers both.
    auto* message = dynamic_cast<Text*>(element(q("chat-reply-error-text")));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), q("Can't connect to the tutor. Try again."));  // classed as transport
    // Ties the retry button to canRetry() in both directions: it is shown when a retry is possible
    // and absent otherwise.
    EXPECT_EQ(element(q("chat-reply-retry")) != nullptr, view->state()->conversationState().canRetry());
    auto* edit = dynamic_cast<R11Cta*>(element(q("chat-reply-edit-message")));
    ASSERT_NE(edit, nullptr);
    // Editing puts the failed message back into the text field and removes the error row, so the
    // learner does not type it again.
    edit->click();
    drive();
    EXPECT_EQ(view->state()->controller()->text(), q("Is the museum open?"));
    EXPECT_EQ(element(q("chat-reply-error")), nullptr);
}

// Counts the turns by type, so a row drawn by another widget would lower the total. All three must
// be built at this window size for the count to hold.
TEST_F(ConversationHistoryItemsTest, EveryTurnRowIsATutorTurnWithItsIds) {
    seedExchanges(3);
    open();
    const auto history = view->state()->history();
    int turns = 0;
    for (QWidget* child : view->history()->findChildren<QWidget*>()) {
        turns += dynamic_cast<TutorTurn*>(child) ? 1 : 0;
    }
    EXPECT_EQ(turns, 3);
    // The names are composed from the newest turn's id, which ties the row and its replay control
    // to that turn and not just to any reply.
    EXPECT_NE(element(q("tutor-turn-") + history.back().id() + q("-reply")), nullptr);
    EXPECT_NE(element(q("chat-bubble-reply-") + history.back().id() + q("-replay")), nullptr);
    EXPECT_NE(view->history()->findChild<QWidget*>(q("conversation-history-scrollbar")), nullptr);
}

}  // namespace
}  // namespace quorbel
