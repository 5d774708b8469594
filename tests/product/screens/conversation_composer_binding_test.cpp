// The composer driven by the conversation screen's state hub: the learner's keys reach the hub's
// draft, Enter sends through it, and the busy conversation disables the composer.

#include "product/screens/conversation/conversation_composer.h"
#include "product/widgets/shared/buttons/r12_send_button.h"
#include "tests/product/screens/conversation_screen_state_test_support.h"

#include <QApplication>
#include <QKeyEvent>

namespace quorbel {
namespace {

using namespace test;

class ConversationComposerBindingTest : public ConversationScreenStateFixture {
protected:
    // The listener calls rebuildComposer(), which uses the composer, so it is removed before the
    // composer is deleted. A test that added no listener skips that step.
    ~ConversationComposerBindingTest() override {
        if (listener && screen) {
            screen->removeListener(*listener);
        }
        delete composer;
    }

    // The first call builds and shows the widget; later calls hand fresh inputs to the same
    // widget.
    void rebuildComposer() {
        auto in = conversationComposerInputs(screen, std::nullopt);
        if (!composer) {
            composer = new ConversationComposer(std::move(in));
            composer->resize(900, composer->heightForWidth(900));
            composer->show();
        } else {
            composer->setInputs(std::move(in));
        }
        QApplication::processEvents();
    }

    // The events go straight to the field, so it needs no focus. The key code is unknown and the
    // event's text carries the character.
    void type(const QString& text) {
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(composer->field(), &press);
        }
    }

    ConversationComposer* composer = nullptr;
    std::optional<ChangeNotifier::ListenerId> listener;
    int busyRebuilds = 0;
    int busyAndEnabled = 0;
};

TEST_F(ConversationComposerBindingTest, TypedTextIsSentThroughTheHubAndTheComposerFollowsTheSend) {
    // The reply is queued before anything is sent, because the run() after Enter carries the whole
    // turn through.
    languageModel->reply(test::plainReply(q("Glad to hear it!")));
    show();
    run();
    listener = screen->addListener([this] {
        rebuildComposer();
        if (screen->isBusy()) {
            ++busyRebuilds;
            // Adds one for a busy rebuild in which the field, the microphone or the send button is
            // still live, so a single slip leaves the total above zero.
            busyAndEnabled += composer->field()->isEnabled() || composer->microphone()->hasAction() ||
                              composer->sendButton()->isEnabled();
        }
    });
    rebuildComposer();
    type(q("I am fine"));
    EXPECT_EQ(screen->controller()->text(), q("I am fine"));
    EXPECT_TRUE(composer->sendButton()->isEnabled());

    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, q("\r"));
    QApplication::sendEvent(composer->field(), &enter);
    run();
    // While the turn was on its way the composer was disabled.
    EXPECT_GT(busyRebuilds, 0);
    // A zero here means something only because the check before it shows that busy rebuilds took
    // place.
    EXPECT_EQ(busyAndEnabled, 0);
    EXPECT_EQ(languageModel->requests.back().userMessage, q("I am fine"));
    // The reply came: a fresh, empty draft that the composer shows.
    EXPECT_EQ(composer->inputs().controller, screen->controller());
    EXPECT_EQ(composer->field()->fieldText(), QString());
    EXPECT_TRUE(composer->inputs().enabled);
}

TEST_F(ConversationComposerBindingTest, TheHubsFocusRequestsReachTheField) {
    show();
    run();
    rebuildComposer();
    // A widget has keyboard focus only while its window is active, so the window is activated
    // before the hub asks for focus.
    composer->activateWindow();
    screen->fieldFocus().requestFocus();
    EXPECT_TRUE(composer->field()->hasFocus());
    screen->fieldFocus().unfocus();
    EXPECT_FALSE(composer->field()->hasFocus());
}

}  // namespace
}  // namespace quorbel
