/*
 * Exercises the conversation screen as a live widget, and the rules behind its dock height and
 * speech error copy. A typical test seeds the store, opens the screen, lets it settle with
 * drive(), then acts on it through key events, clicks or states added straight to its flow, and
 * reads the result back from the widgets. Time is virtual, so timers and animations move when the
 * scheduler is advanced. Seeding comes before opening, because seedMany() swaps the store that the
 * screen is built on. A test that opens several screens deletes the current one before opening the
 * next.
 */
#include "product/screens/conversation/conversation_screen.h"

#include "product/application/visual_capture_report.h"
#include "product/models/external_capability_failure.h"
#include "product/screens/conversation/conversation_composer.h"
#include "product/screens/conversation/conversation_focus_row.h"
#include "product/screens/conversation/conversation_header.h"
#include "product/screens/conversation/conversation_history_list.h"
#include "product/screens/conversation/conversation_screen_layout.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/commands/terminal_command_line.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/work_area/product_scopes.h"
#include "product/widgets/shared/work_area/product_work_area.h"
#include "product/widgets/shared/buttons/pill_button.h"
#include "tests/product/screens/conversation_screen_state_test_support.h"
#include "tests/product/widgets/accessibility_tree.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScrollBar>

namespace quorbel {
namespace {

using namespace test;

// Adds to the state fixture the one screen a test has open, together with the ways to fill its
// history and let it settle.
class ConversationScreenViewTest : public ConversationScreenStateFixture {
protected:
    // The screen goes first, while the base fixture's frames and scheduler still exist; what its
    // removal left queued then runs here and not in a later test. A test that opened no screen
    // deletes a null pointer, which does nothing.
    ~ConversationScreenViewTest() override {
        delete view;
        frames->pumpAll();
        scheduler.runUntilIdle();
    }

    // Overwrites `view` without deleting the screen it pointed to, so a second call in one test
    // needs the first screen deleted beforehand. A `sourceTurnId` opens the screen as a training
    // on that turn; without one it is the ordinary conversation.
    ConversationScreen* open(int width = 900, int height = 700, std::optional<QString> sourceTurnId = std::nullopt) {
        auto setup = setupFor(std::move(sourceTurnId));
        setup.historyScroll = nullptr;
        view = new ConversationScreen(std::move(setup));
        view->resize(width, height);
        view->show();
        // Delivers the show and layout events but leaves virtual time where it is, which is why
        // the tests call drive() before they look at anything that animates.
        QApplication::processEvents();
        return view;
    }

    // Commits `count` exchanges straight into the store in one change (the first with a correction).
    void seedMany(int count) {
        // Turns are numbered from 1: a count of 2 gives "Earlier message number 1 about my day."
        // with "Earlier reply 1: tell me more.", then the same pair with number 2.
        std::vector<ConversationTurn> turns;
        for (int i = 0; i < count; ++i) {
            TutorReplyFields fields{.reply = q("Earlier reply %1: tell me more.").arg(i + 1)};
            // The corrected turn is the first, so the training tests take front() of the
            // conversation as the source of their sentence.
            if (i == 0) {
                fields.correctionKind = CorrectionKind::grammar;
                fields.correctionEnglishForm = q("I went to the market yesterday.");
                fields.correctionExplanation = q("Yesterday takes the past tense.");
            }
            turns.push_back(exchangeTurn(i + 1, q("Earlier message number %1 about my day.").arg(i + 1), fields));
        }
        ApplicationStateChanges changes;
        changes.conversations = ConversationMap({{personaTutor().id(), ConversationTurns(turns)}});
        // The state is written to the path directly, behind the back of the store already loaded.
        // Hence the reload and the new pointer in `services` below: a screen opened afterwards
        // would otherwise be built on the store without these turns.
        settle(scheduler, ApplicationStateStore::saveApplicationState(path, store->data()->copyWith(changes)));
        store = loadedStore();
        services.store = store;
    }

    // Runs a fixed number of rounds and does not check that things came to rest: 20 rounds of 200
    // ms move virtual time by 4 seconds. Each round alternates the scheduler with Qt's events,
    // because either can queue work for the other. Anything timed to last longer needs more
    // rounds.
    void drive() {
        // Frames, layout and the reveal's animations until everything settled.
        for (int i = 0; i < 20; ++i) {
            run();
            QApplication::processEvents();
            scheduler.advance(200);
        }
    }

    // Owned by the fixture and deleted in its destructor. Null until open(), and set back to null
    // by a test that deletes the screen itself.
    ConversationScreen* view = nullptr;
};

TEST_F(ConversationScreenViewTest, ALearnerHoldsATypedConversation) {
    seedExchanges(1);
    open();
    drive();
    // The answer is prepared before the message is sent, so the whole exchange can finish within
    // the one drive() after Return.
    languageModel->reply(plainReply(q("Trains leave every hour.")));
    view->field()->setFocus();
    for (QChar c : q("When is the train?")) {
        // Key code 0 leaves the event's text as the thing to insert, so no character has to be
        // mapped to a Qt key constant.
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
    // The stored turn carries the scripted reply, which shows that the exchange was completed and
    // not merely displayed.
    EXPECT_EQ(view->state()->history().back().tutorReply().reply(), q("Trains leave every hour."));
    EXPECT_TRUE(view->field()->toPlainText().isEmpty());
}

// In a window lower than the design the header and the composer stay put, whole, and only the
// history scrolls between them; at the design's height the layout is the design's.
TEST_F(ConversationScreenViewTest, AShortWindowKeepsTheHeaderAndTheComposerInViewAndScrollsTheHistory) {
    // Enough exchanges to overflow the history at the tallest of the three windows too; the scroll
    // bar check below depends on it.
    seedMany(12);
    // A negative value means nothing is measured yet. The tallest window comes first in the list
    // and sets the gap that the other two must match.
    int designFootGap = -1;
    for (const int height : {1004, 744, 700}) {
        SCOPED_TRACE(height);
        open(1366, height);
        drive();
        const QRect window = view->rect();
        // Header, dock, field and history may sit under different parents, so their boxes are
        // brought into the screen's coordinates before they are compared.
        const auto box = [this](QWidget* widget) { return QRect(widget->mapTo(view, QPoint(0, 0)), widget->size()); };
        EXPECT_TRUE(window.contains(box(view->header())));
        EXPECT_TRUE(window.contains(box(view->dock())));
        EXPECT_TRUE(window.contains(box(view->field())));
        const QRect history = box(view->history());
        EXPECT_GE(history.top(), box(view->header()).bottom());
        EXPECT_LE(history.bottom(), box(view->dock()).top());
        // At a window height of 1004 the foot is taken at 900, at 744 and 700 it is the window's
        // own. QRect::bottom() is the last row inside the box, so 1 is added to get the edge below
        // it.
        EXPECT_GT(view->history()->verticalScrollBar()->maximum(), 0) << "the history scrolls";
        // The dock keeps its place above the surface's foot, the surface as high as the window.
        const int footGap = std::min(height, 900) - (box(view->dock()).bottom() + 1);
        designFootGap = designFootGap < 0 ? footGap : designFootGap;
        EXPECT_EQ(footGap, designFootGap);
        // open() would lose this screen in the next round, so it is deleted here. The null keeps
        // the destructor from deleting it a second time after the last round.
        delete view;
        view = nullptr;
        frames->pumpAll();
    }
}

TEST_F(ConversationScreenViewTest, InputMethodCompositionReachesTheDraft) {
    seedExchanges(1);
    open();
    drive();
    view->field()->setFocus();
    // Carries composition text and no commit string, as while the learner is still choosing
    // characters.
    QInputMethodEvent preedit(q("にほ"), {});
    QApplication::sendEvent(view->field(), &preedit);
    EXPECT_TRUE(view->state()->controller()->text().isEmpty());  // still composing
    QInputMethodEvent commit;
    commit.setCommitString(q("日本語"));
    QApplication::sendEvent(view->field(), &commit);
    EXPECT_EQ(view->state()->controller()->text(), q("日本語"));
    // The three characters take one UTF-16 unit each, so the caret after the last of them is at 3.
    EXPECT_EQ(view->state()->controller()->caret(), 3);
}

// The history builds widgets for what is in view and counts the rest. The bound of 40 is loose on
// purpose for a 700 high window: it tells a handful of built turns from thousands without fixing
// the exact number.
TEST_F(ConversationScreenViewTest, TenThousandTurnsOpenAtTheEndBuildingOnlyWhatIsVisible) {
    seedMany(10000);
    open(900, 700);
    drive();
    auto* list = view->history();
    EXPECT_EQ(list->itemCount(), 10001);  // the greeting, then the turns
    EXPECT_LT(list->builtCount(), 40);
    // Rules out a list that passes the upper bound by building nothing.
    EXPECT_GT(list->builtCount(), 0);
    EXPECT_EQ(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
    EXPECT_NE(list->builtWidget(q("turn|") + view->state()->history().back().id()), nullptr);
    // Scrolling to the top builds the first turns and releases the last ones.
    list->verticalScrollBar()->setValue(0);
    // No events are processed after the scroll, so the list has to build and release its widgets
    // while it handles the scroll bar's new value.
    EXPECT_LT(list->builtCount(), 40);
    EXPECT_NE(list->builtWidget(q("turn|") + view->state()->history().front().id()), nullptr);
}

// Brings an added state to the widgets: microtasks first, then the Qt events they posted. Unlike
// drive() it does not advance the clock, so timers such as the daily limit's reset do not fire.
void settleState(VirtualScheduler& scheduler) {
    scheduler.flushMicrotasks();
    QApplication::processEvents();
}

// The result is the larger of half the height and a minimum of 140, to which the first flag adds
// 50 and the second 72. Height 1000 gives 500, above any minimum; height 300 has a half of 150, so
// both flags give 140 + 50 + 72 = 262 and the first alone 190; height 200 without flags gives 140
// over 100.
TEST(ConversationScreenLayoutRules, TheDockKeepsHalfTheHeightOrRoomForItsRows) {
    EXPECT_EQ(composerMaxDockHeight(1000, true, true), 500);
    EXPECT_EQ(composerMaxDockHeight(300, true, true), 262);
    EXPECT_EQ(composerMaxDockHeight(300, true, false), 190);
    EXPECT_EQ(composerMaxDockHeight(200, false, false), 140);
}

// Needs no screen: the copy and the configuration check are functions of the state alone, so each
// row builds a state and asks both.
TEST_F(ConversationScreenViewTest, TheSpeechErrorCopyFollowsTheFailure) {
    const auto texts = AppLocalizations::of();
    const auto failedWith = [](std::optional<QString> code, SpeechInputFeedback feedback) {
        ConversationState::Fields fields;
        fields.speechInputFeedback = feedback;
        // Without a code the state has no failure at all, so the feedback alone decides the copy,
        // as in the first two rows.
        if (code) {
            fields.speechFailure = std::make_exception_ptr(ExternalCapabilityFailure(*code));
        }
        return ConversationState(std::move(fields));
    };
    // A row never expects both a copy and the layer: a failure of the speech setup has no copy of
    // its own and is shown by the layer that covers the screen.
    struct Case {
        std::optional<QString> code;
        SpeechInputFeedback feedback;
        std::optional<QString> copy;
        bool layer;
    };
    // The codes differ in their last number as well as their domain: 1100 has its own copy, while
    // 1101 of the same domain falls back to the general recognition error.
    const std::vector<Case> cases{
        {std::nullopt, SpeechInputFeedback::none, std::nullopt, false},
        {std::nullopt, SpeechInputFeedback::noSpeech, texts->conversationSpeechRecognitionError(), false},
        {q("speech_native_error.kAFAssistantErrorDomain.1100"), SpeechInputFeedback::failed,
         texts->conversationSpeechConflictError(), false},
        {q("audio_input_busy"), SpeechInputFeedback::failed, texts->conversationAudioInputBusyError(), false},
        {q("speech_native_error.kAFAssistantErrorDomain.1101"), SpeechInputFeedback::failed,
         texts->conversationSpeechRecognitionError(), false},
        {q("speech_native_error.kLSRErrorDomain.201"), SpeechInputFeedback::failed, std::nullopt, true},
        {q("speech_native_error.kLSRErrorDomain.102"), SpeechInputFeedback::failed, std::nullopt, true},
    };
    for (const Case& c : cases) {
        const ConversationState state = failedWith(c.code, c.feedback);
        EXPECT_EQ(conversationSpeechErrorCopy(state, *texts), c.copy) << c.code.value_or(q("none")).toStdString();
        EXPECT_EQ(conversationHasConfigurationFailure(state), c.layer) << c.code.value_or(q("none")).toStdString();
    }
}

// The accessors for the dock, the sending status and the dock line return null while that part is
// off the screen, so a part's presence is read from its pointer. The composer is kept throughout
// and merely hidden, so it is asked for its visibility instead.
TEST_F(ConversationScreenViewTest, EachStatusShowsItsDockBelowTheHistory) {
    seedExchanges(1);
    open();
    drive();
    auto* state = view->state().get();
    ASSERT_NE(view->dock(), nullptr);
    EXPECT_EQ(view->dock()->findChild<QWidget*>(q("chat-composer-dock")) != nullptr, true);
    EXPECT_TRUE(view->composer()->isVisibleTo(view));
    ASSERT_NE(view->focusRow(), nullptr);
    EXPECT_EQ(view->header()->isVisibleTo(view), true);

    // The state is put straight into the flow, so the screen shows the status without a message
    // being sent or an answer awaited. The steps below do the same and follow on from one another
    // on the same screen.
    state->flow()->states().add(ConversationState::withStatus(ConversationStatus::waiting, q("Hello?")));
    settleState(scheduler);
    EXPECT_NE(view->sendingStatus(), nullptr);
    EXPECT_EQ(view->sendingStatus()->dots(), nullptr);  // no progress while waiting
    EXPECT_EQ(view->dock(), nullptr);
    EXPECT_FALSE(view->composer()->isVisibleTo(view));
    EXPECT_NE(view->focusRow(), nullptr);  // the sending status carries the focus row

    state->flow()->states().add(ConversationState::withStatus(ConversationStatus::sending, q("Hello?")));
    settleState(scheduler);
    ASSERT_NE(view->sendingStatus(), nullptr);
    EXPECT_NE(view->sendingStatus()->dots(), nullptr);
    ASSERT_NE(view->dock(), nullptr);  // the disabled composer under the status
    EXPECT_FALSE(view->composer()->inputs().enabled);

    // A failure takes away both the sending status and the dock with its composer; the dock line
    // stands in their place.
    state->flow()->states().add(ConversationState::failed(q("Hello?"), nullptr, true));
    settleState(scheduler);
    EXPECT_EQ(view->sendingStatus(), nullptr);
    EXPECT_EQ(view->dock(), nullptr);
    ASSERT_NE(view->dockLine(), nullptr);
    EXPECT_EQ(view->dockLine()->findChild<QWidget*>(q("chat-composer-dock-line")) != nullptr, true);
    EXPECT_FALSE(view->composer()->isVisibleTo(view));
    EXPECT_NE(view->focusRow(), nullptr);
}

TEST_F(ConversationScreenViewTest, TheDailyLimitShowsItsNoticeAndWidensTheDock) {
    seedExchanges(1);
    open(900, 700);
    drive();
    EXPECT_FALSE(view->usageScope()->blocked());
    // Kept to compare with the dock's limit once the notice is up.
    const int before = view->dockMaximumHeight();
    daily->limitReached(DailyLimitScope::device);
    settleState(scheduler);
    EXPECT_TRUE(view->usageScope()->blocked());
    ASSERT_NE(view->limitNotice(), nullptr);
    // 900 high content: 140 + 50 + 72 rules while half the body is less.
    EXPECT_EQ(view->dockMaximumHeight(), composerMaxDockHeight(view->history()->parentWidget()->height(), true, true));
    // Equal is allowed: when half the body is already above 262, the extra 72 for the notice
    // changes nothing.
    EXPECT_GE(view->dockMaximumHeight(), before);
    EXPECT_FALSE(view->focusRow()->data().actionsAvailable);
    // A profile edit shows no limit anywhere.
    view->state()->startProfileEdit(ProfileEdit::name).ignore();
    settleState(scheduler);
    EXPECT_EQ(view->limitNotice(), nullptr);
    ASSERT_NE(view->profileEditModal(), nullptr);
    EXPECT_EQ(view->profileEditModal()->objectName(), q("profile-edit-modal-name"));
    // The limit is still reached at this point; the composer is just no longer told of it while
    // the edit is open.
    EXPECT_FALSE(view->composer()->inputs().usage.scope().has_value());
    EXPECT_EQ(view->focusRow(), nullptr);
}

// What automation and a screen reader reach on the screen: the history as the conversation view
// (named by its content, not by its id), the audio marker as a named grouping; during a profile
// edit the history is no element.
TEST_F(ConversationScreenViewTest, TheHistoryAndTheAudioMarkerAreElementsAndNamedNodes) {
    seedExchanges(1);
    open();
    drive();
    const auto nodes = test::identifiedNodes(*view);
    const auto history = nodes.find(q("conversation-messages"));
    ASSERT_NE(history, nodes.end());
    EXPECT_EQ(history->second.widget, view->history());
    // A name equal to the id would mean that a screen reader reads out the identifier.
    EXPECT_NE(history->second.name, q("conversation-messages"));
    const auto element = visualElementOf(*view->history());
    ASSERT_TRUE(element.has_value());
    EXPECT_EQ(element->kind, q("conversation_view"));
    EXPECT_EQ(element->id, q("conversation-messages"));

    const auto marker = nodes.find(q("conversation-audio-idle"));
    ASSERT_NE(marker, nodes.end());
    EXPECT_EQ(marker->second.role, QAccessible::Grouping);
    EXPECT_EQ(marker->second.name, q("Conversation audio ready"));
    ASSERT_TRUE(visualElementOf(*marker->second.widget).has_value());
    EXPECT_EQ(visualElementOf(*marker->second.widget)->kind, q("status"));

    // The future is not awaited: what follows looks at the screen while the edit is open.
    view->state()->startProfileEdit(ProfileEdit::name).ignore();
    settleState(scheduler);
    EXPECT_FALSE(visualElementOf(*view->history()).has_value());
    // Collected again, because the first collection describes the tree as it was before the edit.
    const auto editing = test::identifiedNodes(*view);
    EXPECT_FALSE(editing.contains(q("conversation-messages")));
    const auto modal = editing.find(q("profile-edit-modal-name"));
    ASSERT_NE(modal, editing.end());
    EXPECT_EQ(modal->second.role, QAccessible::Grouping);
}

// Both failures are put on the same open screen, one after the other with no cleared state between
// them, so the layer has to replace its heading and command while it is already showing.
TEST_F(ConversationScreenViewTest, SpeechNotSetUpCoversTheScreenUntilTheFeedbackClears) {
    seedExchanges(1);
    open();
    drive();
    const auto texts = AppLocalizations::of();
    // The body points at the command under it, which installs the model (or repairs it).
    const struct {
        QString code;
        QString heading;
        QString command;
    } failures[] = {{q("speech_native_error.kLSRErrorDomain.201"), texts->onboardingDictationEnableTitle(),
                     q("sudo apt install pocketsphinx-en-us")},
                    {q("speech_native_error.kLSRErrorDomain.102"), q("Set up speech recognition for English US"),
                     q("sudo apt install --reinstall pocketsphinx-en-us")}};
    for (const auto& failure : failures) {
        ConversationState::Fields fields;
        fields.speechInputFeedback = SpeechInputFeedback::failed;
        fields.speechFailure = std::make_exception_ptr(ExternalCapabilityFailure(failure.code));
        view->state()->flow()->states().add(ConversationState(std::move(fields)));
        settleState(scheduler);
        ASSERT_TRUE(view->dictationLayer()->isVisibleTo(view));
        EXPECT_EQ(view->dictationLayer()->heading()->text(), failure.heading);
        EXPECT_TRUE(view->dictationLayer()->body()->text().contains(q("the command below")));
        // Asked for in every round, since each failure brings its own command.
        AdministratorCommands* commands = view->dictationLayer()->commands();
        ASSERT_NE(commands, nullptr);
        EXPECT_TRUE(commands->isVisibleTo(view));
        EXPECT_EQ(commands->command()->command(), failure.command);
        // The expected text is derived from the same command, so the two variants cannot drift
        // apart in this table.
        EXPECT_EQ(commands->commandAsRoot()->command(), commandWithoutSudo(failure.command));
        // The layer fills the screen to its edges, so nothing of the conversation beside it can be
        // reached with the pointer.
        EXPECT_EQ(view->dictationLayer()->geometry(), view->rect());
    }
    EXPECT_TRUE(view->dictationLayer()->recheckButton()->isEnabled());
    // "Check again" returns the session to its idle default, which takes the layer away.
    view->state()->flow()->states().add(ConversationState());
    settleState(scheduler);
    EXPECT_FALSE(view->dictationLayer()->isVisibleTo(view));
    EXPECT_TRUE(view->composer()->isVisibleTo(view));
}

// Where the system has no dictation settings to open, "Check again" is the one, filled button;
// where it has, it sits below "Open … settings".
TEST_F(ConversationScreenViewTest, TheSpeechNoticeOffersSettingsOnlyWhereTheyOpen) {
    int opened = 0;
    int rechecks = 0;
    // The pictures go to a folder beside the test program, which is created when it is not there.
    const QString directory = QCoreApplication::applicationDirPath() + q("/conversation-screen");
    QDir().mkpath(directory);
    for (const bool offered : {false, true}) {
        SCOPED_TRACE(offered ? "with settings" : "without settings");
        // An empty function stands for a system without such settings; the layer then has no
        // button for them, and openSettingsButton() returns null.
        ConversationDictationLayer layer(offered ? std::function<void()>([&] { ++opened; }) : std::function<void()>(),
                                         [&] {
                                             ++rechecks;
                                             return makeReadyFuture();
                                         },
                                         [] {});
        layer.setFailure(201, EnglishDialect::us);
        layer.resize(1000, 700);
        layer.show();
        // The heights below come from the layout, which has not run before these events are
        // handled.
        QApplication::processEvents();
        // The whole instruction shows: the body is as tall as its lines at its width.
        EXPECT_GE(layer.body()->height(), layer.body()->heightForWidth(layer.body()->width()));
        EXPECT_EQ(layer.openSettingsButton() != nullptr, offered);
        // Besides the buttons that copy the command.
        QList<R11Cta*> buttons = layer.findChildren<R11Cta*>();
        buttons.removeIf([](const R11Cta* button) { return button->objectName().endsWith(QLatin1String("-copy")); });
        // With settings the three are "Open … settings", "Check again" and "Continue by typing";
        // without them the first is missing and two remain.
        EXPECT_EQ(buttons.size(), offered ? 3 : 2);  // and "Continue by typing"
        EXPECT_EQ(layer.recheckButton()->options().variant, offered ? R11CtaVariant::secondary : R11CtaVariant::primary);
        layer.recheckButton()->click();
        if (offered) {
            layer.openSettingsButton()->click();
        }
        EXPECT_TRUE(layer.grab().save(directory + (offered ? q("/speech-notice.png") : q("/speech-notice-no-pane.png"))));
    }
    // "Check again" is clicked in both rounds, the settings button in the second alone.
    EXPECT_EQ(rechecks, 2);
    EXPECT_EQ(opened, 1);
}

// The speech notice as a learner meets it: "Start recording" finds the speech model missing. It
// shows the onboarding's warning, every control in the page's order with a name; "Check again"
// that finds nothing changed says so and keeps the focus, and once the model is there the notice
// goes; "Continue by typing" and Escape take it away and hand the message field the keyboard.
TEST_F(ConversationScreenViewTest, TheSpeechNoticeSaysWhatACheckFoundAndLetsTheLearnerTypeInstead) {
    seedExchanges(1);
    open(1366, 744);
    drive();
    // Qt reports a focus widget just for the active window, and the focus checks below rely on it.
    QApplication::setActiveWindow(view);
    const auto texts = AppLocalizations::of();
    const auto notSetUp = [] {
        return std::make_exception_ptr(ExternalCapabilityFailure(q("speech_native_error.kLSRErrorDomain.102")));
    };
    // Asks for a recording, lets the request reach the fake recognizer, then fails the newest
    // start as a missing model would. It is called three times, hence back(). An ASSERT in here
    // leaves the lambda and not the test.
    const auto startRecording = [&] {
        view->state()->startRecording().ignore();
        scheduler.flushMicrotasks();
        ASSERT_FALSE(recognizer->starts.empty());
        recognizer->starts.back()->completeError(notSetUp());
        drive();
        ASSERT_TRUE(view->dictationLayer()->isVisibleTo(view));
    };
    // The layer exists, hidden, before the first failure, and this one pointer serves for every
    // notice in the test.
    ConversationDictationLayer* layer = view->dictationLayer();
    startRecording();
    EXPECT_TRUE(layer->warningIcon()->isVisibleTo(view));
    EXPECT_EQ(layer->continueTypingButton()->label(), texts->conversationSpeechSetUpTypingAction());
    EXPECT_FALSE(layer->recheckResult()->isVisibleTo(view));
    EXPECT_EQ(QApplication::focusWidget(), layer->recheckButton());

    // Tab goes down the page: the two copy buttons, "Check again", "Continue by typing"; each is
    // named for a screen reader.
    AdministratorCommands* commands = layer->commands();
    ASSERT_NE(commands, nullptr);
    ASSERT_NE(commands->commandAsRoot(), nullptr);
    const std::vector<QWidget*> expected{commands->command()->copyButton(), commands->commandAsRoot()->copyButton(),
                                         layer->recheckButton(), layer->continueTypingButton()};
    std::vector<QWidget*> stops;
    // The focus chain is a ring through all the window's widgets, including those that take no
    // focus, so the walk keeps the visible tab stops inside the layer. It ends when as many are
    // found as expected, or after 40 steps when one is missing.
    QWidget* at = expected.front();
    for (int step = 0; step < 40 && stops.size() < expected.size(); ++step, at = at->nextInFocusChain()) {
        if (layer->isAncestorOf(at) && at->isVisibleTo(view) && (at->focusPolicy() & Qt::TabFocus)) {
            stops.push_back(at);
        }
    }
    EXPECT_EQ(stops, expected);
    for (QWidget* stop : stops) {
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(stop);
        ASSERT_NE(node, nullptr);
        EXPECT_FALSE(node->text(QAccessible::Name).isEmpty()) << stop->objectName().toStdString();
    }

    // Still missing: the notice stays, says so under the button, and the button keeps the focus.
    layer->recheckButton()->setFocus(Qt::TabFocusReason);
    layer->recheckButton()->click();
    scheduler.flushMicrotasks();
    ASSERT_EQ(recognizer->checks.size(), 1u);
    // The check stays pending until the test ends it, here with the same failure as before.
    recognizer->checks.back()->completeError(notSetUp());
    drive();
    EXPECT_TRUE(layer->isVisibleTo(view));
    ASSERT_TRUE(layer->recheckResult()->isVisibleTo(view));
    EXPECT_EQ(layer->recheckResult()->text(), texts->speechRecheckNotInstalledLabel());
    // Both positions are mapped to the layer, since the label and the button need not share a
    // parent.
    EXPECT_GT(layer->recheckResult()->mapTo(layer, QPoint(0, 0)).y(), layer->recheckButton()->mapTo(layer, QPoint(0, 0)).y());
    EXPECT_EQ(QApplication::focusWidget(), layer->recheckButton());

    // Installed meanwhile: the notice goes and the conversation takes typing again.
    layer->recheckButton()->click();
    scheduler.flushMicrotasks();
    ASSERT_EQ(recognizer->checks.size(), 2u);
    // The second check is still pending here: the old answer has to go when the check starts, not
    // when it ends.
    EXPECT_FALSE(layer->recheckResult()->isVisibleTo(view)) << "a new check starts without the old answer";
    recognizer->checks.back()->complete();
    drive();
    EXPECT_FALSE(layer->isVisibleTo(view));
    EXPECT_TRUE(view->composer()->isVisibleTo(view));
    EXPECT_EQ(view->state()->conversationState().speechInputFeedback(), SpeechInputFeedback::none);

    // Escape, and "Continue by typing": the notice goes, the message field has the keyboard.
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "Continue by typing");
        startRecording();
        EXPECT_FALSE(layer->recheckResult()->isVisibleTo(view)) << "a new notice says nothing of the last check";
        if (escape) {
            // Sent to whichever widget has the focus, as a keyboard would, so the notice must
            // react to Escape from there.
            QWidget* focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(focused, &press);
        } else {
            layer->continueTypingButton()->setFocus(Qt::TabFocusReason);
            layer->continueTypingButton()->click();
        }
        drive();
        EXPECT_FALSE(layer->isVisibleTo(view));
        EXPECT_EQ(QApplication::focusWidget(), view->field());
    }
    EXPECT_EQ(recognizer->checks.size(), 2u) << "typing instead checks nothing";
}

// The capture facility sees the notice as it sees every screen: on the product's work surface.
TEST_F(ConversationScreenViewTest, TheSpeechNoticeIsCapturedLikeEveryScreen) {
    seedExchanges(1);
    open(1366, 744);
    drive();
    view->state()->startRecording().ignore();
    scheduler.flushMicrotasks();
    ASSERT_FALSE(recognizer->starts.empty());
    recognizer->starts.back()->completeError(
        std::make_exception_ptr(ExternalCapabilityFailure(q("speech_native_error.kLSRErrorDomain.102"))));
    drive();
    ASSERT_TRUE(view->dictationLayer()->isVisibleTo(view));
    CurrentCaptureRequest request;
    // An arbitrary number that has to come back in the receipt, which ties the receipt to this
    // request.
    request.requestId = 7;
    Future<CurrentCaptureReceipt> captured = captureCurrentFrame(QPointer<QWidget>(view), makeReadyFuture(), request);
    captured.ignore();
    // The capture finishes on frames and events, so the screen is driven before the future is
    // read. The checks below go in order: completed, then without error, and after that its value.
    drive();
    ASSERT_TRUE(captured.isCompleted());
    ASSERT_FALSE(captured.error()) << "the capture failed";
    const CurrentCaptureReceipt receipt = captured.value();
    EXPECT_EQ(receipt.requestId, 7);
    EXPECT_FALSE(receipt.pngBase64.isEmpty());
    // The work surface itself, then the parts of the notice that must be found by their
    // identifiers.
    for (const QString& key : {MacosWorkSurface::accessibilityIdentifier, q("stt-configuration-heading"),
                               q("stt-configuration-command"), q("stt-configuration-command-how-to"),
                               q("recheck-dictation-settings"), q("stt-configuration-continue-typing")}) {
        EXPECT_TRUE(receipt.elements.contains(key)) << key.toStdString();
    }
}

TEST_F(ConversationScreenViewTest, ATrainingShowsItsSourceSentenceOnlyWhileTheTurnExists) {
    seedMany(2);
    // Read after seeding, since the id belongs to the store that seedMany() has just loaded.
    const QString sourceId = store->data()->conversationFor(personaTutor().id()).front().id();
    open(900, 700, sourceId);
    drive();
    ASSERT_NE(view->trainingCard(), nullptr);
    EXPECT_TRUE(view->trainingBand()->isVisibleTo(view));
    EXPECT_EQ(view->focusRow(), nullptr);  // no focus row in a training
    EXPECT_TRUE(view->history()->viewport()->autoFillBackground());
    // Clears away the first training completely before open() replaces the pointer, with the same
    // steps as the fixture's destructor.
    delete view;
    view = nullptr;
    frames->pumpAll();
    scheduler.runUntilIdle();

    // An id that matches no turn still opens a training: the card is missing and its band hidden.
    open(900, 700, q("no-such-turn"));
    drive();
    EXPECT_EQ(view->trainingCard(), nullptr);
    EXPECT_FALSE(view->trainingBand()->isVisibleTo(view));
    EXPECT_TRUE(view->history()->viewport()->autoFillBackground());  // the training background stays
}

// "Listen" under a reply whose speech fails: nothing changes on screen, and the failure goes to
// the error reporter.
TEST_F(ConversationScreenViewTest, AReplayThatCannotBeSpokenIsReported) {
    seedExchanges(1);
    open();
    drive();
    // Makes the synthesis fail for exactly this text, the reply of the one seeded turn.
    synthesis->failing = q("Earlier reply 1.");
    auto* listen = view->findChild<QAbstractButton*>(q("chat-bubble-reply-") +
                                                     store->data()->conversationFor(personaTutor().id()).front().id() +
                                                     q("-replay"));
    ASSERT_NE(listen, nullptr);
    listen->click();
    drive();
    // One entry shows that the reply was asked for once and not tried again after the failure.
    EXPECT_EQ(synthesis->texts(), QStringList{q("Earlier reply 1.")});
    EXPECT_EQ(reportedErrors(), (std::vector<QString>{q("StateError")}));
    EXPECT_EQ(view->state()->conversationState().status(), ConversationStatus::idle);
}

TEST_F(ConversationScreenViewTest, ATrainingKeepsItsOpeningAboveItsAnswers) {
    seedMany(1);
    const QString sourceId = store->data()->conversationFor(personaTutor().id()).front().id();
    const QString opening = q("Let's practise this one: “I went to the market yesterday.”");
    // The training is put in the store after seeding, because seedMany() replaces the store, and
    // before opening, so that the screen finds its opening there.
    settle(scheduler, store->startOrResumeTraining(opening, sourceId, personaTutor().id()));
    open(900, 700, sourceId);
    drive();
    ASSERT_FALSE(view->historyKeys().isEmpty());
    EXPECT_TRUE(view->historyKeys().front().startsWith(q("opening|") + opening));

    // The learner says the sentence and the tutor answers: what is practised stays on top.
    languageModel->reply(plainReply(q("Well said. Once more, a little faster?")));
    view->state()->submit(q("I went to the market yesterday.")).ignore();
    drive();
    // One turn, the sentence just submitted: the source turn belongs to the conversation and is
    // not counted in the training's history.
    ASSERT_EQ(view->state()->history().size(), 1U);
    const QStringList keys = view->historyKeys();
    // Two items: the opening and the one completed turn.
    ASSERT_EQ(keys.size(), 2);
    EXPECT_TRUE(keys[0].startsWith(q("opening|") + opening)) << keys[0].toStdString();
    EXPECT_TRUE(keys[1].startsWith(q("turn|"))) << keys[1].toStdString();
}

TEST_F(ConversationScreenViewTest, TabGoesFromTheHeaderThroughTheFocusRowToTheComposer) {
    seedExchanges(1);
    open(1440, 1004);
    drive();
    view->activateWindow();
    // Fixes where the walk begins, so the order does not depend on what has the focus after
    // opening.
    view->header()->profilePill()->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> visited;
    // Presses Tab up to 40 times and notes each stop. The bound ends the walk, since the focus
    // goes round in a circle; a lost focus ends it early.
    for (int i = 0; i < 40 && visited.size() < 40; ++i) {
        QWidget* focused = QApplication::focusWidget();
        if (!focused) {
            break;
        }
        visited.push_back(focused);
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(focused, &tab);
    }
    // Gives the first visit, so later rounds of the circle do not matter, and -1 for a widget that
    // was not reached.
    const auto indexOf = [&](QWidget* widget) {
        const auto found = std::find(visited.begin(), visited.end(), widget);
        return found == visited.end() ? -1 : static_cast<int>(found - visited.begin());
    };
    const int header = indexOf(view->header()->clearPill());
    const int row = indexOf(view->focusRow()->modePill());
    // Whichever control of the composer comes first counts, so the test does not depend on the
    // order inside it.
    int composer = -1;
    for (std::size_t i = 0; i < visited.size(); ++i) {
        if (view->composer()->isAncestorOf(visited[i])) {
            composer = static_cast<int>(i);
            break;
        }
    }
    // With this at 0 or more, the two comparisons below also prove that the focus row and the
    // composer were reached, since -1 would fail them.
    EXPECT_GE(header, 0);
    EXPECT_GT(row, header);
    EXPECT_GT(composer, row);
}

}  // namespace
}  // namespace quorbel

namespace quorbel {
namespace {

using namespace test;

// The dock grows when the daily limit is reached (its notice comes above the composer): a history
// that was at its end stays at its end, from the first picture drawn with the taller dock on (no
// frame with the last turn half covered), and one that the learner scrolled up stays where it was.
TEST_F(ConversationScreenViewTest, AHistoryAtItsEndStaysThereWhenTheDockGrows) {
    for (const bool atEnd : {true, false}) {
        SCOPED_TRACE(atEnd);
        seedMany(30);
        open(900, 700);
        drive();
        auto* bar = view->history()->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0);
        // The history opens at its end, which is the starting point for both rounds; the second
        // then scrolls up to the middle.
        ASSERT_EQ(bar->value(), bar->maximum());
        if (!atEnd) {
            bar->setValue(bar->maximum() / 2);
        }
        const int before = bar->value();
        // Compared later to prove that the dock took room; without that, the scroll position would
        // hold for no reason.
        const int viewportBefore = view->history()->viewport()->height();
        daily->limitReached(DailyLimitScope::device);
        // The events that lay the screen out, but no frame end yet (and no timer: the limit's
        // midnight reset would end it).
        scheduler.flushMicrotasks();
        // Two passes, because handling one layout event can post another.
        QApplication::processEvents();
        QApplication::processEvents();
        ASSERT_NE(view->limitNotice(), nullptr);
        EXPECT_LT(view->history()->viewport()->height(), viewportBefore);
        // A shorter viewport raises the maximum, so a history at its end has to move to the new
        // maximum, while one in the middle keeps the value it had.
        EXPECT_EQ(bar->value(), atEnd ? bar->maximum() : before);
        // Now the frame ends, and the same position must still hold after the work that was
        // waiting for it.
        frames->pumpAll();
        QApplication::processEvents();
        EXPECT_LT(view->history()->viewport()->height(), viewportBefore);  // the dock took room
        if (atEnd) {
            EXPECT_EQ(bar->value(), bar->maximum());
        } else {
            EXPECT_EQ(bar->value(), before);
        }
        delete view;
        view = nullptr;
        frames->pumpAll();
        scheduler.runUntilIdle();
        // The old limit has been reached and would block the next screen from the start. A fresh
        // one goes into `services` too, so that the screen opened in the next round begins with
        // the lower dock.
        daily = std::make_shared<DailyUsageLimit>();
        services.dailyUsageLimit = daily;
    }
}

}  // namespace
}  // namespace quorbel
