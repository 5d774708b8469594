#include "product/screens/conversation/conversation_screen.h"

#include "product/screens/conversation/conversation_history_list.h"
#include "tests/product/screens/conversation_screen_state_test_support.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScrollBar>

namespace quorbel {
namespace {

using namespace test;

class ConversationScreenViewTest : public ConversationScreenStateFixture {
protected:
    ~ConversationScreenViewTest() override {
        delete view;
        frames->pumpAll();
        scheduler.runUntilIdle();
    }

    ConversationScreen* open(int width = 900, int height = 700) {
        auto setup = setupFor();
        setup.historyScroll = nullptr;
        view = new ConversationScreen(std::move(setup));
        view->resize(width, height);
        view->show();
        QApplication::processEvents();
        return view;
    }

    // Commits `count` exchanges straight into the store in one change.
    void seedMany(int count) {
        std::vector<ConversationTurn> turns;
        for (int i = 0; i < count; ++i) {
            turns.push_back(exchangeTurn(i + 1, q("Earlier message number %1 about my day.").arg(i + 1),
                                         TutorReplyFields{.reply = q("Earlier reply %1: tell me more.").arg(i + 1)}));
        }
        ApplicationStateChanges changes;
        changes.conversations = ConversationMap({{personaTutor().id(), ConversationTurns(turns)}});
        settle(scheduler, ApplicationStateStore::saveApplicationState(path, store->data()->copyWith(changes)));
        store = loadedStore();
        services.store = store;
    }

    void drive() {
        // Frames, layout and the reveal's animations until everything settled.
        for (int i = 0; i < 20; ++i) {
            run();
            QApplication::processEvents();
            scheduler.advance(200);
        }
    }

    ConversationScreen* view = nullptr;
};

TEST_F(ConversationScreenViewTest, ALearnerHoldsATypedConversation) {
    seedExchanges(1);
    open();
    drive();
    languageModel->reply(plainReply(q("Trains leave every hour.")));
    view->field()->setFocus();
    for (QChar c : q("When is the train?")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(view->field(), &press);
    }
    EXPECT_EQ(view->state()->controller()->text(), q("When is the train?"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(view->field(), &enter);
    drive();
    const auto keys = view->historyKeys();
    ASSERT_FALSE(keys.isEmpty());
    EXPECT_TRUE(keys.back().startsWith(q("turn|")));
    EXPECT_EQ(view->state()->history().back().tutorReply().reply(), q("Trains leave every hour."));
    EXPECT_TRUE(view->field()->toPlainText().isEmpty());
}

TEST_F(ConversationScreenViewTest, InputMethodCompositionReachesTheDraft) {
    seedExchanges(1);
    open();
    drive();
    view->field()->setFocus();
    QInputMethodEvent preedit(q("にほ"), {});
    QApplication::sendEvent(view->field(), &preedit);
    EXPECT_TRUE(view->state()->controller()->text().isEmpty());  // still composing
    QInputMethodEvent commit;
    commit.setCommitString(q("日本語"));
    QApplication::sendEvent(view->field(), &commit);
    EXPECT_EQ(view->state()->controller()->text(), q("日本語"));
    EXPECT_EQ(view->state()->controller()->caret(), 3);
}

TEST_F(ConversationScreenViewTest, TenThousandTurnsOpenAtTheEndBuildingOnlyWhatIsVisible) {
    seedMany(10000);
    open(900, 700);
    drive();
    auto* list = view->history();
    EXPECT_EQ(list->itemCount(), 10001);  // the greeting, then the turns
    EXPECT_LT(list->builtCount(), 40);
    EXPECT_GT(list->builtCount(), 0);
    EXPECT_EQ(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
    EXPECT_NE(list->builtWidget(q("turn|") + view->state()->history().back().id()), nullptr);
    // Scrolling to the top builds the first turns and releases the last ones.
    list->verticalScrollBar()->setValue(0);
    EXPECT_LT(list->builtCount(), 40);
    EXPECT_NE(list->builtWidget(q("turn|") + view->state()->history().front().id()), nullptr);
}

}  // namespace
}  // namespace quorbel
