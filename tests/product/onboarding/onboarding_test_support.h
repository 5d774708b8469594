/*
 * Provides a fixture that runs SpeechInputService through the macOS adapters against fake channels
 * sharing one registry. SetUp() scripts friendly default answers, which a test overrides on the
 * channel before it acts. load() supplies the application state and records what gets saved, while
 * the send helpers push events and run the scheduler until they have been handled.
 */
#pragma once

// The onboarding services over the real channel adapters and a scripted host: permissions,
// microphone and speech recognition answer as the test says.

#include "foundation/async/virtual_scheduler.h"
#include "product/assets/asset_locator.h"
#include "product/implementations/macos_audio_permissions_adapter.h"
#include "product/implementations/macos_microphone_adapter.h"
#include "product/implementations/macos_speech_recognition_adapter.h"
#include "product/l10n/shared_english_texts.h"
#include "product/services/speech_input/speech_input_service.h"
#include "tests/product/services/speech_input/speech_input_test_doubles.h"
#include "tests/product/services/voices/voice_test_support.h"
#include "tests/support/async_test_support.h"
#include "tests/support/fake_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quorbel::test {

// A derived fixture that overrides SetUp() or TearDown() has to call these as well, or the default
// answers and the shared texts are missing or left behind.
class OnboardingHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The texts are installed for the whole process rather than passed to the services, so
        // they must be in place before the test body and are taken out again in TearDown().
        installSharedEnglishTextsForTesting(std::make_shared<const SharedEnglishTexts>(
            SharedEnglishTexts::parse(AssetLocator::standard().read(sharedEnglishTextsAssetKey))));
        permissionChannel.on(QStringLiteral("ensureMicrophoneAuthorized"), FakeAnswer::value(true));
        permissionChannel.on(QStringLiteral("ensureSpeechRecognitionAuthorized"), FakeAnswer::value(true));
        // These calls carry no result, so an empty answer is enough for them to succeed. A test
        // that wants a failure scripts it over this one.
        for (const char* method : {"openMicrophoneSettings", "openSpeechRecognitionSettings", "openDictationSettings",
                                   "openSoundInputSettings", "restartApplication"}) {
            permissionChannel.on(QString::fromUtf8(method), FakeAnswer::value());
        }
        microphoneChannel.on(QStringLiteral("start"), FakeAnswer::value());
        microphoneChannel.on(QStringLiteral("stop"), FakeAnswer::value());
        // Only start and cancel get a default here. The stop answer carries a transcript, so a
        // test that stops the recognition gives it first through answerStop().
        recognitionChannel.on(QStringLiteral("start"), FakeAnswer::value());
        recognitionChannel.on(QStringLiteral("cancel"), FakeAnswer::value());
    }
    void TearDown() override { installSharedEnglishTextsForTesting(nullptr); }

    // The store loaded with `state`; every save is kept in `saved`.
    void load(ApplicationState state) {
        // Every load hands the same `saved` list to the new store, so saves of an earlier load
        // stay in it until the test clears it.
        store = memoryStore(std::move(state), saved);
        settle(scheduler, store->load());
    }
    // Leaves the voice ids empty, so only the dialect and the speech input setup are known.
    void loadConfiguration(EnglishDialect dialect, SpeechInputSetup setup) {
        load(ApplicationState(ApplicationStateFields{
            .userConfiguration = UserConfiguration(dialect, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                   std::nullopt, setup)}));
    }
    // Needs a loaded store that holds a configuration, as neither is checked before it is read.
    SpeechInputSetup savedSetup() const { return store->data()->userConfiguration()->speechInputSetup(); }

    // Sends one level sample of the microphone and lets it arrive.
    void sendLevel(double level, double peak) {
        // A failed ASSERT leaves only this helper, not the calling test, which goes on with its
        // next statement.
        ASSERT_TRUE(levels.send(ChannelMap{{QStringLiteral("level"), level}, {QStringLiteral("peak"), peak}}));
        scheduler.runUntilIdle();
    }
    // Sends one live update of the recognition and lets it arrive.
    void sendUpdate(const QString& transcript, std::int64_t elapsedMs, double level) {
        // `level` is sent as the peak too, so a test that needs the two to differ cannot use this
        // helper.
        ASSERT_TRUE(updates.send(ChannelMap{{QStringLiteral("transcript"), transcript},
                                            {QStringLiteral("elapsedMilliseconds"), elapsedMs},
                                            {QStringLiteral("level"), level},
                                            {QStringLiteral("peak"), level}}));
        scheduler.runUntilIdle();
    }
    // The next recognition stop answers with this final transcript.
    void answerStop(const QString& transcript, double peak = 0.5) {
        // Valid for one stop only, so a test with two recordings calls this before each. The
        // elapsed time is always 4000 ms, whatever sendUpdate() reported before.
        recognitionChannel.onNext(QStringLiteral("stop"),
                                  FakeAnswer::value(ChannelMap{{QStringLiteral("transcript"), transcript},
                                                               {QStringLiteral("elapsedMilliseconds"), 4000},
                                                               {QStringLiteral("peak"), peak}}));
    }

    VirtualScheduler scheduler;
    UncaughtErrorCollector uncaught;
    // The members below depend on their order: the host is built on the registry, the channel
    // references point into the host, and the adapters inside `speechInput` take the same
    // registry.
    ChannelRegistry registry;
    FakeHost host{registry};
    FakeMethodChannel& permissionChannel = host.methodChannel(QStringLiteral("quorbel/audio_permissions"));
    FakeMethodChannel& microphoneChannel = host.methodChannel(QStringLiteral("quorbel/microphone"));
    FakeEventChannel& levels = host.eventChannel(QStringLiteral("quorbel/microphone/levels"));
    FakeMethodChannel& recognitionChannel = host.methodChannel(QStringLiteral("quorbel/speech_recognition"));
    FakeEventChannel& updates = host.eventChannel(QStringLiteral("quorbel/speech_recognition/updates"));
    std::shared_ptr<RecordingSpeechFailureStore> failures = std::make_shared<RecordingSpeechFailureStore>();
    std::shared_ptr<SpeechInputService> speechInput = SpeechInputService::create(
        std::make_shared<MacosAudioPermissionsAdapter>(registry), std::make_shared<MacosMicrophoneAdapter>(registry),
        std::make_shared<MacosSpeechRecognitionAdapter>(registry), nullptr, failures);
    std::shared_ptr<std::vector<ApplicationState>> saved = std::make_shared<std::vector<ApplicationState>>();
    // Null until load() is called or a test assigns its own store.
    std::shared_ptr<ApplicationStateStore> store;
};

}  // namespace quorbel::test
