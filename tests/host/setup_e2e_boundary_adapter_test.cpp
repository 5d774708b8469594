/*
 * Checks the scripted setup mode that launch arguments switch on, in which permissions, microphone
 * and speech recognition answer from a named profile. Most tests build an adapter from a list of
 * arguments, register it on a channel registry and then call it by method name through channels,
 * as the application would. Answers and events arrive through a virtual scheduler, so a test has
 * to settle or run it before it looks at a result. Adapters built in one test share its state
 * file, and that file is how a profile passes from one launch to the next. The last two tests
 * leave the adapter aside and read voices from real files, the final one with a real folder watch
 * on the Qt event loop.
 */
#include "host/bridges/gate_file_voice_catalog_extras.h"
#include "host/bridges/setup_e2e_boundary_adapter.h"
#include "host/launch_arguments.h"
#include "host/platform/application_relauncher.h"
#include "host/platform/settings_panes.h"

#include "foundation/async/virtual_scheduler.h"
#include "foundation/channels/event_channel.h"
#include "foundation/channels/method_channel.h"
#include "foundation/files/file_operations.h"
#include "tests/support/async_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using test::settle;
using Profile = SetupE2EBoundaryAdapter::Profile;

// Replaces whatever the file held. A failed ASSERT leaves only this helper and not the calling
// test, so the test goes on with a file that is missing or short and reports further failures
// after the first.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
}

// Dereferences the opened directory without a check, so the path must name a folder that can be
// opened at the time of the call. A test that needs a vanished folder has to open it first and
// remove it afterwards.
ControlDirectory folder(const QString& path) {
    return *ControlDirectory::open(path, QStringLiteral("--e2e-stt-gate=")).directory;
}

// A file that is missing, is not JSON or holds an array gives an empty object. Comparing the
// result with an empty object therefore cannot tell these apart; the tests compare with an object
// that has a key, or check that the file exists.
QJsonObject jsonObjectAt(const QString& path) {
    const auto bytes = readFileBytes(path);
    return bytes ? QJsonDocument::fromJson(*bytes).object() : QJsonObject();
}

// GoogleTest builds a new fixture for each test, so folder, registry and fakes start fresh there.
// Within one test they are shared, also between the cases of a table, and what one case leaves
// behind is seen by the next.
class SetupE2EBoundaryAdapterTest : public ::testing::Test {
protected:
    // Declared first and so destroyed last, after the channels and the registry below.
    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    QTemporaryDir directory;
    // Must stay above the channels, which are given a reference to it when they are initialised in
    // declaration order.
    ChannelRegistry registry;
    // The same two fakes go to each adapter that construct() makes, so their records add up over
    // the adapters of one test.
    std::shared_ptr<FakeSettingsPanes> panes = std::make_shared<FakeSettingsPanes>();
    std::shared_ptr<FakeApplicationRelauncher> relauncher = std::make_shared<FakeApplicationRelauncher>();
    MethodChannel permissions{QStringLiteral("quorbel/audio_permissions"), registry};
    MethodChannel microphone{QStringLiteral("quorbel/microphone"), registry};
    EventChannel levels{QStringLiteral("quorbel/microphone/levels"), registry};

    // The state file lies in a folder that does not exist until something is stored.
    QString statePath() const { return directory.filePath(QStringLiteral("data/e2e-debug-state.json")); }
    // Only joins the name to the temporary folder and creates nothing.
    QString path(const QString& name) const { return directory.filePath(name); }

    // Puts a program path in front, as on a real command line, so tests list just the arguments
    // that matter. Whether the process was relaunched is passed separately and not read from the
    // arguments. A second call in one test models the next launch, because it gets the same state
    // path as the first.
    SetupE2EBoundaryAdapter::Construction construct(const QStringList& arguments, bool relaunched = false) {
        return SetupE2EBoundaryAdapter::create(LaunchArguments(QStringList{QStringLiteral("/usr/bin/quorbel")} + arguments),
                                               relaunched, statePath(), {panes, relauncher});
    }
    // For launches that should be controlled. Only a refusal is reported here: an unknown profile
    // gives a null adapter without a refusal, and the caller would then dereference null. The
    // profile "speech-empty" becomes the argument "--e2e-setup-boundary=speech-empty", followed by
    // the arguments in more.
    std::shared_ptr<SetupE2EBoundaryAdapter> adapterFor(const QString& profile, const QStringList& more = {}) {
        auto construction = construct(QStringList{QStringLiteral("--e2e-setup-boundary=") + profile} + more);
        EXPECT_FALSE(construction.refusal.has_value()) << qPrintable(construction.refusal.value_or(QString()));
        return construction.adapter;
    }
    // Tables call this once per case on the same registry, and the calls that follow must reach
    // the newest adapter. The per-adapter counts they check would be wrong otherwise.
    void registerDoubles(const std::shared_ptr<SetupE2EBoundaryAdapter>& adapter) {
        adapter->registerPermissions(registry);
        adapter->registerMicrophone(registry);
    }
    // Runs the scheduler until the answer is there. A failed call throws from here, which the
    // EXPECT_THROW checks use; codeOf() is the variant that turns a failure into a value.
    ChannelValue call(MethodChannel& channel, const char* method) {
        return settle(scheduler, channel.invokeMethod(QString::fromLatin1(method)));
    }
    // The error code of a call, or "" when it succeeded.
    QString codeOf(MethodChannel& channel, const char* method) {
        // The call starts outside the try block, so only a failure that comes with the answer
        // becomes a code. An exception that is no PlatformException goes through to the test.
        auto answer = channel.invokeMethod(QString::fromLatin1(method));
        try {
            settle(scheduler, answer);
            return QString();
        } catch (const PlatformException& failure) {
            // A scripted failure carries its code alone. Checking that here covers each failing
            // call made through this helper.
            EXPECT_FALSE(failure.hasMessage());
            EXPECT_TRUE(failure.details().isNull());
            return failure.code();
        }
    }
    // The folder has to be made first, since writeFile() creates a file but no folders. Table
    // cases call this repeatedly, and each call replaces the previous state or brings back a file
    // that was deleted.
    void storeState(const QByteArray& bytes) {
        createDirectories(QFileInfo(statePath()).absolutePath());
        writeFile(statePath(), bytes);
    }
};

// Walks the enumeration by number, which works only while its values run from 0 to profileCount -
// 1 without gaps. Each name is also read back, so two profiles with the same name would fail: one
// name cannot give both.
TEST_F(SetupE2EBoundaryAdapterTest, EveryProfileIsNamedByItsRawValueAndTakesItsSpeechRoute) {
    using Route = SetupE2EBoundaryAdapter::SpeechRoute;
    // A set, so that a repeated name would leave fewer than 37 entries.
    QSet<QString> names;
    int scripted = 0;
    for (int index = 0; index < SetupE2EBoundaryAdapter::profileCount; ++index) {
        const auto profile = static_cast<Profile>(index);
        const QString name = SetupE2EBoundaryAdapter::rawValue(profile);
        names.insert(name);
        EXPECT_EQ(SetupE2EBoundaryAdapter::profileNamed(name), profile) << qPrintable(name);
        scripted += SetupE2EBoundaryAdapter::speechRoute(profile) == Route::scripted ? 1 : 0;
    }
    // The two totals are fixed on purpose: a profile added, removed or moved to or from the
    // scripted route fails here until the numbers are changed with it.
    EXPECT_EQ(names.size(), 37);
    EXPECT_EQ(scripted, 11);
    EXPECT_EQ(SetupE2EBoundaryAdapter::speechRoute(Profile::speechStopTransientFour), Route::hooksWithAttemptRunner);
    EXPECT_EQ(SetupE2EBoundaryAdapter::speechRoute(Profile::speechStopTransientLiveOnce),
              Route::forcedFirstAttemptFailure);
    EXPECT_EQ(SetupE2EBoundaryAdapter::speechRoute(Profile::voiceCatalogControlled), Route::hooks);
    // Names are matched with their case, and a null string names no profile.
    EXPECT_FALSE(SetupE2EBoundaryAdapter::profileNamed(QStringLiteral("Speech-Empty")).has_value());
    EXPECT_FALSE(SetupE2EBoundaryAdapter::profileNamed(QString()).has_value());

    // The long transcripts are pinned by their length in UTF-16 units, not by their text, so an
    // edit that keeps the length passes here.
    EXPECT_EQ(SetupE2EBoundaryAdapter::speechTranscript(Profile::speechTranscriptRepairLong).size(), 450);
    EXPECT_EQ(SetupE2EBoundaryAdapter::speechTranscript(Profile::speechTranscriptParagraphs).size(), 577);
    EXPECT_EQ(SetupE2EBoundaryAdapter::speechTranscript(Profile::speechTranscriptParagraphsDotless).size(), 472);
    // This transcript differs from the next one only in punctuation: it has neither the comma
    // after "Hello" nor the full stop.
    EXPECT_EQ(SetupE2EBoundaryAdapter::speechTranscript(Profile::microphoneSignal),
              QStringLiteral("Hello I want to practice English today"));
    EXPECT_EQ(SetupE2EBoundaryAdapter::speechTranscript(Profile::speechStopTransientLiveOnce),
              QStringLiteral("Hello, I want to practice English today."));
}

// Arguments that do not add up to a controlled launch lead quietly to a normal one: no adapter and
// no refusal. A refusal is kept for a single gate argument whose path is unusable, which the next
// test covers.
TEST_F(SetupE2EBoundaryAdapterTest, ControlledModeNeedsOneKnownProfileAndAtMostOneGate) {
    const QString gate = QStringLiteral("--e2e-stt-gate=") + path(QStringLiteral("gate"));
    struct Case {
        const char* name;
        QStringList arguments;
        bool controlled;
    };
    // Arguments are counted by occurrence, not by distinct value, so two equal profiles already
    // switch the mode off. The value has to follow the equals sign in the same argument; given as
    // the next argument it does not count.
    const Case cases[] = {
        {"no arguments", {}, false},
        {"a known profile", {"--e2e-setup-boundary=speech-empty"}, true},
        {"a known profile and a gate", {"--e2e-setup-boundary=speech-empty", gate}, true},
        {"an unknown profile", {"--e2e-setup-boundary=speech-everything"}, false},
        {"an empty profile", {"--e2e-setup-boundary="}, false},
        {"a gate without a profile", {gate}, false},
        {"a profile given twice, even the same", {"--e2e-setup-boundary=speech-empty", "--e2e-setup-boundary=speech-empty"}, false},
        {"two gates", {"--e2e-setup-boundary=speech-empty", gate, gate}, false},
        {"the profile as a flag without =", {"--e2e-setup-boundary", "speech-empty"}, false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const auto construction = construct(entry.arguments);
        EXPECT_EQ(construction.adapter != nullptr, entry.controlled);
        EXPECT_FALSE(construction.refusal.has_value());
        if (construction.adapter) {
            EXPECT_FALSE(construction.adapter->isPermissionRecoveryRestart());
            EXPECT_FALSE(construction.adapter->inheritsAccessibilityBridge());
        }
    }
    // None of these launches may leave a state file behind, the controlled ones included.
    EXPECT_FALSE(QFile::exists(statePath()));
}

TEST_F(SetupE2EBoundaryAdapterTest, AGatePathMustBeAbsoluteInAnExistingFolderWithoutLinks) {
    // Three entries are set up: a real folder, a link to it inside the temporary folder, and a
    // link that leads out to /etc. The two links must be refused alike, although the first one
    // ends up in an allowed place.
    ASSERT_TRUE(QDir(directory.path()).mkdir(QStringLiteral("real")));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("real")), path(QStringLiteral("linked"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("/etc"), path(QStringLiteral("outside"))));
    struct Case {
        const char* name;
        QString gate;
        const char* says;  // empty: accepted
    };
    const Case cases[] = {
        {"an absolute path in an existing folder", path(QStringLiteral("real/gate")), ""},
        {"a gate file that does not exist yet", path(QStringLiteral("real/later.json")), ""},
        {"the empty value", QString(), "the value is empty"},
        {"a relative path", QStringLiteral("real/gate"), "the relative path"},
        {"a dot path", QStringLiteral("./gate"), "the relative path"},
        {"a missing folder", path(QStringLiteral("missing/gate")), "does not exist"},
        {"a folder behind a link", path(QStringLiteral("linked/gate")), "symbolic link"},
        {"a link out of the folder", path(QStringLiteral("outside/passwd")), "symbolic link"},
        {"a folder, not a file", path(QStringLiteral("real")), "is a folder, not a file"},
        {"a path that ends in a separator", path(QStringLiteral("real/")), "names no file"},
        {"the root", QStringLiteral("/"), "names no file"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // The profile is valid and given once in each case, so the gate path alone decides between
        // an adapter and a refusal.
        const auto construction =
            construct({QStringLiteral("--e2e-setup-boundary=speech-conversation-transcript-deferred"),
                       QStringLiteral("--e2e-stt-gate=") + entry.gate});
        if (QByteArray(entry.says).isEmpty()) {
            ASSERT_NE(construction.adapter, nullptr);
            // The path is kept exactly as it was given. The receipt name is appended to the whole
            // file name, extension included: "later.json" leads to "later.json.receipt.json".
            EXPECT_EQ(construction.adapter->gatePath(), entry.gate);
            EXPECT_EQ(construction.adapter->receiptPath(), entry.gate + QStringLiteral(".receipt.json"));
        } else {
            EXPECT_EQ(construction.adapter, nullptr);
            ASSERT_TRUE(construction.refusal.has_value());
            // Only the reason in the middle of the message differs between cases. The start names
            // the argument at fault and the end says what follows from it, so a reader of the log
            // needs no other line.
            EXPECT_TRUE(construction.refusal->contains(QString::fromLatin1(entry.says))) << qPrintable(*construction.refusal);
            EXPECT_TRUE(construction.refusal->startsWith(QStringLiteral("--e2e-stt-gate=")));
            EXPECT_TRUE(construction.refusal->endsWith(QStringLiteral("the controlled setup is off for this run.")));
        }
    }
}

// A dozen profiles, each through every scripted method that it changes, plus two that change nothing.
TEST_F(SetupE2EBoundaryAdapterTest, ScriptedPermissionsMicrophoneAndStartErrorsFollowTheProfile) {
    // Codes used by several cases below. Codes that belong to a single case are written out there.
    const QString busy = QStringLiteral("audio_input_busy");
    const QString unavailable = QStringLiteral("microphone_device_unavailable");
    const QString conflict = QStringLiteral("speech_native_error.kAFAssistantErrorDomain.1100");
    struct Case {
        const char* profile;
        const char* microphoneStatus;
        const char* speechStatus;
        std::vector<bool> ensureMicrophone;  // three calls
        bool ensureSpeech;
        std::vector<QString> microphoneStarts;  // three starts; "" succeeds
        std::vector<QString> speechStarts;      // four start attempts; "" has no code
    };
    // Shared rows for profiles that leave the starts alone. Their lengths matter, because the
    // loops below make as many calls as a row has entries and the counts checked afterwards are
    // fixed at three and four.
    const std::vector<QString> fine3{"", "", ""};
    const std::vector<QString> fine4{"", "", "", ""};
    // Status and check are scripted apart from each other. The revoked profile reports
    // "authorized" and yet fails each of the three checks, and speech-microphone-permission-denied
    // passes the first check and fails the next two. Start errors are scripted by attempt:
    // speech-transient-conflict-twice gives the conflict code to attempts one to three and none to
    // the fourth.
    const Case cases[] = {
        {"microphone-permission-denied", "denied", "authorized", {false, false, false}, true, fine3, fine4},
        {"microphone-permission-revoked-after-startup", "authorized", "authorized", {false, false, false}, true, fine3, fine4},
        {"speech-microphone-permission-denied", "authorized", "authorized", {true, false, false}, true, fine3, fine4},
        {"speech-permission-denied", "authorized", "denied", {true, true, true}, false, fine3, fine4},
        {"microphone-device-unavailable", "authorized", "authorized", {true, true, true}, true,
         {unavailable, unavailable, unavailable}, fine4},
        {"microphone-device-unavailable-once", "authorized", "authorized", {true, true, true}, true,
         {unavailable, "", ""}, fine4},
        {"microphone-input-busy", "authorized", "authorized", {true, true, true}, true, {busy, busy, busy},
         {busy, busy, busy, busy}},
        {"microphone-input-busy-once", "authorized", "authorized", {true, true, true}, true, {busy, "", ""}, fine4},
        {"microphone-native-error", "authorized", "authorized", {true, true, true}, true,
         std::vector<QString>(3, QStringLiteral("microphone_native_error.invalid_audio_format.0")), fine4},
        {"speech-recognizer-unavailable", "authorized", "authorized", {true, true, true}, true, fine3,
         {"speech_recognizer_unavailable", "", "", ""}},
        {"speech-configuration-dictation", "authorized", "authorized", {true, true, true}, true, fine3,
         std::vector<QString>(4, QStringLiteral("speech_native_error.kLSRErrorDomain.201"))},
        {"speech-transient-conflict-twice", "authorized", "authorized", {true, true, true}, true, fine3,
         {conflict, conflict, conflict, ""}},
        {"speech-transient-failure", "authorized", "authorized", {true, true, true}, true, fine3,
         {"speech_native_error.kAFAssistantErrorDomain.203", "", "", ""}},
        {"microphone-signal", "authorized", "authorized", {true, true, true}, true, fine3, fine4},
        {"voice-catalog-extras", "authorized", "authorized", {true, true, true}, true, fine3, fine4},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.profile);
        // A new adapter for each case, so its counts start at zero and the order of the cases does
        // not matter.
        const auto adapter = adapterFor(QString::fromLatin1(entry.profile));
        ASSERT_NE(adapter, nullptr);
        registerDoubles(adapter);
        EXPECT_EQ(call(permissions, "microphonePermissionStatus"), ChannelValue(entry.microphoneStatus));
        EXPECT_EQ(call(permissions, "speechRecognitionPermissionStatus"), ChannelValue(entry.speechStatus));
        for (const bool expected : entry.ensureMicrophone) {
            EXPECT_EQ(call(permissions, "ensureMicrophoneAuthorized"), ChannelValue(expected));
        }
        // Three calls were made above, and checks that were denied count as well as those that
        // passed.
        EXPECT_EQ(adapter->microphonePermissionChecks(), 3);
        // Reading the status never counts as a check.
        EXPECT_EQ(call(permissions, "microphonePermissionStatus"), ChannelValue(entry.microphoneStatus));
        EXPECT_EQ(call(permissions, "ensureSpeechRecognitionAuthorized"), ChannelValue(entry.ensureSpeech));
        for (const QString& expected : entry.microphoneStarts) {
            EXPECT_EQ(codeOf(microphone, "start"), expected);
            // Stopping between the starts makes each one a start of its own. It succeeds after a
            // failed start too.
            EXPECT_EQ(codeOf(microphone, "stop"), QString());
        }
        for (const QString& expected : entry.speechStarts) {
            // Each call is itself an attempt and moves the script on, so the code must be asked
            // for exactly once per start. A busy-once microphone, by contrast, is advanced by the
            // microphone's own starts and leaves these four without a code.
            EXPECT_EQ(adapter->speechStartErrorCode().value_or(QString()), expected);
        }
        EXPECT_EQ(adapter->speechStartAttempts(), 4);
    }
}

// The fake panes record what is requested, which shows whether a settings method was passed on or
// merely answered.
TEST_F(SetupE2EBoundaryAdapterTest, SettingsMethodsAndUnknownMethods) {
    const auto adapter = adapterFor(QStringLiteral("microphone-signal"));
    registerDoubles(adapter);
    // The privacy panes are not opened at all; the two input panes go through the settings panes.
    EXPECT_EQ(call(permissions, "openMicrophoneSettings"), ChannelValue());
    EXPECT_EQ(call(permissions, "openSpeechRecognitionSettings"), ChannelValue());
    EXPECT_TRUE(panes->requests().isEmpty());
    EXPECT_EQ(call(permissions, "openDictationSettings"), ChannelValue());
    // From here the fake refuses to open panes. The request is still recorded, so the list below
    // holds both panes although the second one failed.
    panes->setOpens(false);
    EXPECT_EQ(codeOf(permissions, "openSoundInputSettings"), QStringLiteral("audio_permission_settings_unavailable"));
    EXPECT_EQ(panes->requests(), (QStringList{QStringLiteral("dictation"), QStringLiteral("soundInput")}));
    // The privacy panes are always answered; the input panes only where they open.
    EXPECT_EQ(call(permissions, "availableSettings"),
              ChannelValue(ChannelList{QStringLiteral("openMicrophoneSettings"),
                                       QStringLiteral("openSpeechRecognitionSettings")}));
    panes->setOpens(true);
    // With panes that open, the two input methods join the two privacy methods.
    EXPECT_EQ(call(permissions, "availableSettings").asList().size(), 4u);
    // A method the double does not know looks like one without any handler, on either channel. It
    // is not answered with null or an error code, which would hide a misspelt name.
    EXPECT_THROW(call(permissions, "requestEverything"), MissingPluginException);
    EXPECT_THROW(call(microphone, "pause"), MissingPluginException);
}

// Follows one start with a listener and one without. The same value is sent as level and as peak:
// 0.1 for the quiet profile, 0.0 for the silent one and 0.7 for a profile that says nothing about
// sound.
TEST_F(SetupE2EBoundaryAdapterTest, AMicrophoneStartSendsOneLevelWhileSomeoneListens) {
    struct Case {
        const char* profile;
        double level;
    };
    for (const auto& entry : {Case{"microphone-too-quiet", 0.1}, Case{"microphone-no-signal", 0.0},
                              Case{"microphone-permission-denied", 0.7}}) {
        SCOPED_TRACE(entry.profile);
        const auto adapter = adapterFor(QString::fromLatin1(entry.profile));
        registerDoubles(adapter);
        std::vector<ChannelValue> events;
        ChannelSubscription subscription =
            levels.receiveBroadcastStream().listen([&events](const ChannelValue& event) { events.push_back(event); });
        // Lets the listening settle before the start. The level is sent once, at the start, so a
        // listener that came later would miss it.
        scheduler.flushMicrotasks();
        // The scripted microphone does not look at the permissions.
        EXPECT_EQ(codeOf(microphone, "start"), QString());
        scheduler.runUntilIdle();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0], ChannelValue(ChannelMap{{"level", entry.level}, {"peak", entry.level}}));
        // No periodic level follows.
        scheduler.advance(5000);
        EXPECT_EQ(events.size(), 1u);
        // The second start must still succeed with nobody listening; it just adds no event, and
        // the count stays at one.
        subscription.cancel();
        scheduler.flushMicrotasks();
        EXPECT_EQ(codeOf(microphone, "start"), QString());
        scheduler.runUntilIdle();
        EXPECT_EQ(events.size(), 1u);
    }
}

// Plays three launches in a row: one with arguments, the recovery relaunch that finds its profile
// in the state file, and a last one that must find nothing. Both adapters of the first two
// launches stay alive, as two processes would with one file between them.
TEST_F(SetupE2EBoundaryAdapterTest, ARecoveryRelaunchKeepsTheProfileAndTakesTheStoredKeys) {
    // Another writer's key stays in the state file throughout.
    storeState(R"({"otherTool":"kept"})");
    const auto first = adapterFor(QStringLiteral("microphone-permission-denied"),
                                  {QStringLiteral("--e2e-accessibility-bridge"), QStringLiteral("--presentation=background")});
    registerDoubles(first);
    EXPECT_EQ(call(permissions, "restartApplication"), ChannelValue());
    EXPECT_EQ(relauncher->launches(), 1);
    // The first launch ran in the background, so its relaunch must not come to the front. The
    // relaunch itself has no such argument, and the restart made from it further down does
    // activate.
    EXPECT_EQ(relauncher->lastActivates(), false);
    EXPECT_EQ(relauncher->terminations(), 1);
    const QJsonObject stored = jsonObjectAt(statePath());
    EXPECT_EQ(stored.value(QStringLiteral("audioPermissionRecoveryProfile")).toString(),
              QStringLiteral("microphone-permission-denied"));
    // The flag is stored as the string "true" and not as a JSON boolean.
    EXPECT_EQ(stored.value(QStringLiteral("audioPermissionRecoveryAccessibilityBridge")).toString(), QStringLiteral("true"));
    EXPECT_EQ(stored.value(QStringLiteral("otherTool")).toString(), QStringLiteral("kept"));

    // The relaunched process has no arguments.
    ChannelRegistry relaunched;
    // The second adapter gets a registry and a channel of its own. The first adapter is still
    // registered on the fixture's registry, and calls sent there would not show what the
    // relaunched process answers.
    MethodChannel relaunchedPermissions(QStringLiteral("quorbel/audio_permissions"), relaunched);
    const auto second = construct({}, true).adapter;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->profile(), Profile::microphonePermissionDenied);
    EXPECT_TRUE(second->isPermissionRecoveryRestart());
    EXPECT_TRUE(second->inheritsAccessibilityBridge());
    // Both keys are gone as soon as the adapter has been constructed, before anything is
    // registered or called. They can serve one launch only, and the foreign key is left in place.
    EXPECT_EQ(jsonObjectAt(statePath()), (QJsonObject{{"otherTool", "kept"}}));
    second->registerPermissions(relaunched);
    // The profile is the one that denied the microphone before, but in a recovery relaunch the
    // permission counts as granted. The count of checks stays at 0 although
    // ensureMicrophoneAuthorized was called, so the denying script is not consulted at all.
    EXPECT_EQ(call(relaunchedPermissions, "microphonePermissionStatus"), ChannelValue("authorized"));
    EXPECT_EQ(call(relaunchedPermissions, "ensureMicrophoneAuthorized"), ChannelValue(true));
    EXPECT_EQ(call(relaunchedPermissions, "ensureSpeechRecognitionAuthorized"), ChannelValue(true));
    EXPECT_EQ(second->microphonePermissionChecks(), 0);

    // A scripted restart inside the relaunch finds no profile argument and stores nothing: the
    // launch after it is a normal one.
    EXPECT_EQ(call(relaunchedPermissions, "restartApplication"), ChannelValue());
    EXPECT_EQ(relauncher->lastActivates(), true);
    EXPECT_EQ(jsonObjectAt(statePath()), (QJsonObject{{"otherTool", "kept"}}));
    // A relaunch with neither argument nor stored profile is a normal launch.
    EXPECT_EQ(construct({}, true).adapter, nullptr);
}

// Taking the keys and using them are separate steps. They are removed at any launch, so a profile
// left by an earlier run cannot surface later, but they choose the mode only when the process was
// relaunched and no known profile was given as an argument.
TEST_F(SetupE2EBoundaryAdapterTest, TheStoredKeysGoOnEveryLaunchAndCountOnlyInARelaunch) {
    struct Case {
        const char* name;
        QByteArray state;
        QStringList arguments;
        bool relaunched;
        bool controlled;
        bool recovery;
        bool inherits;
        QByteArray left;  // empty: the file is gone
    };
    const QByteArray both = R"({"audioPermissionRecoveryProfile":"speech-permission-denied","audioPermissionRecoveryAccessibilityBridge":"true"})";
    // Recovery needs a stored profile, a relaunch and no profile argument at all: an unknown
    // argument still lets the stored profile choose the mode, but the launch is then no recovery.
    // A key is taken only if its value is a string, so the number 3 stays. An unknown stored name
    // is taken all the same, which leaves just {"x":"y"}.
    const Case cases[] = {
        {"a relaunch takes both keys, deletes the emptied file and recovers", both, {}, true, true, true, true, ""},
        {"a plain start takes both keys and stays normal", both, {}, false, false, false, false, ""},
        {"a profile argument wins and the launch is no recovery", both, {"--e2e-setup-boundary=microphone-signal"},
         true, true, false, false, ""},
        {"repeated arguments: normal mode, keys still taken", both,
         {"--e2e-setup-boundary=microphone-signal", "--e2e-setup-boundary=speech-empty"}, true, false, false, false,
         ""},
        {"an unknown stored profile is no profile", R"({"audioPermissionRecoveryProfile":"none-such","x":"y"})", {},
         true, false, false, false, R"({"x":"y"})"},
        {"an unknown argument falls back to the stored profile in a relaunch",
         R"({"audioPermissionRecoveryProfile":"speech-empty"})", {"--e2e-setup-boundary=nope"}, true, true, false,
         false, ""},
        {"an unknown argument in a plain start is no profile", R"({"audioPermissionRecoveryProfile":"speech-empty"})",
         {"--e2e-setup-boundary=nope"}, false, false, false, false, ""},
        {"the flag alone is no profile", R"({"audioPermissionRecoveryAccessibilityBridge":"true"})", {}, true, false,
         false, false, ""},
        {"a file of other values stays untouched", R"({"audioPermissionRecoveryProfile":3})", {}, true, false, false,
         false, R"({"audioPermissionRecoveryProfile":3})"},
        {"a file that is no JSON stays untouched", "not json", {}, true, false, false, false, "not json"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        storeState(entry.state);
        const auto construction = construct(entry.arguments, entry.relaunched);
        // An ASSERT, because the checks below depend on whether there is an adapter; a mismatch
        // ends the whole test with the name of the case in its trace.
        ASSERT_EQ(construction.adapter != nullptr, entry.controlled);
        if (construction.adapter) {
            EXPECT_EQ(construction.adapter->isPermissionRecoveryRestart(), entry.recovery);
            EXPECT_EQ(construction.adapter->inheritsAccessibilityBridge(), entry.inherits);
        }
        if (entry.left.isEmpty()) {
            // A state file whose last key was taken must be deleted, not left behind as an empty
            // object.
            EXPECT_FALSE(QFile::exists(statePath()));
        } else {
            // Compares bytes and not parsed values, so a file that should stay untouched may not
            // even be written again with other spacing.
            EXPECT_EQ(readFileBytes(statePath()).value_or(QByteArray()), entry.left);
        }
    }
    // Without a state path nothing is read or written.
    EXPECT_FALSE(SetupE2EBoundaryAdapter::takeDebugValue(std::nullopt, QStringLiteral("k")).has_value());
    // Has no result to check; the call only has to return without a state path.
    SetupE2EBoundaryAdapter::setDebugValue(std::nullopt, QStringLiteral("v"), QStringLiteral("k"));
}

// The runner is made to fail one attempt. Attempt 1 therefore ends in an error and attempt 2
// brings the transcript.
TEST_F(SetupE2EBoundaryAdapterTest, TheAttemptRunnerFailsItsAttemptsThenGivesTheTranscript) {
    auto runner = ControlledSpeechAttemptRunner::create(1, QStringLiteral("Hello, I want to practice English today."));
    std::vector<SpeechRecognitionAttemptOutcome> outcomes;
    const auto collect = [&outcomes](const SpeechRecognitionAttemptOutcome& outcome) { outcomes.push_back(outcome); };
    runner->run(1, {}, collect);
    // An outcome never arrives inside run() itself, so a caller can finish its own bookkeeping
    // before the callback comes.
    EXPECT_TRUE(outcomes.empty());
    scheduler.runUntilIdle();
    runner->run(2, {}, collect);
    scheduler.runUntilIdle();
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].failure, (SpeechRecognizerError{QStringLiteral("kAFAssistantErrorDomain"), 1107}));
    EXPECT_FALSE(outcomes[1].failure.has_value());
    EXPECT_EQ(outcomes[1].transcript, QStringLiteral("Hello, I want to practice English today."));
    // A cancelled attempt never completes, and a newer run replaces an older one.
    runner->run(3, {}, collect);
    // Of the three runs started here only the last reports: the third attempt is cancelled and the
    // fourth is replaced by the fifth before the scheduler runs. That makes 2 + 1 = 3 outcomes.
    runner->cancel();
    runner->run(4, {}, collect);
    runner->run(5, {}, collect);
    scheduler.runUntilIdle();
    EXPECT_EQ(outcomes.size(), 3u);
}

// Each block takes one speech route and checks the hooks it sets as well as those it must leave
// empty, since a hook too many would change how the real bridge behaves.
TEST_F(SetupE2EBoundaryAdapterTest, TheRealBridgeGetsTheHooksOfItsProfile) {
    const QString gate = path(QStringLiteral("gate"));
    const QStringList withGate{QStringLiteral("--e2e-stt-gate=") + gate};
    {
        const auto adapter = adapterFor(QStringLiteral("speech-transient-conflict"), withGate);
        auto hooks = adapter->speechRecognitionHooks();
        // An ASSERT, so that an empty hook is not called on the next line.
        ASSERT_TRUE(hooks.controlledStartErrorCode);
        // The hook works on the adapter's own script and count: the first call gives the conflict,
        // the second none, and the adapter then reports two attempts.
        EXPECT_EQ(hooks.controlledStartErrorCode(), QStringLiteral("speech_native_error.kAFAssistantErrorDomain.1100"));
        EXPECT_EQ(hooks.controlledStartErrorCode(), std::nullopt);
        EXPECT_EQ(adapter->speechStartAttempts(), 2);
        EXPECT_EQ(hooks.controlledReceiptPath, gate + QStringLiteral(".receipt.json"));
        EXPECT_FALSE(hooks.controlledAttemptRunner);
        EXPECT_FALSE(hooks.forcedFirstAttemptFailure);
    }
    {
        // The adapter is held only by a temporary pointer that is gone after this statement. The
        // hooks are called below, so they must keep alive whatever they need.
        const auto hooks = adapterFor(QStringLiteral("speech-stop-transient-four"))->speechRecognitionHooks();
        ASSERT_TRUE(hooks.controlledAttemptRunner);
        EXPECT_FALSE(hooks.controlledReceiptPath.has_value());
        // Every call makes a runner of its own; four failures fail attempts 1 to 4.
        auto runner = hooks.controlledAttemptRunner();
        EXPECT_NE(runner, hooks.controlledAttemptRunner());
        std::vector<SpeechRecognitionAttemptOutcome> outcomes;
        // Runs the scheduler after each attempt, because a newer run would replace one that is
        // still waiting and its outcome would be lost.
        for (int attempt = 1; attempt <= 4; ++attempt) {
            runner->run(attempt, {}, [&outcomes](const auto& outcome) { outcomes.push_back(outcome); });
            scheduler.runUntilIdle();
        }
        ASSERT_EQ(outcomes.size(), 4u);
        EXPECT_TRUE(outcomes[3].failure.has_value());
    }
    {
        // This route lets the real recogniser work and fails just its first attempt. It has no
        // receipt path even though a gate is given, unlike the hooks route above.
        const auto hooks = adapterFor(QStringLiteral("speech-stop-transient-live-once"), withGate)->speechRecognitionHooks();
        EXPECT_TRUE(hooks.forcedFirstAttemptFailure);
        EXPECT_FALSE(hooks.controlledStartErrorCode);
        EXPECT_FALSE(hooks.controlledReceiptPath.has_value());
    }
    {
        // A scripted profile gets neither a start error nor a forced failure from the hooks.
        const auto hooks = adapterFor(QStringLiteral("speech-empty"), withGate)->speechRecognitionHooks();
        EXPECT_FALSE(hooks.controlledStartErrorCode);
        EXPECT_FALSE(hooks.forcedFirstAttemptFailure);
    }
    // Voice extras only for the two voice profiles with a gate file.
    EXPECT_NE(adapterFor(QStringLiteral("voice-catalog-controlled"), withGate)->voiceCatalogExtras(), nullptr);
    EXPECT_EQ(adapterFor(QStringLiteral("voice-catalog-extras"))->voiceCatalogExtras(), nullptr);
    EXPECT_EQ(adapterFor(QStringLiteral("microphone-signal"), withGate)->voiceCatalogExtras(), nullptr);
}

TEST_F(SetupE2EBoundaryAdapterTest, GateFileVoicesAddToOrReplaceTheSystemVoices) {
    const QString gate = path(QStringLiteral("voices.json"));
    // One object serves all the cases, so the results below also show that the file is read anew
    // each time and nothing is kept from the case before.
    GateFileVoiceCatalogExtras extras(folder(directory.path()), QStringLiteral("voices.json"));
    // The expected form of an entry that spells its locale "en_GB" and gives no quality: the
    // locale comes out as "en-GB" and the quality as "default".
    const VoiceCatalogRecord ava{QStringLiteral("ava"), QStringLiteral("Ava"), QStringLiteral("en-GB"),
                                 QStringLiteral("female"), QStringLiteral("default")};
    struct Case {
        const char* name;
        QByteArray file;  // empty: no file
        bool present;
        bool replace;
        std::vector<VoiceCatalogRecord> voices;
    };
    // An unusable entry and an unusable file are treated differently. An object with an empty or
    // numeric id, no name, the locale "de-DE" or plain "en", or the gender "neutral" is skipped
    // and the rest count. A single entry that is no object, such as the 3, makes the whole file
    // count as absent, even with a good voice before it.
    const Case cases[] = {
        {"no file", "", false, false, {}},
        {"an array adds", R"([{"id":"ava","name":"Ava","locale":"en_GB","gender":"female"}])", true, false, {ava}},
        {"voices replace, even when empty", R"({"voices":[]})", true, true, {}},
        {"qualities kept or read as default",
         R"([{"id":"a","name":"A","locale":"en-US","gender":"male","quality":"premium"},
             {"id":"b","name":"B","locale":"en-US","gender":"male","quality":"enhanced"},
             {"id":"c","name":"C","locale":"en-US","gender":"male","quality":"Premium"},
             {"id":"d","name":"D","locale":"en-US","gender":"male","quality":5}])",
         true, false,
         {{"a", "A", "en-US", "male", "premium"}, {"b", "B", "en-US", "male", "enhanced"},
          {"c", "C", "en-US", "male", "default"}, {"d", "D", "en-US", "male", "default"}}},
        {"entries that do not count are skipped",
         R"([{"id":"","name":"N","locale":"en-US","gender":"male"},
             {"id":"x","name":"N","locale":"de-DE","gender":"male"},
             {"id":"x","name":"N","locale":"en","gender":"male"},
             {"id":"x","name":"N","locale":"en-US","gender":"neutral"},
             {"id":"x","locale":"en-US","gender":"male"},
             {"id":7,"name":"N","locale":"en-US","gender":"male"},
             {"id":"ava","name":"Ava","locale":"en_GB","gender":"female"}])",
         true, false, {ava}},
        {"an array with a non-object", R"([{"id":"ava","name":"Ava","locale":"en_GB","gender":"female"}, 3])", false,
         false, {}},
        {"voices that is not an array", R"({"voices":{}})", false, false, {}},
        {"an object without voices", R"({"id":"ava"})", false, false, {}},
        {"not JSON", "[{", false, false, {}},
        {"invalid UTF-8", "[\xff]", false, false, {}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Clears the previous case's file, so that a case without one really starts without one.
        QFile::remove(gate);
        if (!entry.file.isEmpty()) {
            writeFile(gate, entry.file);
        }
        const auto items = extras.rawItems();
        EXPECT_EQ(items.present, entry.present);
        EXPECT_EQ(items.replaceSystemVoices, entry.replace);
        EXPECT_EQ(extras.voices(), entry.voices);
    }
    // A link in the file's place is not read through.
    QFile::remove(gate);
    // The target holds a voice that would be accepted, so the link is the only reason for the file
    // to count as absent.
    const QString target = path(QStringLiteral("target.json"));
    writeFile(target, R"([{"id":"ava","name":"Ava","locale":"en_GB","gender":"female"}])");
    ASSERT_TRUE(QFile::link(target, gate));
    EXPECT_FALSE(extras.rawItems().present);
    // Removes the link and not its target. Were it left, the next write would go through it into
    // target.json.
    QFile::remove(gate);
    // An unreadable file is no file.
    writeFile(gate, R"([{"id":"ava","name":"Ava","locale":"en_GB","gender":"female"}])");
    QFile::setPermissions(gate, QFileDevice::Permissions());
    // Taking away the permissions does not stop a privileged user such as root from reading the
    // file. The checks run only where opening it really fails.
    if (!QFile(gate).open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(extras.rawItems().present);
        EXPECT_TRUE(extras.voices().empty());
    }
}

// Waits, on the real event loop, until `done` holds; the watch's events arrive through it.
bool waitFor(VirtualScheduler& scheduler, const std::function<bool()>& done) {
    QElapsedTimer guard;
    guard.start();
    // The condition is tested first, so one that already holds returns without touching the event
    // loop. The limit of 60 seconds only bounds a failing run.
    while (!done() && guard.elapsed() < 60'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        // The event loop does not drive the virtual scheduler. Microtasks that an event has queued
        // there would otherwise wait forever and the condition might never come true.
        scheduler.flushMicrotasks();
    }
    // Asks once more, so the caller gets false after a timeout.
    return done();
}

// Uses a subfolder of its own, so that other entries of the temporary folder cannot cause a
// change.
TEST_F(SetupE2EBoundaryAdapterTest, TheVoiceWatchSeesEntriesOfTheGateFolder) {
    ASSERT_TRUE(QDir(directory.path()).mkdir(QStringLiteral("gate")));
    const QString gate = path(QStringLiteral("gate/voices.json"));
    GateFileVoiceCatalogExtras extras(folder(path(QStringLiteral("gate"))), QStringLiteral("voices.json"));
    int changes = 0;
    extras.watch([&changes] { ++changes; });
    // Stops here if there is no watch, instead of waiting a full minute for a change that cannot
    // come.
    ASSERT_TRUE(extras.isWatching());
    // The harness writes a new file beside it and moves it into place.
    writeFile(gate + QStringLiteral(".tmp"), R"({"voices":[]})");
    ASSERT_TRUE(QFile::rename(gate + QStringLiteral(".tmp"), gate));
    // Waits for at least one change and not for an exact number, since creating the temporary
    // file, writing it and renaming it may be reported separately or together.
    ASSERT_TRUE(waitFor(scheduler, [&changes] { return changes > 0; }));
    EXPECT_TRUE(extras.rawItems().replaceSystemVoices);

    // A folder that went away cannot be watched: nothing is, and nothing fails.
    ASSERT_TRUE(QDir(directory.path()).mkdir(QStringLiteral("gone")));
    // The folder is opened while it still exists, because folder() cannot give a directory that is
    // not there. It is removed only afterwards, so watch() is what meets the missing folder.
    GateFileVoiceCatalogExtras nowhere(folder(path(QStringLiteral("gone"))), QStringLiteral("voices.json"));
    ASSERT_TRUE(QDir(path(QStringLiteral("gone"))).removeRecursively());
    nowhere.watch([] {});
    EXPECT_FALSE(nowhere.isWatching());
    EXPECT_FALSE(nowhere.rawItems().present);
}

}  // namespace
}  // namespace quorbel
