/*
 * Drives the screen host, and the start-up view that creates it, with widgets, a state file in a
 * temporary folder and channel handlers that stand for the platform. startHost() composes the
 * services and creates the host; its bootstrap loads the state and checks the permissions, and
 * settleBootstrap() finishes it. After that the host shows a start-up failure, the permission
 * recovery view or the navigator's destination. What the bootstrap should find, in the file or
 * from the channels, has to be in place before it runs. Two clocks are involved: microtasks run
 * when the virtual scheduler is flushed, while painting, focus and posted events need Qt's event
 * loop, so some tests turn both.
 */
#include "product/screens/onboarding/onboarding_presentation_view.h"
#include "product/screens/shell/application_screen_host.h"

#include "foundation/async/virtual_scheduler.h"
#include "foundation/channels/channel_registry.h"
#include "foundation/files/file_operations.h"
#include "foundation/json/json.h"
#include "product/application/application_dependency_factory.h"
#include "product/application/interface_locale.h"
#include "product/application/starting_view.h"
#include "product/assets/asset_locator.h"
#include "product/implementations/worker_language_model_api.h"
#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/shared_english_texts.h"
#include "product/l10n/typography/product_fonts.h"
#include "product/models/tutor_catalog.h"
#include "product/reporting/product_error_reporter.h"
#include "product/screens/entry/tutor_selection_screen.h"
#include "product/screens/shell/application_startup_view.h"
#include "product/screens/shell/shell_views.h"
#include "product/services/conversation/conversation_service.h"
#include "product/services/onboarding/permission_recovery_controller.h"
#include "product/state/application_state_file.h"
#include "product/widgets/layout/design_canvas_viewport.h"
#include "product/widgets/shared/buttons/product_button.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/visual_element.h"
#include "product/widgets/shared/work_area/product_work_area.h"
#include "product/widgets/tutor/tutor_card.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/support/async_test_support.h"
#include "tests/support/named_pipe.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <functional>
#include <optional>

namespace quorbel {
namespace {

constexpr auto female = TutorVoiceGender::female;
constexpr auto male = TutorVoiceGender::male;

// Builds one entry in the form the catalogue channel answers with, all values as strings. The id
// serves as the name too, and the locale is the full tag, such as en-US.
ChannelMap voice(const char* id, const char* locale, const char* gender) {
    ChannelMap map;
    map.insert(QStringLiteral("id"), QString::fromUtf8(id));
    map.insert(QStringLiteral("name"), QString::fromUtf8(id));
    map.insert(QStringLiteral("locale"), QString::fromUtf8(locale));
    map.insert(QStringLiteral("gender"), QString::fromUtf8(gender));
    map.insert(QStringLiteral("quality"), voiceQualityWireName(VoiceQuality::basic));
    return map;
}

// The host is held as a plain pointer and deleted by the destructor. A test that deletes it early
// must set the pointer to null, and one that puts it into another widget must take it out again.
class ApplicationScreenHostTest : public ::testing::Test {
protected:
    ApplicationScreenHostTest() {
        installSharedEnglishTextsForTesting(std::make_shared<const SharedEnglishTexts>(
            SharedEnglishTexts::parse(AssetLocator::standard().read(sharedEnglishTextsAssetKey))));
        // The texts the tests compare, such as "Loading app data…", are English, so the interface
        // language is fixed and not left to the machine.
        installInterfaceLocale(LocaleId(QStringLiteral("en")));
        // No journal is opened here; the tests that read the recorded errors initialize the
        // reporter themselves.
        ProductErrorReporter::resetForNewRun();
        // The host's voice catalogue: the American pair.
        registry.setMethodCallHandler(QStringLiteral("quorbel/system_voice_catalog"),
                                      [](const MethodCall&, MethodResult result) {
                                          // The same answer for whatever method is called. The two
                                          // ids are those saved by configured(), which makes
                                          // American English ready and leaves British English
                                          // without a voice.
                                          result.success(ChannelList{voice("us-f", "en-US", "female"),
                                                                     voice("us-m", "en-US", "male")});
                                      });
        // The permissions: the status each query answers (authorized unless a test says otherwise),
        // and every call recorded.
        registry.setMethodCallHandler(QStringLiteral("quorbel/audio_permissions"),
                                      [this](const MethodCall& call, MethodResult result) {
                                          // Recorded before the branches, so calls that are
                                          // answered with an error appear in the list too. The
                                          // statuses are read from the fixture at the time of the
                                          // call, which lets a test change them halfway.
                                          permissionCalls.push_back(call.method);
                                          if (call.method == QStringLiteral("availableSettings")) {
                                              result.success(availableSettings);
                                          } else if (call.method == QStringLiteral("microphonePermissionStatus")) {
                                              answerStatus(microphoneStatus, result);
                                          } else if (call.method == QStringLiteral("speechRecognitionPermissionStatus")) {
                                              // The list of panes is answered further up, so a
                                              // pane can be listed and still fail to open.
                                              // restartApplication does not begin with "open" and
                                              // goes on succeeding.
                                              answerStatus(speechStatus, result);
                                          } else if (openSettingsFails && call.method.startsWith(QStringLiteral("open"))) {
                                              result.error(QStringLiteral("audio_permission_settings_unavailable"));
                                          } else {
                                              result.success();
                                          }
                                      });
    }
    // An empty status stands for a query that fails, as opposed to one that answers "denied".
    static void answerStatus(const QString& status, const MethodResult& result) {
        if (status.isEmpty()) {
            result.error(QStringLiteral("audio_permission_status_unavailable"), QStringLiteral("No answer."));
        } else {
            result.success(status);
        }
    }
    ~ApplicationScreenHostTest() override {
        // The host goes first, while the services it uses still exist; the flush then runs what is
        // still queued. Deleting a null host does nothing, so a test may have deleted it before.
        delete host;
        scheduler.flushMicrotasks();
        ProductErrorReporter::resetForNewRun();
        installSharedEnglishTextsForTesting(nullptr);
    }

    // Voice readiness keeps a timer running, so the scheduler never idles: settle what is due now
    // (microtasks and the results of background work).
    template <class T>
    T settleNow(const Future<T>& future) {
        future.ignore();
        scheduler.flushMicrotasks();
        // Virtual time does not move here, so a future that waits for a timer is reported at once
        // and the test does not hang.
        if (!future.isCompleted()) {
            throw StateError(QStringLiteral("The future did not complete."));
        }
        if (auto error = future.error()) {
            // Gives the test the original exception, so it can be expected by its type as with an
            // ordinary call.
            std::rethrow_exception(error);
        }
        // A Future<void> has no value to return, so the line below must not be compiled for it.
        if constexpr (!std::is_void_v<T>) {
            return future.value();
        }
    }

    QString stateFile() const { return QDir(folder.path()).filePath(QStringLiteral("application-data.json")); }
    // Call it before startHost(), since the bootstrap reads the file. The text is written in the
    // application's own encoding, so reading it back uses the normal decoder.
    void writeState(const ApplicationState& state) {
        const std::string text = ApplicationStateJson::encodeText(state);
        replaceFileAtomically(stateFile(), QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    }
    // A learner who has finished the American set-up, profile included, so choosing a tutor leads
    // straight to the conversation. The two arguments are what an earlier run may have left
    // behind: the screen to return to and a permission that was refused.
    static ApplicationState configured(std::optional<QString> returnScreen = std::nullopt,
                                       std::optional<PermissionInterruption> interruption = std::nullopt) {
        ApplicationStateFields fields;
        fields.userConfiguration =
            UserConfiguration(EnglishDialect::us, QStringLiteral("us-f"), QStringLiteral("us-m"), std::nullopt,
                              std::nullopt, UserProfile(QStringLiteral("Ana"), EnglishLevel::advanced),
                              SpeechInputSetup(true, true, false));
        fields.returnScreenId = std::move(returnScreen);
        fields.permissionInterruption = interruption;
        return ApplicationState(std::move(fields));
    }

    // Overwrites the host pointer without deleting what it pointed to; a test that starts a second
    // host deletes the first.
    void startHost() {
        // The temporary folder and the test's registry are handed in, so the state file and the
        // platform calls are both under the test's control.
        factory = ApplicationDependencyFactory::compose(folder.path(), PersistentDataMode::defaultData, registry);
        factory->useLearnerLanguage(LocaleId(QStringLiteral("en")));
        // The callback counts how often the host reports a normal surface. It stays at zero while
        // loading and while the recovery view stands in for the screens.
        host = new ApplicationScreenHost(factory, [this] { ++normalSurfaces; });
        host->resize(800, 600);
    }
    void settleBootstrap() {
        // bootstrapDone() completes without an error even when the bootstrap failed, so this does
        // not throw for a refused state file; such a test asks isBootstrapped() and
        // bootstrapError() afterwards. The second flush runs what the completion has queued.
        settleNow(host->bootstrapDone());
        scheduler.flushMicrotasks();
    }
    // The first text of the shown view (the text component has no meta-object of its own, so it is
    // told apart from other widgets by its type).
    QString shownText() const {
        // Searches the whole tree below the view and stops at the first text; a view without text
        // gives an empty string.
        for (QWidget* child : host->currentView()->findChildren<QWidget*>()) {
            if (const auto* text = dynamic_cast<const Text*>(child)) {
                return text->text();
            }
        }
        return {};
    }

    // Declared first and therefore destroyed last, after the services that keep their file in it.
    // The scheduler likewise outlives the registry and the factory.
    QTemporaryDir folder;
    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    ChannelRegistry registry;
    std::shared_ptr<ApplicationDependencyFactory> factory;
    ApplicationScreenHost* host = nullptr;
    int normalSurfaces = 0;
    QString microphoneStatus = QStringLiteral("authorized");
    QString speechStatus = QStringLiteral("authorized");
    std::vector<QString> permissionCalls;
    // Every request to open settings fails as when no settings program opened.
    bool openSettingsFails = false;
    // The settings panes that open, as the host lists them.
    ChannelList availableSettings{QStringLiteral("openMicrophoneSettings"), QStringLiteral("openSpeechRecognitionSettings"),
                                  QStringLiteral("openDictationSettings"), QStringLiteral("openSoundInputSettings")};
};

TEST_F(ApplicationScreenHostTest, LoadsFirstThenShowsTheNavigatorsDestinationAndNamesTheScreen) {
    startHost();
    // The loading view is there as soon as the host is built, before a single microtask has run.
    EXPECT_EQ(host->currentView()->objectName(), "application-bootstrap-loading");
    EXPECT_EQ(shownText(), "Loading app data…");
    EXPECT_EQ(normalSurfaces, 0);
    settleBootstrap();
    ASSERT_TRUE(host->isBootstrapped());
    // No state file was written, and that counts as an empty state and not as a failure: the
    // learner starts at the welcome screen.
    EXPECT_EQ(host->shownDestination(), ApplicationDestination::welcome);
    EXPECT_NE(host->currentView()->findChild<QWidget*>(QStringLiteral("welcome")), nullptr);
    EXPECT_EQ(ProductErrorReporter::currentScreen(), "welcome");
    EXPECT_GE(normalSurfaces, 1);

    host->navigator()->beginTutorSelection();
    // No flush is needed in between: the navigator notifies during the action, and the host has
    // changed its view and the reported screen name when the call returns.
    EXPECT_EQ(host->shownDestination(), ApplicationDestination::tutorSelection);
    EXPECT_EQ(ProductErrorReporter::currentScreen(), "tutorSelection");
}

// Each screen opens at its top in the window's view, wherever the last one was left, and the
// keyboard goes on at the control the new screen starts with (not at its "Back").
TEST_F(ApplicationScreenHostTest, ANewScreenOpensAtItsTopWithItsFirstControlFocused) {
    startHost();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* viewport = new DesignCanvasViewport(host, QSize(1180, 700));
    layout->addWidget(viewport);
    window.resize(1366, 600);  // lower than the canvas: the window scrolls
    window.show();
    // QApplication::focusWidget() answers only for the active window, so without this the focus
    // check below would find nothing.
    QApplication::setActiveWindow(&window);
    settleBootstrap();
    ASSERT_EQ(host->shownDestination(), ApplicationDestination::welcome);
    QScrollBar* bar = viewport->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->focusPolicy(), Qt::NoFocus);
    // Leaves the old screen scrolled to its end; from the top, the jump back to 0 would prove
    // nothing.
    bar->setValue(bar->maximum());
    host->navigator()->beginTutorSelection();
    EXPECT_EQ(bar->value(), 0);
    // The scroll position is checked right after the navigation, but the focus only after the
    // event loop has turned.
    QApplication::sendPostedEvents();
    QApplication::processEvents();
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(visualElementOf(*focused)->id, QStringLiteral("start-conversation-0"));
    EXPECT_TRUE(dynamic_cast<ProductButton*>(focused)->isFocusRingVisible());
    // The view follows the focus down only as far as the control (and its ring) needs.
    const QRect inView(focused->mapTo(viewport->viewport(), QPoint(0, 0)), focused->size());
    EXPECT_TRUE(viewport->viewport()->rect().contains(inView));
    // Going to the end of the range would also bring the control into view; the rule is to scroll
    // no further than needed.
    EXPECT_LT(bar->value(), bar->maximum());
    // A scroll area owns its widget, so without this the host would be deleted with the window and
    // then once more by the destructor.
    viewport->takeWidget();  // the fixture deletes the host
}

TEST_F(ApplicationScreenHostTest, ASavedReturnScreenIsTakenOnceAndRestored) {
    // The value has the form "conversation/" plus a tutor id. With a finished set-up and a tutor
    // from the catalogue it can be restored without a single action.
    writeState(configured(QStringLiteral("conversation/") + tutorCatalog().front().id()));
    startHost();
    settleBootstrap();
    EXPECT_EQ(host->shownDestination(), ApplicationDestination::conversation);
    EXPECT_EQ(host->currentView()->findChild<QWidget*>()->objectName(),
              "conversation-" + tutorCatalog().front().id());
    // Cleared in the file as well: the next start shows the normal first destination.
    scheduler.flushMicrotasks();
    // Reads the file and not the store, so the cleared value is shown to have been written and not
    // just changed in memory.
    const ApplicationState onDisk =
        ApplicationStateJson::decode(parseJson(readFileBytes(stateFile()).value_or(QByteArray())));
    EXPECT_FALSE(onDisk.returnScreenId().has_value());
}

TEST_F(ApplicationScreenHostTest, TheConversationScreenStaysWhileItsKeyStaysAndTakesTheOneShotValuesOnce) {
    writeState(configured());
    startHost();
    std::vector<ConversationScreenInputs> built;
    // Replaces the conversation screen with a label and copies the inputs, so the size of the list
    // is the number of times the host built that screen. It must be set before the conversation is
    // reached.
    host->setDestinationBuilder(ApplicationDestination::conversation, [&built](const ProductDestinationContext& context) {
        built.push_back(*context.conversation);
        auto* view = new QLabel(context.conversation->key);
        view->setObjectName(context.conversation->key);
        return view;
    });
    settleBootstrap();
    const Tutor& tutor = tutorCatalog().front();
    host->navigator()->beginTutorSelection();
    host->navigator()->selectTutor(tutor);
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built[0].key, "conversation-" + tutor.id());
    // No state but the finished set-up was saved, and the tutor was chosen by hand: this is a new
    // entry, to be handed to the screen once.
    EXPECT_TRUE(built[0].freshEntry);
    QWidget* shown = host->currentView();
    // A store change notifies the navigator; the screen stays, and the entry is not handed again.
    settleNow(factory->stateStore()->saveReturnScreenId(QStringLiteral("x")));
    // The host compares keys: the same tutor gives the same key, so the widget on screen is kept,
    // with whatever it holds, and the builder is not called again.
    EXPECT_EQ(host->currentView(), shown);
    EXPECT_EQ(built.size(), 1u);
    // The host took the value from the navigator when it built the screen, so nothing is left for
    // another reader.
    EXPECT_FALSE(host->navigator()->takeFreshConversationEntry());
}

TEST_F(ApplicationScreenHostTest, OnlyTheScreensThatMayListenGetTheRecognizerOfTheDialectReady) {
    std::vector<ChannelValue> prepared;
    registry.setMethodCallHandler(QStringLiteral("quorbel/speech_recognition"),
                                  [&prepared](const MethodCall& call, MethodResult result) {
                                      // Other calls on the channel succeed as well but are not
                                      // counted; a prepare call carries the dialect as its
                                      // argument.
                                      if (call.method == QStringLiteral("prepare")) {
                                          prepared.push_back(call.arguments);
                                      }
                                      result.success();
                                  });
    startHost();
    settleBootstrap();
    host->navigator()->beginTutorSelection();
    scheduler.flushMicrotasks();
    EXPECT_TRUE(prepared.empty()) << "welcome and tutor selection never listen";

    // No configuration is saved, so the tutor leads to the dialect choice, and choosing British
    // English opens its set-up.
    host->navigator()->selectTutor(tutorCatalog().front());
    // The future is not awaited, because the checks look at the screen and the channel instead.
    host->navigator()->selectDialect(EnglishDialect::uk).ignore();
    scheduler.flushMicrotasks();
    ASSERT_EQ(host->shownDestination(), ApplicationDestination::configureDialect);
    // One call and no more: American English is not prepared on the way to the British set-up.
    ASSERT_EQ(prepared.size(), 1u);
    EXPECT_EQ(prepared[0], ChannelValue(ChannelMap{{QStringLiteral("dialect"), QStringLiteral("uk")}}));
}

// A state file that is refused at start-up (not JSON, or something else in its place) shows the
// start-up failure with its reason and stays as it was. The failure is recorded once, as one the
// screen shows, never as an error that nothing handled.
TEST_F(ApplicationScreenHostTest, AStateFileRefusedAtStartUpShowsTheStartupFailureAndIsRecordedAsShown) {
    const QString journal = QDir(folder.path()).filePath(QStringLiteral("unhandled-ui-errors.jsonl"));
    const QString elsewhere = QDir(folder.path()).filePath(QStringLiteral("elsewhere.json"));
    enum class InPlace { notJson, namedPipe, folder, symbolicLink };
    const struct {
        const char* name;
        InPlace inPlace;
        const char* reason;
    } cases[] = {
        {"not JSON", InPlace::notJson, "Application data is not valid JSON"},
        {"a named pipe", InPlace::namedPipe, "a named pipe is in its place"},
        {"a folder", InPlace::folder, "a folder is in its place"},
        {"a symbolic link", InPlace::symbolicLink, "not a symbolic link"},
    };
    createDirectories(folder.path());
    // The target of the symbolic link. Its content is valid JSON, so that case can be refused for
    // being a link and not for what it leads to.
    replaceFileAtomically(elsewhere, QByteArray("{}"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left. QFile::remove() takes away a plain file or a pipe,
        // removeRecursively() a folder; for each case one of the two has nothing to do.
        QFile::remove(journal);
        QFile::remove(stateFile());
        QDir(stateFile()).removeRecursively();
        // Declared outside the switch so that the pipe still exists after the start, when it is
        // asked whether a reader waited on it.
        std::optional<test::NamedPipe> pipe;
        switch (c.inPlace) {
        case InPlace::notJson:
            // An object that is opened and never closed, as in a file that was cut off.
            replaceFileAtomically(stateFile(), QByteArray("{\"userConfiguration\": "));
            break;
        case InPlace::namedPipe:
            pipe.emplace(stateFile());
            break;
        case InPlace::folder:
            // The inner folder makes it non-empty, so neither a rename over it nor a plain removal
            // could quietly clear it out of the way.
            ASSERT_TRUE(QDir().mkpath(stateFile() + QStringLiteral("/inside")));
            break;
        case InPlace::symbolicLink:
            ASSERT_TRUE(QFile::link(elsewhere, stateFile()));
            break;
        }
        const QFileInfo before(stateFile());
        ProductErrorReporter::resetForNewRun();
        // The journal file was deleted at the top of the loop, so the lines counted below belong
        // to this case alone.
        settleNow(ProductErrorReporter::initialize([journal]() { return ProductErrorJournal::openAt(journal); }));
        startHost();
        settleBootstrap();
        EXPECT_FALSE(host->isBootstrapped());
        // The failure is kept by the host and turned into text on screen; settleBootstrap()
        // returned normally.
        ASSERT_TRUE(host->bootstrapError());
        EXPECT_TRUE(shownText().startsWith(QStringLiteral("The app could not start: "))) << shownText().toStdString();
        EXPECT_TRUE(shownText().contains(QLatin1String(c.reason))) << shownText().toStdString();
        const QFileInfo after(stateFile());
        EXPECT_EQ(after.isSymLink(), before.isSymLink());
        EXPECT_EQ(after.isDir(), before.isDir());
        EXPECT_EQ(after.lastModified(), before.lastModified());
        // Opening a named pipe for reading blocks until a writer comes, which would freeze the
        // start. The kind of file has to be known before it is opened.
        EXPECT_FALSE(pipe && pipe->wasWaitedOn()) << "the pipe was opened";
        scheduler.flushMicrotasks();
        const QByteArray written = readFileBytes(journal).value_or(QByteArray());
        const QList<QByteArray> lines = written.split('\n');
        ASSERT_EQ(lines.size(), 2) << written.toStdString();  // one line and its line feed
        EXPECT_EQ(parseJson(lines[0])["event"], "visible_error_widget");
        // The order matters: the host uses the factory, so it goes first. The null pointer keeps
        // the destructor from deleting it again, and the flush runs what both left queued before
        // the next case starts.
        delete host;
        host = nullptr;
        factory.reset();
        scheduler.flushMicrotasks();
    }
    // Nothing was written through the link into the file it points to.
    EXPECT_EQ(readFileBytes(elsewhere), QByteArray("{}"));
}

// A tutor chosen while the state file cannot be replaced (a folder in its place: every rename fails):
// its conversation opens, its entry cannot be saved, and the learner is back at the tutor choice,
// which says so. The failure is recorded once, as one the screen shows; the learner chooses again.
TEST_F(ApplicationScreenHostTest, ATutorChoiceThatCannotBeSavedIsShownOnTheTutorChoiceAndRecordedAsShown) {
    ProductFonts::registerAll(AssetLocator::standard());  // for the pictures
    const QString journal = QDir(folder.path()).filePath(QStringLiteral("unhandled-ui-errors.jsonl"));
    settleNow(ProductErrorReporter::initialize([journal]() { return ProductErrorJournal::openAt(journal); }));
    // With the set-up finished, a chosen card opens the conversation directly, and saving that
    // entry is the write that will fail.
    writeState(configured());
    startHost();
    host->resize(1366, 744);
    static_cast<QWidget*>(host)->show();
    QApplication::setActiveWindow(host);
    settleBootstrap();
    // The store writes on a thread of its own: wait for what it posts back, not for a time.
    const auto turnUntil = [this](const std::function<bool()>& done) {
        QElapsedTimer guard;
        guard.start();
        while (!done() && guard.elapsed() < 60'000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            scheduler.flushMicrotasks();
            scheduler.advance(Milliseconds(16));
        }
        return done();
    };
    const auto journalLines = [&journal] {
        QList<QByteArray> lines = readFileBytes(journal).value_or(QByteArray()).split('\n');
        // The journal ends with a line feed, so splitting leaves an empty piece after the last
        // line; without this, one record would count as two.
        lines.removeAll(QByteArray());
        return lines;
    };
    // The screen the host shows, by its destination's key.
    const auto tutorSelection = [this] {
        // Null when the host shows another screen, which callers check before using it.
        return dynamic_cast<TutorSelectionScreen*>(
            host->currentView()->findChild<QWidget*>(QStringLiteral("tutorSelection")));
    };
    const auto choose = [&tutorSelection](int index) {
        auto* screen = tutorSelection();
        // An ASSERT inside a lambda leaves the lambda only, so the test goes on after a missing
        // card and fails at the next check.
        ASSERT_NE(screen, nullptr);
        QApplication::processEvents();
        ASSERT_NE(screen->grid()->card(index), nullptr);
        screen->grid()->card(index)->action()->click();
    };
    host->navigator()->beginTutorSelection();
    QApplication::processEvents();
    // Done after the bootstrap has read the file: a folder in its place from the beginning would
    // have stopped the start itself.
    ASSERT_TRUE(QFile::remove(stateFile()));
    ASSERT_TRUE(QDir().mkpath(stateFile() + QStringLiteral("/in-the-way")));

    choose(0);
    // The conversation opens before the save has finished; the write's failure arrives later, from
    // the store's own thread.
    EXPECT_EQ(host->shownDestination(), ApplicationDestination::conversation);
    // Waits for the record in the journal and not for a screen, since the screen is what the next
    // line judges.
    ASSERT_TRUE(turnUntil([&] { return !journalLines().isEmpty(); })) << "the failed save left no trace";
    ASSERT_EQ(host->shownDestination(), ApplicationDestination::tutorSelection) << "the learner was left where nothing said so";
    auto* screen = tutorSelection();
    ASSERT_NE(screen, nullptr);
    QApplication::processEvents();
    ASSERT_NE(screen->saveError(), nullptr);
    EXPECT_TRUE(screen->saveError()->isVisible());
    EXPECT_EQ(screen->saveError()->text(), AppLocalizations::of()->tutorSelectionSaveError());
    // The line has to reach a screen reader too, so its accessible name is compared as well as its
    // visible text.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(screen->saveError())->text(QAccessible::Name),
              AppLocalizations::of()->tutorSelectionSaveError());
    // The three rectangles are brought into the coordinates of the screen, because the widgets may
    // have different parents and their own positions could not be compared.
    const QRect error(screen->saveError()->mapTo(screen, QPoint(0, 0)), screen->saveError()->size());
    const QRect subtitle(screen->subtitle()->mapTo(screen, QPoint(0, 0)), screen->subtitle()->size());
    const QRect grid(screen->scrollArea()->mapTo(screen, QPoint(0, 0)), screen->scrollArea()->size());
    // QRect::bottom() is the last row inside the rectangle: a subtitle at 0 that is 20 high has
    // bottom 19, and a line directly under it starts at 20.
    EXPECT_GE(error.top(), subtitle.bottom());
    EXPECT_LE(error.bottom(), grid.top()) << "under the subtitle, above the cards";
    for (const qreal ratio : {1.0, 2.0}) {
        const QString directory = QCoreApplication::applicationDirPath() + QStringLiteral("/entry-screens");
        QDir().mkpath(directory);
        // The image has the screen's size times the ratio, and the ratio is set on it, so the
        // drawing fills it: at 2.0 a screen 1000 wide gives 2000 pixels. The two files end in @1x
        // and @2x.
        QImage image(screen->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        // A new QImage has undefined content, so places the screen does not paint would otherwise
        // show leftovers.
        image.fill(Qt::white);
        screen->render(&image);
        // The pictures are for looking at and are not compared with anything; the test requires
        // only that they can be saved.
        EXPECT_TRUE(image.save(QStringLiteral("%1/tutor-selection-save-error@%2x.png").arg(directory).arg(ratio)));
    }
    // Recorded once, as shown.
    scheduler.flushMicrotasks();
    QList<QByteArray> lines = journalLines();
    ASSERT_EQ(lines.size(), 1) << readFileBytes(journal).value_or(QByteArray()).toStdString();
    EXPECT_EQ(parseJson(lines[0])["event"], "visible_error_widget");
    // The failure was dealt with by the screen, so nothing may reach the collector of unhandled
    // errors too.
    EXPECT_TRUE(uncaught.errors().empty());

    // The folder is out of the way again: the next choice holds, and the line has gone with it.
    ASSERT_TRUE(QDir(stateFile()).removeRecursively());
    // Another card than before, on the same running host: a failed save must not block later ones.
    choose(1);
    EXPECT_EQ(host->shownDestination(), ApplicationDestination::conversation);
    EXPECT_FALSE(host->navigator()->tutorChoiceUnsaved());
    // A regular file where the folder was shows that the store has written again.
    ASSERT_TRUE(turnUntil([&] { return QFileInfo(stateFile()).isFile(); }));
    // A late failure would bring the learner back to the tutor choice. These turns give it time to
    // arrive before the screen and the journal are checked a last time.
    for (int turn = 0; turn < 10; ++turn) {
        QCoreApplication::processEvents();
        scheduler.flushMicrotasks();
    }
    EXPECT_EQ(host->shownDestination(), ApplicationDestination::conversation);
    EXPECT_EQ(journalLines().size(), 1);
}

TEST_F(ApplicationScreenHostTest, LifecycleChangesReachVoiceReadiness) {
    writeState(configured());
    startHost();
    settleBootstrap();
    // Qt's states mapped; on X11 only active and inactive ever arrive.
    EXPECT_EQ(ApplicationScreenHost::lifecycleStateOf(Qt::ApplicationActive), ApplicationLifecycleState::resumed);
    EXPECT_EQ(ApplicationScreenHost::lifecycleStateOf(Qt::ApplicationInactive), ApplicationLifecycleState::inactive);
    EXPECT_EQ(ApplicationScreenHost::lifecycleStateOf(Qt::ApplicationHidden), ApplicationLifecycleState::hidden);
    EXPECT_EQ(ApplicationScreenHost::lifecycleStateOf(Qt::ApplicationSuspended), ApplicationLifecycleState::paused);
    // The loaded configuration warmed the American pair.
    EXPECT_EQ(host->voiceReadiness()->lastPreparedVoices(), "us-f|us-m");
    // A trip through hidden and back keeps the same pair. The value names the pair prepared last;
    // it does not tell whether resuming prepared it again.
    host->didChangeLifecycle(ApplicationLifecycleState::hidden);
    host->didChangeLifecycle(ApplicationLifecycleState::resumed);
    EXPECT_EQ(host->voiceReadiness()->lastPreparedVoices(), "us-f|us-m");
}

TEST_F(ApplicationScreenHostTest, TheStartupViewShowsTheCompositionFailureOrTheReadyHost) {
    writeState(configured());
    // Completed by the test, so the starting view can be seen for as long as the composition is
    // open.
    Promise<std::shared_ptr<ApplicationDependencyFactory>> composition;
    ApplicationStartupView startup([&composition]() { return composition.future(); }, LocaleId(QStringLiteral("en")));
    QCoreApplication::processEvents();
    EXPECT_EQ(startup.home()->objectName(), "application-starting");
    // The composition itself fails, before there is a factory or a host, so the start-up view has
    // to show the reason on its own.
    composition.completeError(std::make_exception_ptr(
        ArgumentError(QStringLiteral("persistent data mode"), QStringLiteral("must equal clean, default, or personal"),
                      QStringLiteral("Default"))));
    scheduler.flushMicrotasks();
    ASSERT_NE(startup.findChild<Text*>(StartupFailureView::textKey), nullptr);
    EXPECT_TRUE(startup.findChild<Text*>(StartupFailureView::textKey)->text().startsWith("The app could not start: "));
    // After a failed composition there is no factory; a caller must check for null before using
    // it.
    EXPECT_EQ(startup.factory(), nullptr);

    // A second view, because the first has ended in its failure. This one gets a factory that is
    // ready at once.
    ApplicationStartupView ready(
        [this]() {
            return makeReadyFuture(
                ApplicationDependencyFactory::compose(folder.path(), PersistentDataMode::defaultData, registry));
        },
        LocaleId(QStringLiteral("en")));
    // Two steps: the composition starts in a turn of the event loop, and its result arrives
    // through a microtask.
    QCoreApplication::processEvents();
    scheduler.flushMicrotasks();
    ASSERT_NE(ready.factory(), nullptr);
    EXPECT_EQ(ready.home()->objectName(), "application-ready");
    // A container known by its identifier, not read out by it.
    EXPECT_EQ(ready.home()->property(VisualElementProperties::accessibilityIdentifier).toString(), "application-ready");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(ready.home())->role(), QAccessible::Grouping);
    EXPECT_NE(QAccessible::queryAccessibleInterface(ready.home())->text(QAccessible::Name), "application-ready");
    EXPECT_EQ(ready.factory()->languageModelApi()->learnerLanguage(), LocaleId(QStringLiteral("en")));
    // The start-up view is ready before its host is: the home already shows "application-ready"
    // while the host's own bootstrap still has to be settled.
    settleNow(ready.screenHost()->bootstrapDone());
    QCoreApplication::processEvents();
    scheduler.flushMicrotasks();
    // rendered() is checked last, after the host has finished its bootstrap and the event loop has
    // turned once more.
    EXPECT_TRUE(ready.rendered().isCompleted());
}

// Counts the paints of the widgets of one window.
class PaintCounter final : public QObject {
public:
    // Null until the test sets it. QWidget::window() does not return null, so nothing is counted
    // before that.
    QWidget* window = nullptr;
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter sees the events of all objects in the program, so the type is checked before
        // the cast. Comparing the window includes the child widgets, which get paint events of
        // their own.
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == window) {
            ++paints;
        }
        // False lets the event go on to its widget; true would swallow the paints being counted.
        return false;
    }
};

TEST_F(ApplicationScreenHostTest, InAWindowThatShowsTheServicesAreComposedAfterTheFirstFrameOfTheStartingView) {
    PaintCounter counter;
    // Stays -1 if the composition never ran, so the check for at least one paint fails then as
    // well.
    int paintsBeforeComposing = -1;
    ApplicationStartupView startup(
        [&]() {
            // The count is read at the moment of composing; paints that come later do not matter.
            paintsBeforeComposing = counter.paints;
            return makeReadyFuture(
                ApplicationDependencyFactory::compose(folder.path(), PersistentDataMode::defaultData, registry));
        },
        LocaleId(QStringLiteral("en")));
    // Set before show(), so the very first paint of this window is counted.
    counter.window = &startup;
    QCoreApplication::instance()->installEventFilter(&counter);
    startup.resize(400, 300);
    startup.show();
    QElapsedTimer waited;
    waited.start();
    // Up to 30 seconds of real time, because paint events come from the window system and not from
    // the virtual scheduler.
    while (!startup.composed().isCompleted() && waited.elapsed() < 30'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        scheduler.flushMicrotasks();
    }
    ASSERT_TRUE(startup.composed().isCompleted());
    QCoreApplication::instance()->removeEventFilter(&counter);
    EXPECT_GE(paintsBeforeComposing, 1);
    EXPECT_EQ(startup.home()->objectName(), "application-ready");
}

// The pixels of `after` that differ from `before`, as their bounding box (null when none).
QRect changedArea(const QImage& before, const QImage& after) {
    QRect changed;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            if (before.pixel(x, y) != after.pixel(x, y)) {
                // Uniting with the null rectangle gives the other one, so the first difference
                // needs no special case and equal images return QRect().
                changed |= QRect(x, y, 1, 1);
            }
        }
    }
    return changed;
}

TEST_F(ApplicationScreenHostTest, UntilTheFacesAreInTheStartupViewShowsItsWorkAreaWithoutTextAndComposesNothing) {
    for (const bool facesFail : {false, true}) {
        SCOPED_TRACE(facesFail ? "the faces fail" : "the faces come in");
        // Stands for the loading of the font faces and is left open, so the view can be examined
        // before they are in.
        Promise<void> faces;
        int compositions = 0;
        ApplicationStartupView startup(
            [&]() {
                ++compositions;
                return makeReadyFuture(
                    ApplicationDependencyFactory::compose(folder.path(), PersistentDataMode::defaultData, registry));
            },
            LocaleId(QStringLiteral("en")), {}, faces.future());
        startup.resize(1440, 1004);
        // Turns both clocks while the faces are still missing; a view that did not wait for them
        // would compose its services here.
        QCoreApplication::processEvents();
        scheduler.flushMicrotasks();
        const auto texts = [&startup] {
            int count = 0;
            // Counts the text components by their type over the whole tree, so a text that sits
            // deep inside the work area is found as well.
            for (QWidget* widget : startup.findChildren<QWidget*>()) {
                count += dynamic_cast<Text*>(widget) != nullptr ? 1 : 0;
            }
            return count;
        };
        EXPECT_NE(dynamic_cast<ProductWorkArea*>(startup.home()), nullptr);
        EXPECT_EQ(texts(), 0);
        EXPECT_EQ(compositions, 0);
        // Taken before the faces arrive, as the picture with which both outcomes are compared.
        const QImage bare = startup.grab().toImage();

        if (facesFail) {
            faces.completeError(std::make_exception_ptr(
                AssetLoadError(QStringLiteral("assets/fonts/onest/Onest-Bold.ttf"), QStringLiteral("missing"))));
        } else {
            faces.complete();
        }
        scheduler.flushMicrotasks();
        if (facesFail) {
            // A full turn of both clocks, which is enough to compose in the other case, shows that
            // missing faces hold the composition back.
            QCoreApplication::processEvents();
            scheduler.flushMicrotasks();
            EXPECT_EQ(texts(), 0);
            EXPECT_EQ(compositions, 0);
            // Not one pixel may differ: no fallback text is drawn when the faces fail. The rest of
            // the loop is for faces that came in, hence the continue.
            EXPECT_EQ(changedArea(bare, startup.grab().toImage()), QRect());
            continue;
        }
        // Microtasks alone bring the starting text; the event loop has not turned since the faces
        // came in.
        ASSERT_EQ(startup.home()->objectName(), "application-starting");
        // Only "Starting the app…" comes in: every other pixel stays where it was.
        const auto* starting = dynamic_cast<StartingView*>(startup.home());
        const QImage withText = startup.grab().toImage();
        const QRect changed = changedArea(bare, withText);
        EXPECT_FALSE(changed.isEmpty());
        // Takes the place of the text in the coordinates of the start-up view, the same as those
        // of the grabbed pictures. This counts on one picture pixel for each widget pixel.
        QRect status;
        for (QWidget* widget : starting->findChildren<QWidget*>()) {
            if (auto* text = dynamic_cast<Text*>(widget)) {
                status = QRect(text->mapTo(&startup, QPoint(0, 0)), text->size());
            }
        }
        // The text's own rectangle may be larger than its letters, so the changed area has to lie
        // inside it and need not fill it.
        EXPECT_TRUE(status.contains(changed)) << "changed " << changed.x() << "," << changed.y() << " "
                                              << changed.width() << "x" << changed.height();
        EXPECT_EQ(compositions, 0) << "the composition waits for a later turn";
        // The composition starts in this turn and not with the text, which leaves the event loop
        // the chance to paint the text first.
        QCoreApplication::processEvents();
        scheduler.flushMicrotasks();
        EXPECT_EQ(compositions, 1);
        EXPECT_EQ(startup.home()->objectName(), "application-ready");
    }
}

TEST_F(ApplicationScreenHostTest, AStoredInterruptionStillRefusedShowsTheRecoveryViewWhichSavesTheReturnScreenBeforeRestarting) {
    writeState(configured(std::nullopt, PermissionInterruption::microphone));
    // Set before the start, because the bootstrap asks for the status: a stored interruption is
    // shown again only if the permission is still refused.
    microphoneStatus = QStringLiteral("denied");
    startHost();
    settleBootstrap();
    EXPECT_EQ(host->shownInterruption(), PermissionInterruption::microphone);
    // While the recovery view is up no destination counts as shown, although the navigator still
    // has one.
    EXPECT_EQ(host->shownDestination(), std::nullopt);
    EXPECT_EQ(host->currentView()->objectName(), "audio-permission-recovery");
    EXPECT_NE(dynamic_cast<OnboardingPermissionRecoveryView*>(host->currentView()), nullptr);
    EXPECT_EQ(normalSurfaces, 0);
    // The page's own "Check again" saves the return screen, then restarts.
    host->currentView()->findChild<QAbstractButton*>(QStringLiteral("recheck-audio-permission"))->click();
    scheduler.flushMicrotasks();
    // The last entry is looked at, since the queries of the bootstrap stand before it in the list.
    EXPECT_EQ(permissionCalls.back(), "restartApplication");
    EXPECT_EQ(factory->stateStore()->data()->returnScreenId(), QStringLiteral("onboarding/microphone"));

    std::vector<PermissionRecoveryViewContext> built;
    // Setting a builder while the recovery view is shown builds the view again at once, so the
    // list has its first entry without another event.
    host->setPermissionRecoveryViewBuilder([&built](const PermissionRecoveryViewContext& context) {
        built.push_back(context);
        return new QLabel(QStringLiteral("recovery"));
    });
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built[0].interruption, PermissionInterruption::microphone);
    EXPECT_EQ(built[0].dialect, EnglishDialect::us);
    // The navigator moves underneath; the recovery view stays in place of every destination.
    host->navigator()->beginTutorSelection();
    EXPECT_EQ(built.size(), 1u);
    EXPECT_EQ(host->shownInterruption(), PermissionInterruption::microphone);

    // Drops the earlier calls so that the next comparison can cover the whole list: one request,
    // for the pane that fits the interruption.
    permissionCalls.clear();
    settleNow(built[0].onOpenSettings());
    EXPECT_EQ(permissionCalls, std::vector<QString>{QStringLiteral("openMicrophoneSettings")});
    // Not in a conversation: the return screen is the microphone step, saved before the restart.
    settleNow(built[0].onRecheck());
    EXPECT_EQ(permissionCalls.back(), "restartApplication");
    EXPECT_EQ(factory->stateStore()->data()->returnScreenId(), QStringLiteral("onboarding/microphone"));
    // Asking for a restart does not clear the interruption. It stays stored, so the next start
    // checks the permission again.
    EXPECT_EQ(factory->stateStore()->data()->permissionInterruption(), PermissionInterruption::microphone);
}

TEST_F(ApplicationScreenHostTest, AnInterruptionInAConversationShowsTheRecoveryViewUntilTheStartupCheckClearsIt) {
    writeState(configured());
    startHost();
    std::vector<PermissionRecoveryViewContext> built;
    // Set before the bootstrap, so a recovery view shown by mistake would be in the list; the
    // check for one entry further down covers the whole run.
    host->setPermissionRecoveryViewBuilder([&built](const PermissionRecoveryViewContext& context) {
        built.push_back(context);
        auto* view = new QLabel(QStringLiteral("recovery"));
        view->setObjectName(QStringLiteral("recovery"));
        return view;
    });
    settleBootstrap();
    // Everything authorized: the check asked (after which settings panes open) and left the normal
    // screens.
    EXPECT_EQ(permissionCalls, (std::vector<QString>{QStringLiteral("availableSettings"),
                                                     QStringLiteral("microphonePermissionStatus"),
                                                     QStringLiteral("speechRecognitionPermissionStatus")}));
    const Tutor& tutor = tutorCatalog().front();
    host->navigator()->beginTutorSelection();
    host->navigator()->selectTutor(tutor);
    ASSERT_EQ(host->shownDestination(), ApplicationDestination::conversation);

    // The conversation reports a refused permission: the recovery view replaces the screen.
    microphoneStatus = QStringLiteral("denied");
    // Calls the hook that the conversation service uses for a refused permission, which spares the
    // test a recording session.
    settleNow(factory->conversationService()->services().onPermissionRequired());
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built[0].interruption, PermissionInterruption::conversation);
    EXPECT_EQ(host->currentView()->objectName(), "recovery");
    settleNow(built[0].onRecheck());
    // The navigator still holds the tutor under the recovery view, so the saved screen is this
    // conversation and not the microphone step of the test above.
    EXPECT_EQ(factory->stateStore()->data()->returnScreenId(), "conversation/" + tutor.id());

    // The permission is back: the check clears the interruption and the conversation shows again,
    // without a new bootstrap.
    microphoneStatus = QStringLiteral("authorized");
    // Asks for the statuses again. With the permission back, the stored interruption is removed,
    // and the host's change of view follows from that change in the store.
    settleNow(factory->permissionRecoveryController()->checkStartup());
    EXPECT_FALSE(factory->stateStore()->data()->permissionInterruption().has_value());
    EXPECT_EQ(host->shownInterruption(), std::nullopt);
    EXPECT_EQ(host->shownDestination(), ApplicationDestination::conversation);
}

// Where the permission's settings do not open, the recovery view offers "Check again" alone; a
// pane that stops opening is taken off the view, not reported.
TEST_F(ApplicationScreenHostTest, TheRecoveryViewOffersTheSettingsOnlyWhileTheyOpen) {
    writeState(configured(std::nullopt, PermissionInterruption::microphone));
    microphoneStatus = QStringLiteral("denied");
    startHost();
    std::vector<PermissionRecoveryViewContext> built;
    host->setPermissionRecoveryViewBuilder([&built](const PermissionRecoveryViewContext& context) {
        built.push_back(context);
        return new QLabel(QStringLiteral("recovery"));
    });
    settleBootstrap();
    ASSERT_EQ(built.size(), 1u);
    // The callback itself is the sign: a view offers the settings button when the function is set,
    // and an empty function means that there is nothing to open.
    ASSERT_TRUE(static_cast<bool>(built.back().onOpenSettings));

    // The settings program went away: opening fails, the host now lists no pane, and the view is
    // built again without the button.
    registry.setMethodCallHandler(QStringLiteral("quorbel/audio_permissions"), [this](const MethodCall& call,
                                                                                       MethodResult result) {
        permissionCalls.push_back(call.method);
        if (call.method == QStringLiteral("availableSettings")) {
            result.success(ChannelList{});
        } else {
            result.error(QStringLiteral("audio_permission_settings_unavailable"));
        }
    });
    // Settles without throwing although the pane did not open: the failure ends in a new view and
    // not in an error for the caller.
    settleNow(built.back().onOpenSettings());
    ASSERT_EQ(built.size(), 2u);
    EXPECT_FALSE(static_cast<bool>(built.back().onOpenSettings));
    // Tells the new view to say what happened, since the button the learner pressed is gone from
    // it. "Check again" stays as the way on.
    EXPECT_TRUE(built.back().settingsNotOpened);
    EXPECT_TRUE(static_cast<bool>(built.back().onRecheck));
    EXPECT_EQ(host->shownInterruption(), PermissionInterruption::microphone);
    EXPECT_TRUE(uncaught.errors().empty());
}

// A press of the recovery view's settings button that opened nothing (every program the host tried
// failed at once, though it still lists the pane as installed): the button gives way to the line
// that says so, and the keyboard focus stays in the view, on "Check again".
TEST_F(ApplicationScreenHostTest, TheRecoverySettingsButtonThatOpenedNothingGivesWayToALineThatSaysSo) {
    writeState(configured(std::nullopt, PermissionInterruption::microphone));
    microphoneStatus = QStringLiteral("denied");
    availableSettings = ChannelList{QStringLiteral("openMicrophoneSettings")};
    startHost();
    settleBootstrap();
    host->resize(1366, 744);
    static_cast<QWidget*>(host)->show();
    QApplication::setActiveWindow(host);
    QApplication::processEvents();
    // A view that was replaced can still be in the tree until it is deleted, so a widget found by
    // name counts only if it is visible.
    const auto shownNamed = [this](const QString& name) -> QWidget* {
        for (QWidget* widget : host->findChildren<QWidget*>(name)) {
            if (widget->isVisible()) {
                return widget;
            }
        }
        return nullptr;
    };
    auto* settings = qobject_cast<QAbstractButton*>(shownNamed(QStringLiteral("open-microphone-settings")));
    ASSERT_NE(settings, nullptr);

    // Switched on after the view was built, so the button is offered and the press then fails. The
    // handler goes on listing the pane as available.
    openSettingsFails = true;
    // The focus is put on the button that is about to disappear; otherwise the check for lost
    // focus would test nothing.
    settings->setFocus(Qt::TabFocusReason);
    settings->click();
    // Several rounds of both clocks, because the failed answer comes through microtasks while the
    // exchange of widgets and the focus pass through Qt's events.
    for (int turn = 0; turn < 3; ++turn) {
        scheduler.flushMicrotasks();
        QApplication::processEvents();
    }
    // One press makes one request: the view must not try again by itself.
    EXPECT_EQ(std::count(permissionCalls.begin(), permissionCalls.end(), QStringLiteral("openMicrophoneSettings")), 1);
    EXPECT_EQ(shownNamed(QStringLiteral("open-microphone-settings")), nullptr) << "the button stays";
    auto* said = dynamic_cast<Text*>(shownNamed(QStringLiteral("settings-not-opened")));
    ASSERT_NE(said, nullptr) << "nothing on screen says that the settings did not open";
    EXPECT_EQ(said->text(), AppLocalizations::of()->commonSettingsNotOpenedLabel());
    ASSERT_NE(QApplication::focusWidget(), nullptr) << "the keyboard focus was lost";
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("recheck-audio-permission"));
    EXPECT_EQ(host->shownInterruption(), PermissionInterruption::microphone);
    EXPECT_TRUE(uncaught.errors().empty());
}

TEST_F(ApplicationScreenHostTest, AFailedPermissionCheckOrViewIsRecordedAndShown) {
    // A status query that fails ends the bootstrap in the start-up failure view.
    writeState(configured());
    // An empty status makes the query fail, which is different from "denied": without an answer
    // the host can choose neither the normal screens nor the recovery view.
    microphoneStatus.clear();
    startHost();
    settleBootstrap();
    EXPECT_FALSE(host->isBootstrapped());
    EXPECT_TRUE(shownText().startsWith(QStringLiteral("The app could not start: "))) << shownText().toStdString();
    // Deleted here because startHost() would only overwrite the pointer. The state file stays, so
    // the second host starts with the same set-up.
    delete host;
    host = nullptr;

    // A screen whose view fails to build: recorded as a visible error, its text shown in its place.
    microphoneStatus = QStringLiteral("authorized");
    startHost();
    // Set before the screen is reached, so the exception is thrown while the host is changing over
    // to it.
    host->setDestinationBuilder(ApplicationDestination::tutorSelection, [](const ProductDestinationContext&) -> QWidget* {
        throw StateError(QStringLiteral("The tutors are missing."));
    });
    settleBootstrap();
    host->navigator()->beginTutorSelection();
    // The destination counts as shown although its view could not be built; the failure text
    // stands in its place, and the exception does not reach the navigator's caller.
    EXPECT_EQ(host->shownDestination(), ApplicationDestination::tutorSelection);
    EXPECT_NE(host->currentView()->findChild<QWidget*>(QStringLiteral("view-build-failure")), nullptr);
    EXPECT_TRUE(shownText().contains(QStringLiteral("The tutors are missing."))) << shownText().toStdString();
}

}  // namespace
}  // namespace quorbel
