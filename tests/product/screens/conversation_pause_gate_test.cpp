// The advertisement pause and the dialect gate: their keyboard handling, what they show, and the
// road from the header's dialect menu to the gate and back through the navigator.

#include "product/reporting/product_error_reporter.h"
#include "product/screens/conversation/conversation_advertisement_screen.h"
#include "product/screens/conversation/conversation_destination.h"
#include "product/screens/conversation/conversation_header.h"
#include "product/screens/conversation/conversation_pause_destinations.h"
#include "product/screens/conversation/variant_gate_screen.h"
#include "product/screens/shell/application_screen_host.h"
#include "product/screens/shell/application_screen_host_navigator.h"
#include "product/services/voices/language_variant_service.h"
#include "product/services/voices/voice_catalog_service.h"
#include "product/widgets/dialect_menu/language_variant_header_menu.h"
#include "product/widgets/gate/variant_gate_panel.h"
#include "product/widgets/onboarding/top_header.h"
#include "product/widgets/shared/buttons/pill_button.h"
#include "product/widgets/shared/buttons/r11_back_button.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/visual_element.h"
#include "product/widgets/shared/work_area/product_work_area.h"
#include "tests/product/screens/conversation_screen_state_test_support.h"
#include "tests/product/services/voices/voice_test_support.h"

#include <QApplication>
#include <QKeyEvent>

namespace quorbel {
namespace {

using namespace test;

// Sends a press and then a release straight to the widget. sendEvent runs the handlers before it
// returns, so the callers can check the effect on the next line, and the events may live on the
// stack. The release is needed for buttons that act when Space comes up. A key press the widget
// does not accept is offered by Qt to its parent widgets, which the Escape check on the close
// button relies on.
void key(QWidget* widget, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false) {
    QKeyEvent down(QEvent::KeyPress, code, modifiers, QString(), autoRepeat);
    QApplication::sendEvent(widget, &down);
    QKeyEvent up(QEvent::KeyRelease, code, modifiers, QString(), autoRepeat);
    QApplication::sendEvent(widget, &up);
}

class ConversationPauseTest : public ConversationScreenStateFixture {};

// Each row builds its own screen, so a close counted in one row cannot leak into the next. The
// rows vary one condition at a time around the plain Escape that closes: the auto-repeat flag, a
// modifier, another key, and closing not allowed.
TEST_F(ConversationPauseTest, EscapeAloneOrCloseAdEndsThePauseOnlyWhileClosingIsAllowed) {
    const struct {
        bool closeEnabled;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool autoRepeat;
        // How often the close callback must have run after one press and one release. A 1
        // therefore also shows that the release does not close a second time.
        int closes;
    } rows[] = {
        {true, Qt::Key_Escape, Qt::NoModifier, false, 1},
        {true, Qt::Key_Escape, Qt::NoModifier, true, 1},  // a repeat counts
        {true, Qt::Key_Escape, Qt::ShiftModifier, false, 0},
        {true, Qt::Key_Escape, Qt::ControlModifier, false, 0},
        {true, Qt::Key_Return, Qt::NoModifier, false, 0},
        {false, Qt::Key_Escape, Qt::NoModifier, false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.closeEnabled << " " << row.key << " " << row.modifiers.toInt());
        // Declared before the screen because the callback holds a reference to it: locals are
        // destroyed in reverse order, so the counter outlives the screen.
        int closes = 0;
        ConversationAdvertisementScreen pause([&closes] { ++closes; }, row.closeEnabled);
        pause.resize(1440, 900);
        pause.show();
        // A widget has focus in Qt's sense only inside the active window, so the window is
        // activated and the pending events are delivered before hasFocus() is asked.
        QApplication::setActiveWindow(&pause);
        QApplication::processEvents();
        EXPECT_TRUE(pause.hasFocus());  // the pause takes the keyboard when shown
        key(&pause, row.key, row.modifiers, row.autoRepeat);
        EXPECT_EQ(closes, row.closes);
        // "AD" always; "Close ad" only while closing is allowed.
        EXPECT_EQ(pause.header()->label()->text(), q("AD"));
        EXPECT_EQ(pause.header()->label()->objectName(), q("conversation-ad-label"));
        // Without permission to close there is no button at all, so closeAction() is null. Code
        // that dereferences it, as the part after the table does, must use a screen built with
        // true.
        EXPECT_EQ(pause.header()->closeAction() != nullptr, row.closeEnabled);
        EXPECT_EQ(pause.header()->height(), 48);
        // The slot is there and empty, whatever the state.
        EXPECT_EQ(pause.slot()->objectName(), q("conversation-ad-slot"));
        EXPECT_EQ(visualElementOf(*pause.slot())->kind, q("advertisement_slot"));
        EXPECT_TRUE(pause.slot()->children().isEmpty());
        // The window is 900 high and the header takes 48, which leaves 852. The bound of 700
        // leaves room for spacing without pinning the exact height.
        EXPECT_GT(pause.slot()->height(), 700);
        EXPECT_TRUE(pause.workArea()->fillWidth());
    }
    int closes = 0;
    // A separate screen with closing allowed, since the button checked here does not exist in the
    // last row of the table.
    ConversationAdvertisementScreen pause([&closes] { ++closes; }, true);
    pause.resize(1440, 900);
    pause.show();
    QApplication::processEvents();
    EXPECT_EQ(pause.header()->closeAction()->label(), q("Close ad"));
    EXPECT_EQ(pause.header()->closeAction()->objectName(), q("conversation-ad-close"));
    EXPECT_GE(pause.header()->closeAction()->height(), 44);
    // From the button itself: Space presses it; Escape on it reaches the pause.
    key(pause.header()->closeAction(), Qt::Key_Space);
    EXPECT_EQ(closes, 1);
    // The second close comes from the same screen, so the callback is not limited to one call: the
    // count goes from 1 after Space to 2 after Escape.
    key(pause.header()->closeAction(), Qt::Key_Escape);
    EXPECT_EQ(closes, 2);
}

// The header's dialect menu asks for UK, which is not set up: the navigator shows the gate, whose
// back action and stay action keep the current dialect and whose set-up action opens the dialect
// configuration.
class VariantGateFlowTest : public ConversationScreenStateFixture {
protected:
    // The order matters. The configuration is in place before the service and the navigator are
    // built on the store, and the catalogue's refresh is started before the fake answers it and
    // settle waits for it. Picking the tutor comes last and leaves the navigator on the
    // conversation, which the tests take as their starting point.
    VariantGateFlowTest() {
        configure(UserConfiguration(EnglishDialect::us, q("us-female"), q("us-male"), std::nullopt, std::nullopt,
                                    UserProfile(q("Ana"), EnglishLevel::intermediate), SpeechInputSetup(true, true, false)));
        variants = std::make_shared<LanguageVariantService>(store, catalogue);
        navigator = ApplicationScreenHostNavigator::withLanguageVariantService(store, catalogue, variants);
        auto refreshed = catalogue->refresh();
        // The ids are the ones named in the configuration above, and both voices are en-US. With
        // no British voice configured or installed, the UK dialect counts as not ready.
        fake->answer({systemVoice("us-female", "Ava", "en-US", TutorVoiceGender::female, VoiceQuality::basic),
                      systemVoice("us-male", "Evan", "en-US", TutorVoiceGender::male, VoiceQuality::basic)});
        settle(scheduler, refreshed);
        navigator->beginTutorSelection();
        navigator->selectTutor(personaTutor());
    }
    // The widgets go first because their actions call into the navigator, which is disposed after
    // them. Deleting a null pointer does nothing, so a test need not build either widget.
    ~VariantGateFlowTest() override {
        delete header;
        delete gate;
        navigator->dispose();
    }

    // The context takes the navigator's destination at the time of the call, so the request for
    // the other dialect must have settled before this is called. The caller owns the returned
    // widget; the tests keep it in gate, which the destructor deletes.
    QWidget* buildGate() {
        ProductDestinationContext context{navigator->destination(), navigator, nullptr, catalogue, nullptr, std::nullopt};
        return buildVariantGateDestination(context);
    }

    std::shared_ptr<FakeSystemVoiceCatalog> fake = std::make_shared<FakeSystemVoiceCatalog>();
    // Made from fake, which therefore has to be declared above it: members are initialised in the
    // order of their declaration.
    std::shared_ptr<VoiceCatalogService> catalogue = VoiceCatalogService::create(fake);
    std::shared_ptr<LanguageVariantService> variants;
    std::shared_ptr<ApplicationScreenHostNavigator> navigator;
    ConversationHeader* header = nullptr;
    // Owned by the fixture as a raw pointer. A test that builds a second gate must delete the
    // first one itself, since the destructor sees just the last value.
    QWidget* gate = nullptr;
};

TEST_F(VariantGateFlowTest, TheDialectMenuLeadsToTheGateWhoseBackActionStaysWithTheCurrentDialect) {
    ASSERT_EQ(navigator->destination(), ApplicationDestination::conversation);
    auto setup = setupFor();
    std::weak_ptr<ApplicationScreenHostNavigator> weak = navigator;
    // The callback is handed to the screen, so it holds the navigator weakly and does not extend
    // its life. The locked pointer is used at once, which requires the navigator to be alive when
    // a dialect is picked; the fixture's own pointer ensures that here.
    setup.onDialectChange = [weak](EnglishDialect dialect) { return weak.lock()->requestVariantChange(dialect); };
    show(std::move(setup));
    run();
    const auto ready = [this](EnglishDialect d) { return variants->isReady(d); };
    header = new ConversationHeader(conversationHeaderInputs(screen, catalogue->voices().value_or(std::vector<SystemVoice>{}), ready));
    // The header works from a snapshot of inputs, so a change of the screen's state reaches it
    // only through setInputs. Without this listener the menu would not follow dialectOpen().
    screen->addListener([this, ready] {
        header->setInputs(conversationHeaderInputs(screen, catalogue->voices().value_or(std::vector<SystemVoice>{}), ready));
    });
    header->resize(1180, 200);
    header->show();
    QApplication::processEvents();
    const bool female = personaTutor().voiceGender() == TutorVoiceGender::female;
    // The pill names the configured voice of the tutor's gender, so the expected text depends on
    // the persona: Ava for a female voice, Evan otherwise.
    EXPECT_EQ(header->voicePill()->label(), female ? q("Ava, speech quality: Basic") : q("Evan, speech quality: Basic"));

    key(header->dialectMenu()->pill(), Qt::Key_Return);
    EXPECT_TRUE(screen->dialectOpen());
    QApplication::processEvents();
    LanguageVariantOption* ukRow = nullptr;
    // The search starts at the window and not at the header, so the option is found wherever in
    // that window the open menu places its rows.
    for (QWidget* w : header->window()->findChildren<QWidget*>()) {
        if (auto* option = dynamic_cast<LanguageVariantOption*>(w); option && option->dialect() == EnglishDialect::uk) {
            ukRow = option;
        }
    }
    ASSERT_NE(ukRow, nullptr);
    EXPECT_FALSE(ukRow->isReady());
    // Space on the row goes through the screen to onDialectChange and from there to the navigator.
    // run() lets that chain finish, after which the menu is closed and the destination has moved.
    key(ukRow, Qt::Key_Space);
    run();
    EXPECT_FALSE(screen->dialectOpen());
    ASSERT_EQ(navigator->destination(), ApplicationDestination::variantGate);

    gate = buildGate();
    auto* screenView = dynamic_cast<VariantGateScreen*>(gate);
    ASSERT_NE(screenView, nullptr);
    EXPECT_EQ(gate->objectName(), q("variantGate"));
    const auto& items = screenView->panel()->items();
    ASSERT_EQ(items.size(), 3U);  // speech recognition, female voice, male voice
    EXPECT_EQ(screenView->header()->dialectMenu(), nullptr);
    ASSERT_NE(screenView->header()->backButton(), nullptr);
    EXPECT_FALSE(screenView->workArea()->fillWidth());

    // Going back drops the pending target and returns to the conversation. The stored dialect is
    // still US, so asking for UK has written nothing that must be undone.
    key(screenView->header()->backButton(), Qt::Key_Space);
    EXPECT_FALSE(navigator->variantTarget().has_value());
    EXPECT_EQ(navigator->destination(), ApplicationDestination::conversation);
    EXPECT_EQ(store->data()->userConfiguration()->currentEnglishDialect(), EnglishDialect::us);
}

TEST_F(VariantGateFlowTest, SetUpNowOpensTheDialectConfigurationAndAMissingTargetIsRecorded) {
    settle(scheduler, navigator->requestVariantChange(EnglishDialect::uk));
    gate = buildGate();
    auto* view = dynamic_cast<VariantGateScreen*>(gate);
    ASSERT_NE(view, nullptr);
    // Without a pending target (gone before the press) the set-up action fails with a state error
    // that the error hooks record; nothing is thrown through the button and nothing changes.
    navigator->stayWithCurrentVariant();
    key(view->panel()->configureAction(), Qt::Key_Return);
    EXPECT_EQ(navigator->destination(), ApplicationDestination::conversation);

    // The target was withdrawn above, so it is requested again before a new gate is built. This
    // time the same press finds a target and moves on to the configuration.
    settle(scheduler, navigator->requestVariantChange(EnglishDialect::uk));
    delete gate;
    gate = buildGate();
    view = dynamic_cast<VariantGateScreen*>(gate);
    key(view->panel()->configureAction(), Qt::Key_Return);
    EXPECT_EQ(navigator->destination(), ApplicationDestination::configureDialect);
}

// The train action of a correction starts the training through the navigator without waiting: a
// training that cannot start leaves the conversation as it is, and the failure goes to the error
// reporter instead of vanishing.
class ConversationDestinationTest : public VariantGateFlowTest {};

TEST_F(ConversationDestinationTest, ATrainingThatCannotStartIsReported) {
    seedExchanges(1);
    settle(scheduler, store->commitTutorReply(personaTutor().id(), q("I go home yesterday."),
                                              correctedReply(q("Nice evening?"), q("I went home yesterday."),
                                                             CorrectionKind::grammar),
                                              LearnerInputChannel::typed, ModelUsage::zero(), {}));
    // The seeded exchange is turn 0 and has no correction; the reply committed after it is turn 1
    // and carries one. The cases below depend on that order.
    const ConversationTurns turns = store->data()->conversationFor(personaTutor().id());
    const auto inTraining = [this] {
        return navigator->conversationContext() && navigator->conversationContext()->isTraining();
    };
    const auto train = startTrainingAction(navigator);
    struct Case {
        const char* what;
        QString turnId;
        int failingSaves;
        QString error;
    };
    // The first case fails without a failing save, because the turn has nothing to train. The
    // second uses a turn that can be trained but makes one save fail, so the two errors come from
    // different stages.
    for (const Case& c : {Case{"a turn without a correction", turns[0].id(), 0, q("StateError")},
                          Case{"a data folder that cannot be written", turns[1].id(), 1, q("FileSystemException")}}) {
        SCOPED_TRACE(c.what);
        const std::size_t before = reportedErrors().size();
        failingSaves = c.failingSaves;
        train(c.turnId);
        // The action gives the caller nothing to wait for, so the scheduler is drained before the
        // outcome is checked.
        scheduler.runUntilIdle();
        // Exactly one report per failure. It is an ASSERT because back() on the next line needs a
        // non-empty list.
        ASSERT_EQ(reportedErrors().size(), before + 1);
        EXPECT_EQ(reportedErrors().back(), c.error);
        EXPECT_FALSE(inTraining());
    }
    // The same turn that failed on the save now starts its training: the failing save was used up
    // and the failure left nothing in the way. The total stays at 2, one for each case above.
    train(turns[1].id());
    scheduler.runUntilIdle();
    EXPECT_TRUE(inTraining());
    EXPECT_EQ(reportedErrors().size(), 2U);
}

TEST_F(VariantGateFlowTest, ThePauseDestinationClosesThroughTheNavigator) {
    seedExchanges(1);
    navigator->showAdvertisementAfterCompletedTurn(plainReply(q("Hi")));
    ASSERT_EQ(navigator->destination(), ApplicationDestination::conversationAdvertisement);
    ProductDestinationContext context{navigator->destination(), navigator, nullptr, catalogue, nullptr, std::nullopt};
    gate = buildConversationAdvertisementDestination(context);
    auto* pause = dynamic_cast<ConversationAdvertisementScreen*>(gate);
    ASSERT_NE(pause, nullptr);
    EXPECT_TRUE(pause->closeEnabled());
    // The refused key comes first, while the pause is still the destination. After the plain
    // Escape the navigator has moved on, and a refusal could no longer be told apart from a close.
    key(pause, Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_EQ(navigator->destination(), ApplicationDestination::conversationAdvertisement);
    key(pause, Qt::Key_Escape);
    EXPECT_EQ(navigator->destination(), ApplicationDestination::conversation);
}

}  // namespace
}  // namespace quorbel

namespace quorbel {
namespace {

using namespace test;

// The pause's surface keeps the design's 1440 even in a narrower window (it overflows both sides
// evenly), but "AD" and "Close ad" stay in view, 48 px from the window's edges.
TEST_F(ConversationPauseTest, AtTheNarrowestWindowAdAndCloseAdStayInView) {
    // At 1440 the surface fits exactly. At 1180 it is 260 wider than the window, so 130 would hang
    // over on each side if the label and the button simply followed it.
    for (const int width : {1440, 1180}) {
        SCOPED_TRACE(width);
        ConversationAdvertisementScreen pause([] {}, true);
        pause.resize(width, 1004);
        pause.show();
        QApplication::processEvents();
        // mapTo turns the label's own origin into the coordinates of the pause, so the rectangle
        // is measured from the window's edge however deeply the label is nested.
        const QRect label(pause.header()->label()->mapTo(&pause, QPoint(0, 0)), pause.header()->label()->size());
        const QRect close(pause.header()->closeAction()->mapTo(&pause, QPoint(0, 0)),
                          pause.header()->closeAction()->size());
        EXPECT_EQ(label.left(), 48);
        // QRect::right() is the last pixel inside the rectangle, hence the extra 1: the expected
        // values are 1391 at 1440 and 1131 at 1180.
        EXPECT_EQ(close.right(), width - 1 - 48);
        EXPECT_EQ(pause.workArea()->width(), width);
    }
}

}  // namespace
}  // namespace quorbel
