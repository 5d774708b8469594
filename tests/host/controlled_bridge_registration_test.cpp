/*
 * Checks that the host's platform channels answer from a scripted setup boundary when one is
 * chosen at launch, and that a recovery setting reaches the diagnostics. Three tests launch an app
 * delegate with a profile argument, which installs its bridges on a shared channel registry, and
 * then call those channels by name as a client would. The last test skips the delegate and
 * inspects the registrations directly. Replies arrive as futures, so a virtual scheduler has to be
 * driven before a result can be read.
 */
#include "host/app_delegate.h"
#include "host/bridges/setup_e2e_boundary_adapter.h"
#include "tests/host/doubles/fake_host_platform.h"

#include "foundation/async/virtual_scheduler.h"
#include "foundation/channels/event_channel.h"
#include "foundation/channels/method_channel.h"
#include "tests/support/async_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using test::settle;

class ControlledBridgeRegistrationTest : public ::testing::Test {
protected:
    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    // A fresh fixture, and so a fresh directory, is made for each test; a gate or state file
    // written by one test can't be seen by the next.
    QTemporaryDir directory;
    ChannelRegistry registry;
    // The real permissions say "denied"; only the scripted ones may answer otherwise.
    std::shared_ptr<FakePermissionAuthority> permissions = [] {
        auto authority = std::make_shared<FakePermissionAuthority>();
        authority->setMicrophone(2);  // denied
        return authority;
    }();

    QString gatePath() const { return directory.filePath(QStringLiteral("gate.json")); }

    // Install comes before return because the channel calls find their handlers through the
    // registry. The gate path is passed even when no file has been written there, so a test that
    // needs its contents must write it first.
    std::unique_ptr<AppDelegate> launch(const QString& profile) {
        const HostPlatform platform = fakeHostPlatform(std::make_shared<FakeSpeechRecognizer>(), permissions);
        const auto adapter =
            SetupE2EBoundaryAdapter::create(LaunchArguments({QStringLiteral("quorbel"),
                                                             QStringLiteral("--e2e-setup-boundary=") + profile,
                                                             QStringLiteral("--e2e-stt-gate=") + gatePath()}),
                                            false, std::nullopt, {platform.settingsPanes, platform.relauncher})
                .adapter;
        // A fatal assertion can't be used in a function that returns a value, so a null adapter is
        // recorded as a failure and the launch carries on.
        EXPECT_NE(adapter, nullptr);
        auto delegate = std::make_unique<AppDelegate>(ProductBridgeRegistrations::standard(platform, std::nullopt, adapter));
        delegate->installProductBridges(registry);
        return delegate;
    }

    ChannelValue call(const char* channel, const char* method) {
        return settle(scheduler, MethodChannel(QString::fromLatin1(channel), registry).invokeMethod(QString::fromLatin1(method)));
    }
    // Turns the outcome of a start into a comparable string: empty for success, the platform
    // error's code for a failure. Other exception types pass through and fail the test.
    QString startCode() {
        try {
            call("quorbel/speech_recognition", "start");
            return QString();
        } catch (const PlatformException& failure) {
            return failure.code();
        }
    }
};

TEST_F(ControlledBridgeRegistrationTest, AScriptedSpeechProfileAnswersWithoutTheRealBridge) {
    const auto delegate = launch(QStringLiteral("speech-empty"));
    // The fixture's authority is set to denied, so this answer shows that the profile has taken
    // over the permission channel.
    EXPECT_EQ(call("quorbel/audio_permissions", "microphonePermissionStatus"), ChannelValue("authorized"));
    EXPECT_EQ(startCode(), QString());
    EXPECT_EQ(call("quorbel/speech_recognition", "stop"),
              ChannelValue(ChannelMap{{"transcript", ""}, {"elapsedMilliseconds", 1000}, {"peak", 0.7}}));
    EXPECT_EQ(call("quorbel/microphone", "start"), ChannelValue());
    delegate->shutDownSpeech();
}

TEST_F(ControlledBridgeRegistrationTest, AHookedProfileFeedsTheRealBridgeItsStartErrors) {
    const auto delegate = launch(QStringLiteral("speech-native-error"));
    EXPECT_EQ(startCode(), QStringLiteral("speech_native_error.controlled.1"));
    // The second start gives the same code, ending in 1 again: the error is neither used up by the
    // first call nor counted upwards.
    EXPECT_EQ(startCode(), QStringLiteral("speech_native_error.controlled.1"));
    EXPECT_EQ(call("quorbel/audio_permissions", "ensureMicrophoneAuthorized"), ChannelValue(true));
    delegate->shutDownSpeech();
}

TEST_F(ControlledBridgeRegistrationTest, TheVoiceProfilesAddTheGateFilesVoicesToTheCatalogue) {
    QFile file(gatePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The entry has an underscore in its locale and no quality; the expected result below has
    // "en-GB" and "default", so both normalisation and the fallback are covered.
    file.write(R"([{"id":"ava","name":"Ava","locale":"en_GB","gender":"female"}])");
    file.close();
    const auto delegate = launch(QStringLiteral("voice-catalog-extras"));
    auto voices = MethodChannel(QStringLiteral("quorbel/system_voice_catalog"), registry)
                      .invokeMethod(QStringLiteral("loadInstalledVoices"));
    voices.ignore();
    // Read on the catalogue's reading thread; the result comes back through the loop.
    QElapsedTimer guard;
    guard.start();
    // Advancing by 0 runs work that is already due without moving virtual time. The 60-second
    // limit is real time, since another thread does the reading.
    while (!voices.isCompleted() && guard.elapsed() < 60'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        scheduler.advance(0);
    }
    const ChannelList list = settle(scheduler, voices).asList();
    // Fatal, because the next check indexes the second element. The file's voice is expected after
    // the one already in the catalogue.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1], ChannelValue(ChannelMap{{"id", "ava"}, {"name", "Ava"}, {"locale", "en-GB"},
                                               {"gender", "female"}, {"quality", "default"}}));
    delegate->shutDownSpeech();
}

}  // namespace
}  // namespace quorbel

namespace quorbel {
namespace {

TEST_F(ControlledBridgeRegistrationTest, ARecoveryRelaunchHandsTheInheritedAccessibilityModeToTheDiagnostics) {
    const QString state = directory.filePath(QStringLiteral("e2e-debug-state.json"));
    QFile file(state);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"audioPermissionRecoveryProfile":"microphone-signal","audioPermissionRecoveryAccessibilityBridge":"true"})");
    file.close();
    const HostPlatform platform = fakeHostPlatform(std::make_shared<FakeSpeechRecognizer>(), permissions);
    // The arguments hold just the program name, so the profile has to come from the state file.
    const auto adapter = SetupE2EBoundaryAdapter::create(LaunchArguments({QStringLiteral("quorbel")}), true, state,
                                                         {platform.settingsPanes, platform.relauncher})
                             .adapter;
    ASSERT_NE(adapter, nullptr);
    const ProductBridgeRegistrations bridges = ProductBridgeRegistrations::standard(platform, std::nullopt, adapter);
    ASSERT_TRUE(bridges.diagnosticsSetup->inheritsAccessibilityBridge);
    EXPECT_TRUE(bridges.diagnosticsSetup->inheritsAccessibilityBridge());
    EXPECT_EQ(bridges.controlledSetupBoundary, adapter);
    // A normal launch leaves the question empty.
    EXPECT_FALSE(ProductBridgeRegistrations::standard(platform, std::nullopt).diagnosticsSetup->inheritsAccessibilityBridge);
}

}  // namespace
}  // namespace quorbel
