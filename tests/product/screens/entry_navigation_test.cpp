// The entry road through the screen host on a fresh data folder: the welcome screen, tutor
// selection and dialect selection driven by keyboard and pointer, as a learner drives them.

#include "foundation/channels/channel_registry.h"
#include "foundation/files/file_operations.h"
#include "product/application/application_dependency_factory.h"
#include "product/models/application_state.h"
#include "product/models/tutor_catalog.h"
#include "product/reporting/product_error_reporter.h"
#include "product/screens/entry/dialect_selection_screen.h"
#include "product/screens/entry/entry_destinations.h"
#include "product/screens/entry/entry_product_area.h"
#include "product/screens/entry/tutor_selection_screen.h"
#include "product/screens/entry/welcome_screen.h"
#include "product/screens/shell/application_screen_host.h"
#include "product/state/application_state_file.h"
#include "product/widgets/dialect_menu/language_variant_header_menu.h"
#include "product/widgets/onboarding/top_header.h"
#include "product/widgets/shared/buttons/r11_back_button.h"
#include "tests/product/screens/entry_test_support.h"
#include "tests/support/async_test_support.h"

#include <QDir>
#include <QTemporaryDir>

namespace quorbel {
namespace {

// Runs a real host over a temporary folder, with the platform channels answered by handlers in the
// test. SetUp only prepares the channels; each test calls startHost() itself, so it can write a
// stored state first.
class EntryNavigationTest : public EntryScreenTest {
protected:
    void SetUp() override {
        EntryScreenTest::SetUp();
        ProductErrorReporter::resetForNewRun();
        // Both handlers are registered before a test can start the host, and both answer within
        // the call, so no reply is left pending.
        registry.setMethodCallHandler(QStringLiteral("quorbel/system_voice_catalog"),
                                      [](const MethodCall&, MethodResult result) { result.success(ChannelList{}); });
        // A returning learner's permissions are read again at start: both still allowed. No
        // settings pane opens here.
        registry.setMethodCallHandler(QStringLiteral("quorbel/audio_permissions"),
                                      [](const MethodCall& call, MethodResult result) {
                                          // One handler serves the whole channel, so it branches
                                          // on the method name: this method is answered with a
                                          // list, any other with a status string.
                                          if (call.method == QStringLiteral("availableSettings")) {
                                              result.success(ChannelList{});
                                          } else {
                                              result.success(QStringLiteral("authorized"));
                                          }
                                      });
    }
    // Starts the host on the data folder as it is then (fresh unless a test wrote a state).
    void startHost() {
        // The folder path and the registry go into the factory, and the factory into the host, so
        // the three are made in this order.
        factory = ApplicationDependencyFactory::compose(folder.path(), PersistentDataMode::defaultData, registry);
        factory->useLearnerLanguage(LocaleId(QStringLiteral("en")));
        host = new ApplicationScreenHost(factory, [] {});
        host->resize(1440, 1004);
        // The qualified name calls Qt's own show(), whatever the host class may declare under that
        // name.
        host->QWidget::show();
        auto done = host->bootstrapDone();
        // The outcome is not examined here. The flush and settle() below carry the start forward,
        // and the tests then assert isBootstrapped().
        done.ignore();
        clock().flushMicrotasks();
        settle();
    }
    void TearDown() override {
        // The host goes first, while the factory and registry it was built on still exist.
        // Deleting is harmless if a test never started one, as the pointer is then null.
        delete host;
        clock().flushMicrotasks();
        ProductErrorReporter::resetForNewRun();
        EntryScreenTest::TearDown();
    }

    ApplicationDestination destination() const { return host->navigator()->destination(); }
    template <typename Screen>
    Screen* current() const {
        // Searches the view the host shows at this moment. The tests check the result for null
        // before using it, which also proves that the expected kind of screen is up.
        return first<Screen>(*host->currentView());
    }
    // Lets the effects of an input arrive: queued microtasks run first, then the widgets settle.
    // Call it after each step that navigates, before reading the destination or the current
    // screen.
    void pass() {
        clock().flushMicrotasks();
        settle();
    }

    // Members are destroyed in reverse order, so the factory releases its hold before the registry
    // and the folder go away.
    QTemporaryDir folder;
    test::UncaughtErrorCollector uncaught;
    ChannelRegistry registry;
    std::shared_ptr<ApplicationDependencyFactory> factory;
    ApplicationScreenHost* host = nullptr;
};

TEST_F(EntryNavigationTest, KeyboardAndPointerLeadFromWelcomeThroughTutorSelectionToDialectSelection) {
    startHost();
    ASSERT_TRUE(host->isBootstrapped());
    ASSERT_EQ(host->shownDestination(), ApplicationDestination::welcome);
    WelcomeScreen* welcome = current<WelcomeScreen>();
    ASSERT_NE(welcome, nullptr);
    EXPECT_EQ(welcome->objectName(), "welcome");

    // Keyboard: Tab reaches the start action, Return starts.
    host->activateWindow();
    // Focus is put on the host itself so that Tab starts from a known place and the start action
    // must be the first stop.
    host->setFocus();
    key(*host, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), welcome->hero()->startAction());
    key(*QApplication::focusWidget(), Qt::Key_Return);
    pass();
    EXPECT_EQ(destination(), ApplicationDestination::tutorSelection);
    TutorSelectionScreen* tutors = current<TutorSelectionScreen>();
    ASSERT_NE(tutors, nullptr);
    EXPECT_EQ(tutors->objectName(), "tutorSelection");
    EXPECT_EQ(tutors->frame()->header()->dialectMenu(), nullptr);

    // Back by pointer, start again by pointer.
    R11BackButton* back = tutors->frame()->header()->backButton();
    click(*back);
    pass();
    EXPECT_EQ(destination(), ApplicationDestination::welcome);
    // The screen is looked up again after each navigation, since a pointer from before may no
    // longer belong to the view shown.
    welcome = current<WelcomeScreen>();
    ASSERT_NE(welcome, nullptr);
    R11Cta* start = welcome->hero()->startAction();
    click(*start);
    pass();
    ASSERT_EQ(destination(), ApplicationDestination::tutorSelection);
    tutors = current<TutorSelectionScreen>();
    ASSERT_NE(tutors, nullptr);

    // A card's action by pointer chooses its tutor: dialect selection follows.
    TutorCard* card = tutors->grid()->card(3);
    ASSERT_NE(card, nullptr);
    click(*card->action());
    pass();
    EXPECT_EQ(destination(), ApplicationDestination::dialectSelection);
    ASSERT_TRUE(host->navigator()->selectedTutor().has_value());
    // Cards count from 0, so card(3) is the fourth. With no conversations stored in the fresh
    // folder, the grid follows the catalogue and the same index fits both.
    EXPECT_EQ(host->navigator()->selectedTutor()->id(), tutorCatalogIds()[3]);
    DialectSelectionScreen* dialect = current<DialectSelectionScreen>();
    ASSERT_NE(dialect, nullptr);
    EXPECT_EQ(dialect->objectName(), "dialectSelection");

    // Back by keyboard to tutor selection; a card by keyboard; then the British choice.
    key(*dialect->frame()->header()->backButton(), Qt::Key_Return);
    pass();
    EXPECT_EQ(destination(), ApplicationDestination::tutorSelection);
    tutors = current<TutorSelectionScreen>();
    ASSERT_NE(tutors, nullptr);
    key(*tutors->grid()->card(0)->action(), Qt::Key_Space);
    pass();
    ASSERT_EQ(destination(), ApplicationDestination::dialectSelection);
    dialect = current<DialectSelectionScreen>();
    ASSERT_NE(dialect, nullptr);
    key(*dialect->choice(EnglishDialect::uk), Qt::Key_Return);
    pass();
    // The choice has two effects: the navigator keeps the dialect, and the destination moves on
    // past the selection screens.
    EXPECT_EQ(host->navigator()->selectedDialect(), EnglishDialect::uk);
    EXPECT_EQ(destination(), ApplicationDestination::configureDialect);
    // The collector lives as long as the fixture, so this covers the start and each step above.
    EXPECT_TRUE(uncaught.errors().empty());
}

TEST_F(EntryNavigationTest, ReturningLearnersSeeTheirDialectMenuAndLastTutorFirst) {
    // The configuration supplies the dialect that the header menu needs, in contrast to the fresh
    // start, where the menu is null. The conversations supply the recent tutors.
    ApplicationStateFields fields;
    fields.userConfiguration = UserConfiguration(EnglishDialect::us, QStringLiteral("us-f"), QStringLiteral("us-m"),
                                                 std::nullopt, std::nullopt,
                                                 UserProfile(QStringLiteral("Ana"), EnglishLevel::advanced),
                                                 SpeechInputSetup(true, true, false));
    fields.conversations = ConversationMap{
        {QStringLiteral("nefira"), ConversationTurns{ConversationTurn::marker(QStringLiteral("variant-1"), QStringLiteral("English US"))}},
        {QStringLiteral("ruth-brennick"), ConversationTurns{ConversationTurn::marker(QStringLiteral("variant-2"), QStringLiteral("English US"))}},
    };
    // Kept in a named string because the QByteArrayView below only points into it and must not
    // outlive it.
    const std::string text = ApplicationStateJson::encodeText(ApplicationState(std::move(fields)));
    createDirectories(folder.path());
    // Written before startHost(), so that the host finds this state when it starts.
    replaceFileAtomically(QDir(folder.path()).filePath(QStringLiteral("application-data.json")),
                          QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    startHost();
    ASSERT_TRUE(host->isBootstrapped());
    ASSERT_EQ(destination(), ApplicationDestination::welcome);
    // Goes through the navigator directly, as pressing the start action is covered by the test
    // above.
    host->navigator()->beginTutorSelection();
    pass();
    ASSERT_EQ(destination(), ApplicationDestination::tutorSelection);
    TutorSelectionScreen* tutors = current<TutorSelectionScreen>();
    ASSERT_NE(tutors, nullptr);
    // The state's later conversation is the most recent one.
    EXPECT_EQ(tutors->inputs().recentTutorIds, (QStringList{"ruth-brennick", "nefira"}));
    // The most recent tutor moves to the front. Nefira is second in the recent list but is not
    // moved up with her.
    EXPECT_EQ(tutors->ordered().front().id(), "ruth-brennick");
    EXPECT_EQ(tutors->inputs().dialect, EnglishDialect::us);
    EXPECT_NE(tutors->frame()->header()->dialectMenu(), nullptr);
    // Nefira, fourth in the catalogue, is fifth in the grid behind the most recent tutor.
    ASSERT_NE(tutors->grid()->card(4), nullptr);
    // Index 3 in the catalogue becomes 4 because one tutor from further back was put in front. The
    // key names the action as continuing, and Nefira has a stored turn.
    EXPECT_EQ(tutors->grid()->card(4)->action()->property("elementKey").toString(), "continue-conversation-nefira");
}

// Needs no host or fixture: the function works out the list from the state alone.
TEST(EntryDestinationsTest, RecentTutorsAreThoseWithTurnsMostRecentFirst) {
    const auto turn = [](const char* id) {
        return ConversationTurn::marker(QString::fromLatin1(id), QStringLiteral("English UK"));
    };
    ApplicationStateFields fields;
    // Read backwards, the entries give someone-gone, garrick-fenwold, then nefira; ruth-brennick
    // is dropped for having no turns. The order of entry counts, not the alphabet, which read
    // backwards would put nefira before garrick-fenwold.
    fields.conversations = ConversationMap{
        {QStringLiteral("nefira"), ConversationTurns{turn("a")}},
        {QStringLiteral("ruth-brennick"), ConversationTurns{}},
        {QStringLiteral("garrick-fenwold"), ConversationTurns{turn("b")}},
        {QStringLiteral("someone-gone"), ConversationTurns{turn("c")}},
    };
    EXPECT_EQ(recentTutorIdsOf(ApplicationState(std::move(fields))),
              (QStringList{"someone-gone", "garrick-fenwold", "nefira"}));
    // A state with default fields gives an empty list.
    EXPECT_TRUE(recentTutorIdsOf(ApplicationState(ApplicationStateFields{})).isEmpty());
}

}  // namespace
}  // namespace quorbel
