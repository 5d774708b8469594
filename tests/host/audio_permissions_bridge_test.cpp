/*
 * Drives the audio permission bridge through its method channel with fakes for permissions,
 * settings panes and relaunching, then runs the process relauncher against small shell scripts. A
 * bridge test sets up a fake, invokes a method by name and checks the reply, the error or the
 * counts the fake kept. Replies are asynchronous, so the virtual scheduler has to run before one
 * can be read. Some tests register the bridge a second time on the same registry, and later calls
 * then reach the new collaborators. The relauncher tests start detached processes and learn the
 * outcome from a file the script leaves behind.
 */
#include "host/bridges/audio_permissions_bridge.h"
#include "host/platform/application_relauncher.h"
#include "tests/host/doubles/fake_permission_authority.h"
#include "host/platform/desktop_settings_panes.h"
#include "host/platform/settings_panes.h"

#include "foundation/async/virtual_scheduler.h"
#include "foundation/channels/method_channel.h"
#include "tests/support/async_test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using test::settle;

class AudioPermissionsBridgeTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so the registry exists before the
    // channel that is constructed from it and outlives it.
    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    ChannelRegistry registry;
    // The fixture keeps its own pointers to the objects given to the bridge: a status set here is
    // what the next call reads, and the requests and launches it causes can be counted here.
    std::shared_ptr<FakePermissionAuthority> authority = std::make_shared<FakePermissionAuthority>();
    std::shared_ptr<FakeSettingsPanes> panes = std::make_shared<FakeSettingsPanes>();
    std::shared_ptr<FakeApplicationRelauncher> relauncher = std::make_shared<FakeApplicationRelauncher>();
    MethodChannel channel{QStringLiteral("quorbel/audio_permissions"), registry};

    void SetUp() override { AudioPermissionsBridge::registerOn(registry, {authority, panes, relauncher}); }

    // Runs the scheduler until the reply is there and returns it. A failed call comes out as an
    // exception, which the test of unknown methods relies on.
    ChannelValue call(const QString& method, ChannelValue arguments = {}) {
        return settle(scheduler, channel.invokeMethod(method, std::move(arguments)));
    }

    // For calls that must fail with a PlatformException; it sends no arguments.
    PlatformException errorOf(const QString& method) {
        return test::failureOf<PlatformException>(scheduler, channel.invokeMethod(method));
    }
};

TEST_F(AudioPermissionsBridgeTest, EachPermissionReadsItsOwnNumbering) {
    struct Case {
        int value;
        const char* microphone;
        const char* speechRecognition;
    };
    // The two permissions number their statuses differently: 1 is restricted for the microphone
    // but denied for speech recognition, and 2 is the reverse. One shared mapping would fail on
    // those rows. Numbers outside 0 to 3, here 4 and -1, read as restricted for both.
    const Case cases[] = {
        {0, "notDetermined", "notDetermined"}, {1, "restricted", "denied"}, {2, "denied", "restricted"},
        {3, "authorized", "authorized"},       {4, "restricted", "restricted"}, {-1, "restricted", "restricted"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.value);
        authority->setMicrophone(entry.value);
        authority->setSpeechRecognition(entry.value);
        EXPECT_EQ(call(QStringLiteral("microphonePermissionStatus")), ChannelValue(entry.microphone));
        // The stray argument shows that the method ignores what it is sent.
        EXPECT_EQ(call(QStringLiteral("speechRecognitionPermissionStatus"), ChannelMap{{QStringLiteral("x"), 1}}),
                  ChannelValue(entry.speechRecognition));
    }
    // Reading a status never prompts.
    EXPECT_EQ(authority->pendingMicrophoneRequests(), 0);
    EXPECT_EQ(authority->pendingSpeechRecognitionRequests(), 0);
}

TEST_F(AudioPermissionsBridgeTest, EnsureAnswersDecidedStatusesAtOnceWithoutPrompt) {
    struct Case {
        int value;
        bool microphone;
        bool speechRecognition;
    };
    // Status 0 is left out because it is the one that prompts. Just 3 gives true; the unknown 9
    // counts as a refusal, not as undecided, so it must not prompt either.
    const Case cases[] = {{1, false, false}, {2, false, false}, {3, true, true}, {9, false, false}};
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.value);
        authority->setMicrophone(entry.value);
        authority->setSpeechRecognition(entry.value);
        EXPECT_EQ(call(QStringLiteral("ensureMicrophoneAuthorized"), ChannelMap{{QStringLiteral("x"), 1}}),
                  ChannelValue(entry.microphone));
        EXPECT_EQ(call(QStringLiteral("ensureSpeechRecognitionAuthorized")), ChannelValue(entry.speechRecognition));
    }
    EXPECT_EQ(authority->pendingMicrophoneRequests(), 0);
    EXPECT_EQ(authority->pendingSpeechRecognitionRequests(), 0);
}

TEST_F(AudioPermissionsBridgeTest, EnsureAsksWhenUndecidedAndAnswersWhatThePromptGave) {
    authority->setMicrophone(0);
    authority->setSpeechRecognition(0);

    // Two overlapping calls are not merged: each makes its own request, so two are pending. The
    // answers are given in the order of the calls, true to the first and false to the second, and
    // neither may leak into the other.
    auto granted = channel.invokeMethod(QStringLiteral("ensureMicrophoneAuthorized"));
    auto refused = channel.invokeMethod(QStringLiteral("ensureMicrophoneAuthorized"));
    // Lets both calls get as far as their request; they then stay open until the prompt is
    // answered.
    scheduler.runUntilIdle();
    ASSERT_EQ(authority->pendingMicrophoneRequests(), 2);
    EXPECT_FALSE(granted.isCompleted());
    authority->answerMicrophoneRequest(true);
    authority->answerMicrophoneRequest(false);
    EXPECT_EQ(settle(scheduler, granted), ChannelValue(true));
    EXPECT_EQ(settle(scheduler, refused), ChannelValue(false));

    // Speech recognition answers true only when the new status is authorized.
    struct Case {
        int newStatus;
        bool answer;
    };
    // The last case is a prompt that ends with the status still undecided: the call completes with
    // false instead of waiting on.
    for (const auto& entry : {Case{3, true}, Case{2, false}, Case{1, false}, Case{0, false}}) {
        SCOPED_TRACE(entry.newStatus);
        // Every round has to start undecided again, since a decided status is answered without a
        // request and the count of 1 below would not be reached.
        authority->setSpeechRecognition(0);
        auto answer = channel.invokeMethod(QStringLiteral("ensureSpeechRecognitionAuthorized"));
        scheduler.runUntilIdle();
        ASSERT_EQ(authority->pendingSpeechRecognitionRequests(), 1);
        authority->answerSpeechRecognitionRequest(entry.newStatus);
        EXPECT_EQ(settle(scheduler, answer), ChannelValue(entry.answer));
    }
}

TEST_F(AudioPermissionsBridgeTest, SettingsMethodsOpenTheirPanes) {
    for (const char* method :
         {"openMicrophoneSettings", "openSpeechRecognitionSettings", "openDictationSettings", "openSoundInputSettings"}) {
        SCOPED_TRACE(method);
        // A null reply is the success value; failure is reported as an error, never as a false
        // reply.
        EXPECT_TRUE(call(QString::fromLatin1(method), ChannelMap{{QStringLiteral("x"), 1}}).isNull());
    }
    EXPECT_EQ(panes->requests(),
              (QStringList{"microphonePrivacy", "speechRecognition", "dictation", "soundInput"}));

    // A pane that does not open gives a bare error: the code alone, without message or details.
    panes->setOpens(false);
    const auto error = errorOf(QStringLiteral("openSoundInputSettings"));
    EXPECT_EQ(error.code(), QStringLiteral("audio_permission_settings_unavailable"));
    EXPECT_FALSE(error.hasMessage());
    EXPECT_TRUE(error.details().isNull());
}

// The App asks which buttons to offer: only the methods whose pane opens on this desktop are
// listed, and a request for any other answers unavailable without starting anything.
TEST_F(AudioPermissionsBridgeTest, AvailableSettingsListsWhatTheDesktopCanOpen) {
    const QTemporaryDir programs;
    ASSERT_TRUE(programs.isValid());
    const auto install = [&](const char* name) {
        QFile file(QDir(programs.path()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
        file.close();
        ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    };
    // The list holds just the temporary folder, so which panes open depends on what the test
    // installs there.
    auto desktop = std::make_shared<DesktopSettingsPanes>(QStringLiteral("KDE"), QStringList{programs.path()});
    // Takes the place of the registration made in SetUp, whose fake panes would answer otherwise.
    AudioPermissionsBridge::registerOn(registry, {authority, desktop, relauncher});

    // With nothing installed the reply is an empty list, not null and not an error.
    EXPECT_EQ(call(QStringLiteral("availableSettings")), ChannelValue(ChannelList{}));
    EXPECT_EQ(errorOf(QStringLiteral("openSoundInputSettings")).code(),
              QStringLiteral("audio_permission_settings_unavailable"));

    // Installed after the panes and the bridge were built, so the next reply is right only if
    // availability is looked up per call and not remembered from the empty answer above.
    install("pavucontrol");
    // One program serves two of the four methods, and the microphone comes first in the list.
    EXPECT_EQ(call(QStringLiteral("availableSettings"), ChannelMap{{QStringLiteral("x"), 1}}),
              ChannelValue(ChannelList{QStringLiteral("openMicrophoneSettings"), QStringLiteral("openSoundInputSettings")}));
    for (const char* method : {"openSpeechRecognitionSettings", "openDictationSettings"}) {
        SCOPED_TRACE(method);
        EXPECT_EQ(errorOf(QString::fromLatin1(method)).code(), QStringLiteral("audio_permission_settings_unavailable"));
    }
}

TEST_F(AudioPermissionsBridgeTest, RestartAnswersThenEndsThisInstance) {
    EXPECT_TRUE(call(QStringLiteral("restartApplication")).isNull());
    EXPECT_EQ(relauncher->launches(), 1);
    EXPECT_EQ(relauncher->lastActivates(), true);
    EXPECT_EQ(relauncher->terminations(), 1);

    // The relauncher's text becomes the error's message. Terminations are counted over the whole
    // test, so the 1 expected at the end is still the one from the successful restart above.
    relauncher->setFailure(QStringLiteral("The application could not be started."));
    const auto error = errorOf(QStringLiteral("restartApplication"));
    EXPECT_EQ(error.code(), QStringLiteral("application_restart_unavailable"));
    EXPECT_EQ(error.optionalMessage(), QStringLiteral("The application could not be started."));
    EXPECT_TRUE(error.details().isNull());
    // A failed relaunch keeps this instance running.
    EXPECT_EQ(relauncher->terminations(), 1);
}

TEST_F(AudioPermissionsBridgeTest, OtherMethodsAreNotImplemented) {
    // Names must match exactly: the second differs from a real method only in its capital first
    // letter. The empty name is refused the same way.
    for (const char* method : {"requestMicrophone", "MicrophonePermissionStatus", "openSettings", ""}) {
        SCOPED_TRACE(method);
        EXPECT_THROW(call(QString::fromUtf8(method)), MissingPluginException);
    }
}

TEST_F(AudioPermissionsBridgeTest, OnThisSystemBothPermissionsAreAuthorized) {
    // With this authority both statuses read as authorized and both ensure calls answer true, with
    // no prompt for the test to answer.
    AudioPermissionsBridge::registerOn(registry, {std::make_shared<OpenPermissionAuthority>(), panes, relauncher});
    EXPECT_EQ(call(QStringLiteral("microphonePermissionStatus")), ChannelValue("authorized"));
    EXPECT_EQ(call(QStringLiteral("speechRecognitionPermissionStatus")), ChannelValue("authorized"));
    EXPECT_EQ(call(QStringLiteral("ensureMicrophoneAuthorized")), ChannelValue(true));
    EXPECT_EQ(call(QStringLiteral("ensureSpeechRecognitionAuthorized")), ChannelValue(true));
}

TEST(ProcessRelauncherTest, StartsTheProgramWithoutArgumentsOrReportsWhyNot) {
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    // A program that records the arguments it was started with.
    const QString marker = directory.filePath(QStringLiteral("started"));
    const QString program = directory.filePath(QStringLiteral("program.sh"));
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Writes the argument count to a side file and then renames it. A rename within one folder is
    // atomic, so the waiting loop can't find the marker before its content is complete.
    script.write(QStringLiteral("#!/bin/sh\necho \"$#\" > '%1.next' && mv '%1.next' '%1'\n").arg(marker).toUtf8());
    // Closing flushes the script and ends the write access; Linux refuses to execute a file that
    // is still open for writing.
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    ProcessRelauncher relauncher(program);
    EXPECT_EQ(relauncher.launchNewInstance(true), std::nullopt);
    // Detached: wait for the file rather than for the process.
    for (int attempt = 0; attempt < 3000 && !QFile::exists(marker); ++attempt) {
        // At most 3000 waits of 10 ms, about 30 seconds. If the marker never appears, opening it
        // below fails the test.
        QThread::msleep(10);
    }
    QFile started(marker);
    ASSERT_TRUE(started.open(QIODevice::ReadOnly));
    EXPECT_EQ(started.readAll().trimmed(), QByteArray("0"));

    // Nothing exists at this path, so the launch must report a failure with a text that is not
    // empty.
    ProcessRelauncher missing(directory.filePath(QStringLiteral("no such program")));
    const auto failure = missing.launchNewInstance(true);
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->isEmpty());

    EXPECT_TRUE(ProcessRelauncher().program().isEmpty());
}

// Launch arguments do not reach a relaunched program, so what a run is pointed at by its environment
// (the data folder, the worker, the assets, file-backed audio) must reach it unchanged, together
// with the mark that makes it wait for this program's last save.
TEST(ProcessRelauncherTest, TheRelaunchedProgramKeepsTheEnvironmentThatPointsTheRunAtItsFolders) {
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString marker = directory.filePath(QStringLiteral("environment"));
    const QString program = directory.filePath(QStringLiteral("program.sh"));
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The env command prints one NAME=value pair per line, which the checks at the end compare as
    // whole lines.
    script.write(QStringLiteral("#!/bin/sh\nenv > '%1.next' && mv '%1.next' '%1'\n").arg(marker).toUtf8());
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const std::vector<std::pair<QByteArray, QByteArray>> variables = {
        {"QUORBEL_DATA_DIR", directory.filePath(QStringLiteral("data")).toUtf8()},
        {"QUORBEL_WORKER_BASE_URL", "http://127.0.0.1:4567/api"},
        {"QUORBEL_ASSETS_DIR", directory.filePath(QStringLiteral("assets")).toUtf8()},
        {"QUORBEL_AUDIO_INPUT_FOLDER", directory.filePath(QStringLiteral("in")).toUtf8()},
        {"QUORBEL_AUDIO_OUTPUT_FOLDER", directory.filePath(QStringLiteral("out")).toUtf8()},
    };
    // An optional keeps an unset variable apart from one set to an empty value, because qgetenv
    // returns an empty array for both.
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> before;
    for (const auto& [name, value] : variables) {
        before.emplace_back(name, qEnvironmentVariableIsSet(name.constData())
                                      ? std::optional<QByteArray>(qgetenv(name.constData()))
                                      : std::nullopt);
        // Changes the test process itself, whose environment the started program is to inherit.
        qputenv(name.constData(), value);
    }
    // The result is checked only after the loop below: a failing ASSERT returns from the test at
    // once and would leave the changed variables to later tests in this process.
    const auto launched = ProcessRelauncher(program).launchNewInstance(true);
    for (const auto& [name, value] : before) {
        if (value) {
            qputenv(name.constData(), *value);
        } else {
            // Removed rather than set to empty, so that a variable that was unset before is unset
            // again.
            qunsetenv(name.constData());
        }
    }
    ASSERT_EQ(launched, std::nullopt);
    for (int attempt = 0; attempt < 3000 && !QFile::exists(marker); ++attempt) {
        QThread::msleep(10);
    }
    QFile recorded(marker);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = recorded.readAll().split('\n');
    for (const auto& [name, value] : variables) {
        EXPECT_TRUE(lines.contains(name + '=' + value)) << name.constData();
    }
    // The test does not set this one itself; it is expected from the relauncher.
    EXPECT_TRUE(lines.contains("QUORBEL_RELAUNCHED=1"));
}

}  // namespace
}  // namespace quorbel
