/*
 * Exercises PermissionRecoveryController, which holds the refused audio permission that stopped
 * the learner, saves it, writes a journal line and tells its listeners. begin() creates a store
 * and a controller, answerStatuses() scripts what macOS says about the two permissions, and the
 * tests then call report(), checkStartup(), openSettings() or recheck(). Results are read in four
 * places: the controller's held value, the store, the journal file and the calls counted on the
 * permission channel. The held and the stored value are checked separately because they may
 * differ.
 */
#include "product/services/onboarding/permission_recovery_controller.h"

#include "foundation/json/json.h"
#include "product/reporting/product_error_reporter.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/product/onboarding/onboarding_test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace quorbel {
namespace {

using test::FakeAnswer;
using test::settle;
using Interruption = PermissionInterruption;

// Adds a real journal file in a temporary folder to the scripted host, so the tests read what was
// actually written.
class PermissionRecoveryControllerTest : public test::OnboardingHostTest {
protected:
    void SetUp() override {
        OnboardingHostTest::SetUp();
        // The reporter is shared by the whole process. Without this reset, a journal opened by an
        // earlier test could still be the current one.
        ProductErrorReporter::resetForNewRun();
        journalPath = QDir(folder.path()).filePath(QStringLiteral("unhandled-ui-errors.jsonl"));
        // The callback captures a copy of the path and so does not depend on the fixture staying
        // alive.
        const QString file = journalPath;
        settle(scheduler, ProductErrorReporter::initialize([file]() { return ProductErrorJournal::openAt(file); }));
        // A fatal failure in SetUp() makes googletest skip the test body, so no test runs without
        // a journal.
        ASSERT_NE(ProductErrorReporter::journal(), nullptr);
    }
    // Undoes SetUp() in reverse. The reporter is reset while the temporary folder still exists,
    // since members are destroyed only afterwards.
    void TearDown() override {
        ProductErrorReporter::resetForNewRun();
        OnboardingHostTest::TearDown();
    }

    // The controller over a store holding `stored` and, when `configured`, a configuration.
    void begin(std::optional<Interruption> stored, bool configured = true) {
        // The list outlives a single load, so without this a table row would count the saves of
        // the rows before it.
        saved->clear();
        ApplicationStateFields fields;
        if (configured) {
            fields.userConfiguration = UserConfiguration(EnglishDialect::uk);
        }
        fields.permissionInterruption = stored;
        load(ApplicationState(fields));
        // Created after load(), because the controller is bound to the store it is given. It
        // starts with nothing held, even when `stored` is set; only checkStartup() or report()
        // changes that.
        controller = PermissionRecoveryController::create(store, speechInput);
        // Counting starts from zero for the new controller, which lets the tests expect exact
        // numbers.
        notifications = 0;
        controller->addListener([this] { ++notifications; });
    }
    // Uses the words the host answers with: "authorized", "denied", "restricted", "notDetermined"
    // or "unknown". The answers stay in force until they are scripted again, so a table calls this
    // for each row.
    void answerStatuses(const char* microphone, const char* speechRecognition) {
        permissionChannel.on(QStringLiteral("microphonePermissionStatus"), FakeAnswer::value(microphone));
        permissionChannel.on(QStringLiteral("speechRecognitionPermissionStatus"), FakeAnswer::value(speechRecognition));
    }
    int statusQueries(const char* method) const { return permissionChannel.callCount(QString::fromUtf8(method)); }

    // The journal's permission lines, compact, oldest first, without the time.
    QStringList journalLines() {
        // Lets pending work finish first, so a line still on its way is not missed.
        scheduler.runUntilIdle();
        QStringList lines;
        QFile file(journalPath);
        // A file that does not exist gives an empty list, so an expectation of no lines also holds
        // when nothing was ever written.
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                // The line break at the end of the file leaves an empty last piece after the
                // split, which is not JSON.
                if (!line.isEmpty()) {
                    Json json = parseJson(line);
                    // The time differs from run to run, so only its presence is checked before it
                    // is taken out of the comparison.
                    EXPECT_TRUE(json.contains("occurred_at_utc"));
                    json.erase("occurred_at_utc");
                    lines.append(QString::fromStdString(writeJson(json)));
                }
            }
        }
        return lines;
    }
    // Builds the text journalLines() returns for one entry. The comparison is by text, so the
    // order of the keys and the absence of spaces matter. For example, line("microphone",
    // "denied", "microphone", "onboarding") puts "microphone" into both category and stage.
    static QString line(const char* category, const char* status, const char* stage, const char* source) {
        return QStringLiteral(R"({"event":"audio_permission_recovery","category":"%1","macos_status":"%2",)"
                              R"("stage":"%3","source":"%4"})")
            .arg(QString::fromUtf8(category), QString::fromUtf8(status), QString::fromUtf8(stage),
                 QString::fromUtf8(source));
    }
    // What the store has now, as opposed to what the controller holds. It needs a loaded store.
    std::optional<Interruption> stored() const { return store->data()->permissionInterruption(); }

    QTemporaryDir folder;
    QString journalPath;
    std::shared_ptr<PermissionRecoveryController> controller;
    int notifications = 0;
};

TEST_F(PermissionRecoveryControllerTest, AReportIsHeldSavedJournalledAndAnnounced) {
    begin(std::nullopt);
    answerStatuses("denied", "denied");
    // Given only the interruption, the report is journalled with status "denied" and source
    // "onboarding", as the first expected line below shows.
    settle(scheduler, controller->report(Interruption::microphone));
    EXPECT_EQ(controller->permissionInterruption(), Interruption::microphone);
    EXPECT_EQ(stored(), Interruption::microphone);
    EXPECT_EQ(notifications, 1);
    // A second report replaces the held and the stored interruption, and is announced again. The
    // status passed here reaches the journal unchanged.
    settle(scheduler, controller->report(Interruption::speechRecognition, QStringLiteral("onboarding"),
                                         QStringLiteral("restricted")));
    EXPECT_EQ(controller->permissionInterruption(), Interruption::speechRecognition);
    EXPECT_EQ(stored(), Interruption::speechRecognition);
    EXPECT_EQ(notifications, 2);
    // Reports from the onboarding ask the host nothing.
    EXPECT_EQ(statusQueries("microphonePermissionStatus"), 0);
    // Both entries are kept: the journal is appended to, while the store only knows the latest
    // interruption.
    EXPECT_EQ(journalLines(), (QStringList{line("microphone", "denied", "microphone", "onboarding"),
                                           line("speech_recognition", "restricted", "speechRecognition", "onboarding")}));
}

TEST_F(PermissionRecoveryControllerTest, AConversationsReportLeadsToThePermissionThatIsRefused) {
    // `held` is what the controller makes of a conversation report once it has asked for both
    // statuses. It becomes speechRecognition only when the microphone is not refused and speech
    // recognition is. `journal` is the middle part of the expected line.
    const struct {
        const char* microphone;
        const char* speechRecognition;
        Interruption held;
        const char* pane;
        const char* journal;
    } cases[] = {
        {"denied", "authorized", Interruption::conversation, "openMicrophoneSettings",
         R"("category":"microphone","macos_status":"denied","stage":"conversation")"},
        {"restricted", "denied", Interruption::conversation, "openMicrophoneSettings",
         R"("category":"microphone","macos_status":"denied","stage":"conversation")"},
        // The microphone is allowed: speech recognition is what the learner must change.
        {"authorized", "denied", Interruption::speechRecognition, "openSpeechRecognitionSettings",
         R"("category":"speech_recognition","macos_status":"denied","stage":"speechRecognition")"},
        {"notDetermined", "restricted", Interruption::speechRecognition, "openSpeechRecognitionSettings",
         R"("category":"speech_recognition","macos_status":"denied","stage":"speechRecognition")"},
        // Nothing refused that the host can tell: the report stays as made.
        {"authorized", "authorized", Interruption::conversation, "openMicrophoneSettings",
         R"("category":"microphone","macos_status":"denied","stage":"conversation")"},
        {"authorized", "unknown", Interruption::conversation, "openMicrophoneSettings",
         R"("category":"microphone","macos_status":"denied","stage":"conversation")"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(std::string(entry.microphone) + " " + entry.speechRecognition);
        // The journal is appended to, so the previous row's line has to go before this row expects
        // exactly one.
        QFile::remove(journalPath);
        begin(std::nullopt);
        answerStatuses(entry.microphone, entry.speechRecognition);
        // The channel counts calls over the whole test and several rows open the same pane, so
        // only the increase is compared.
        const int panesBefore = permissionChannel.callCount(QString::fromUtf8(entry.pane));
        // No status is passed, so the journal says "denied" even in the rows where the host
        // answers "restricted".
        settle(scheduler, controller->report(Interruption::conversation, QStringLiteral("conversation")));
        EXPECT_EQ(controller->permissionInterruption(), entry.held);
        EXPECT_EQ(stored(), entry.held);
        EXPECT_EQ(journalLines(),
                  QStringList{QStringLiteral(R"({"event":"audio_permission_recovery",%1,"source":"conversation"})")
                                  .arg(QString::fromUtf8(entry.journal))});
        // The pane follows the held interruption, not the reported one: a held conversation opens
        // the microphone settings, and one turned into speechRecognition opens that pane.
        settle(scheduler, controller->openSettings());
        EXPECT_EQ(permissionChannel.callCount(QString::fromUtf8(entry.pane)), panesBefore + 1);
    }
}

TEST_F(PermissionRecoveryControllerTest, TheStartupCheckReadsThePermissionsAgainstTheStoredInterruption) {
    using I = Interruption;
    const std::optional<I> none;
    // `held` is what the learner is shown and `inFile` what remains saved. They differ in four
    // rows, where a permission is still undetermined: nothing is held, but the stored interruption
    // is kept. For example, a stored microphone with "notDetermined" holds none and leaves
    // microphone in the file, while "authorized" clears both.
    const struct {
        std::optional<I> stored;
        const char* microphone;
        const char* speechRecognition;  // nullptr: must not be asked
        std::optional<I> held;
        std::optional<I> inFile;
        const char* journal;  // category, status, stage; nullptr: no line
    } cases[] = {
        {none, "notDetermined", nullptr, none, none, nullptr},
        {none, "denied", nullptr, I::microphone, I::microphone, "microphone denied microphone"},
        {none, "restricted", nullptr, I::microphone, I::microphone, "microphone restricted microphone"},
        {none, "authorized", "notDetermined", none, none, nullptr},
        {none, "authorized", "authorized", none, none, nullptr},
        {none, "authorized", "denied", I::speechRecognition, I::speechRecognition,
         "speech_recognition denied speechRecognition"},
        {none, "authorized", "restricted", I::speechRecognition, I::speechRecognition,
         "speech_recognition restricted speechRecognition"},

        {I::microphone, "notDetermined", nullptr, none, I::microphone, nullptr},
        {I::microphone, "denied", nullptr, I::microphone, I::microphone, "microphone denied microphone"},
        {I::microphone, "restricted", nullptr, I::microphone, I::microphone, "microphone restricted microphone"},
        {I::microphone, "authorized", nullptr, none, none, nullptr},

        {I::speechRecognition, "notDetermined", nullptr, none, I::speechRecognition, nullptr},
        // The microphone is what is refused now: its pane, not speech recognition's.
        {I::speechRecognition, "denied", nullptr, I::microphone, I::microphone, "microphone denied microphone"},
        {I::speechRecognition, "authorized", "notDetermined", none, none, nullptr},
        {I::speechRecognition, "authorized", "authorized", none, none, nullptr},
        {I::speechRecognition, "authorized", "denied", I::speechRecognition, I::speechRecognition,
         "speech_recognition denied speechRecognition"},
        {I::speechRecognition, "authorized", "restricted", I::speechRecognition, I::speechRecognition,
         "speech_recognition restricted speechRecognition"},

        {I::conversation, "notDetermined", nullptr, none, I::conversation, nullptr},
        {I::conversation, "denied", nullptr, I::conversation, I::conversation, "microphone denied conversation"},
        {I::conversation, "restricted", nullptr, I::conversation, I::conversation,
         "microphone restricted conversation"},
        {I::conversation, "authorized", "notDetermined", none, I::conversation, nullptr},
        {I::conversation, "authorized", "authorized", none, none, nullptr},
        // The microphone is allowed: the conversation was stopped by speech recognition.
        {I::conversation, "authorized", "denied", I::speechRecognition, I::speechRecognition,
         "speech_recognition denied speechRecognition"},
        {I::conversation, "authorized", "restricted", I::speechRecognition, I::speechRecognition,
         "speech_recognition restricted speechRecognition"},
    };
    for (const auto& entry : cases) {
        const QString storedName = entry.stored ? permissionInterruptionName(*entry.stored) : QStringLiteral("none");
        SCOPED_TRACE(storedName.toStdString() + " " + entry.microphone + " " +
                     (entry.speechRecognition ? entry.speechRecognition : "-"));
        // Each row starts without a journal, so that a row expecting no line is not failed by an
        // earlier one.
        QFile::remove(journalPath);
        begin(entry.stored);
        // Where speech recognition must not be asked, it is still given an answer. An unwanted
        // query then shows up in the count below.
        answerStatuses(entry.microphone, entry.speechRecognition ? entry.speechRecognition : "authorized");
        // Taken before the check because the count runs on from row to row.
        const int recognitionQueries = statusQueries("speechRecognitionPermissionStatus");
        settle(scheduler, controller->checkStartup());
        EXPECT_EQ(controller->permissionInterruption(), entry.held);
        EXPECT_EQ(stored(), entry.inFile);
        EXPECT_EQ(statusQueries("speechRecognitionPermissionStatus") - recognitionQueries,
                  entry.speechRecognition ? 1 : 0);
        // A held interruption is saved and announced even when the file already had it: stored
        // microphone with "denied" gives one save and one notification. With nothing held, only a
        // changed file counts: stored microphone with "authorized" gives one of each, with
        // "notDetermined" none.
        const bool changed = entry.held || entry.inFile != entry.stored;
        EXPECT_EQ(notifications, changed ? 1 : 0);
        // begin() emptied the list, so its size is the number of saves made by this check.
        EXPECT_EQ(saved->size(), changed ? 1u : 0u);
        if (entry.journal) {
            // The three words are category, status and stage, so "microphone restricted
            // conversation" is a microphone entry with the stage conversation. The source is
            // "startup" in every row.
            const QStringList parts = QString::fromUtf8(entry.journal).split(QLatin1Char(' '));
            EXPECT_EQ(journalLines(), QStringList{line(parts[0].toUtf8().constData(), parts[1].toUtf8().constData(),
                                                       parts[2].toUtf8().constData(), "startup")});
        } else {
            EXPECT_TRUE(journalLines().isEmpty());
        }
    }
}

TEST_F(PermissionRecoveryControllerTest, NobodyIsAskedBeforeADialectWasChosen) {
    // Both permissions are refused, so a check that did ask would end up holding an interruption.
    answerStatuses("denied", "denied");
    // First case: the data is loaded, but it has neither a configuration nor an interruption.
    begin(std::nullopt, false);
    settle(scheduler, controller->checkStartup());
    // Second case: the store is never loaded. The check has to finish quietly here too, without
    // touching the host.
    store = test::memoryStore(ApplicationState());
    controller = PermissionRecoveryController::create(store, speechInput);
    settle(scheduler, controller->checkStartup());
    // Counts calls of every method on the channel, so it covers both cases above at once.
    EXPECT_EQ(permissionChannel.callCount(), 0);
    EXPECT_FALSE(controller->permissionInterruption());
    // A stored interruption is checked even without a configuration.
    begin(Interruption::microphone, false);
    // The stored interruption is reason enough to ask, and the "denied" scripted at the top is now
    // read and held.
    settle(scheduler, controller->checkStartup());
    EXPECT_EQ(controller->permissionInterruption(), Interruption::microphone);
}

TEST_F(PermissionRecoveryControllerTest, FailuresReachTheCallerAndLeaveTheRecoveryAsItWas) {
    // A status the host cannot give: the start-up check fails and changes nothing.
    begin(Interruption::speechRecognition);
    // "maybe" is not a status the adapter knows, so it surfaces as a missing status instead of
    // being taken for a refusal.
    permissionChannel.on(QStringLiteral("microphonePermissionStatus"), FakeAnswer::value("maybe"));
    EXPECT_EQ(test::failureOf<ExternalCapabilityFailure>(scheduler, controller->checkStartup()).code(),
              QStringLiteral("audio_permission_status_missing"));
    // The new controller held nothing and the failed check did not copy the stored value into it.
    EXPECT_FALSE(controller->permissionInterruption());
    EXPECT_EQ(stored(), Interruption::speechRecognition);

    // A report that cannot be saved: held in memory, but no journal line and no announcement.
    store = ApplicationStateStore::create(
        [] { return makeReadyFuture(ApplicationState(ApplicationStateFields{})); },
        [](ApplicationState) {
            // Loading works but every save fails, which separates what happens before the save
            // from what happens after it.
            return makeFailedFuture<void>(std::make_exception_ptr(StateError(QStringLiteral("disk full"))));
        });
    settle(scheduler, store->load());
    // The earlier controller belongs to the previous store, so a new one is needed, with its own
    // listener and a fresh count.
    controller = PermissionRecoveryController::create(store, speechInput);
    notifications = 0;
    controller->addListener([this] { ++notifications; });
    // The save error reaches the caller through the returned future, and settle() throws it here.
    EXPECT_THROW(settle(scheduler, controller->report(Interruption::microphone)), StateError);
    // The value is held before the save is tried, so the learner can still be led to the settings
    // although nothing was written.
    EXPECT_EQ(controller->permissionInterruption(), Interruption::microphone);
    EXPECT_EQ(notifications, 0);
    EXPECT_TRUE(journalLines().isEmpty());

    // A settings pane that does not open (its program went away) is no failure of the learner's:
    // the controller learns that it no longer opens and tells the view, which stops offering it.
    // A restart the host cannot do passes its failure on. The interruption stays.
    settle(scheduler, speechInput->refreshSettingsAvailability());
    EXPECT_TRUE(controller->canOpenSettings());
    permissionChannel.on(QStringLiteral("openMicrophoneSettings"),
                         FakeAnswer::error(QStringLiteral("audio_permission_settings_unavailable")));
    // The list names only the speech recognition pane. Microphone is the interruption held, so
    // once this list is read its pane no longer counts as one that opens.
    permissionChannel.on(QStringLiteral("availableSettings"),
                         FakeAnswer::value(ChannelList{QStringLiteral("openSpeechRecognitionSettings")}));
    permissionChannel.on(QStringLiteral("restartApplication"),
                         FakeAnswer::error(QStringLiteral("application_restart_unavailable")));
    EXPECT_FALSE(controller->settingsNotOpened());
    // Completes without throwing although the pane answered with an error. The test does not
    // refresh the availability again, so the change seen below comes from this call.
    settle(scheduler, controller->openSettings());
    EXPECT_FALSE(controller->canOpenSettings());
    EXPECT_TRUE(controller->settingsNotOpened()) << "the view says that nothing opened";
    // The failed report made no announcement, so this one comes from the settings call alone.
    EXPECT_EQ(notifications, 1);
    // recheck() works by asking for a restart, so the code of the restart's failure arrives here
    // unchanged.
    EXPECT_EQ(test::failureOf<ExternalCapabilityFailure>(scheduler, controller->recheck()).code(),
              QStringLiteral("application_restart_unavailable"));
    EXPECT_EQ(controller->permissionInterruption(), Interruption::microphone);
    // The failures above were either handled or handed to the caller; none ended up as an uncaught
    // error.
    EXPECT_TRUE(uncaught.errors().empty());
}

TEST_F(PermissionRecoveryControllerTest, SettingsFollowTheHeldInterruptionAndRecheckRestarts) {
    begin(std::nullopt);
    // Nothing held: no call at all.
    settle(scheduler, controller->openSettings());
    // The total over all methods is still zero, since creating the controller does not call the
    // host either.
    EXPECT_EQ(permissionChannel.callCount(), 0);

    settle(scheduler, controller->report(Interruption::microphone));
    // Fails a single call only; afterwards the default success from SetUp() applies again.
    permissionChannel.onNext(QStringLiteral("openMicrophoneSettings"),
                             FakeAnswer::error(QStringLiteral("audio_permission_settings_unavailable")));
    settle(scheduler, controller->openSettings());
    EXPECT_EQ(permissionChannel.callCount(QStringLiteral("openMicrophoneSettings")), 1);
    // What the learner found stays with the interruption reported again, not with another pane.
    EXPECT_TRUE(controller->settingsNotOpened());
    // Reporting the same kind keeps the mark that nothing opened, so the view does not forget it.
    settle(scheduler, controller->report(Interruption::microphone));
    EXPECT_TRUE(controller->settingsNotOpened());
    // Another kind means another pane, which has not been tried yet, so the mark is cleared.
    settle(scheduler, controller->report(Interruption::speechRecognition));
    EXPECT_FALSE(controller->settingsNotOpened());
    settle(scheduler, controller->openSettings());
    EXPECT_EQ(permissionChannel.callCount(QStringLiteral("openSpeechRecognitionSettings")), 1);

    // The scripted restart succeeds without ending the process, which is why the state after it
    // can be checked.
    settle(scheduler, controller->recheck());
    EXPECT_EQ(permissionChannel.callCount(QStringLiteral("restartApplication")), 1);
    // The restart changes nothing here: the next launch starts with none held and the file's value.
    EXPECT_EQ(controller->permissionInterruption(), Interruption::speechRecognition);
    EXPECT_EQ(stored(), Interruption::speechRecognition);
}

}  // namespace
}  // namespace quorbel
