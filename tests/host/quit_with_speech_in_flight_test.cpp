// Quitting while speech is in flight, on the real engines without a sound card: each speech engine
// speaking a long answer through a fake sound output, and pocketsphinx with a stop pending on the
// recording of a WAV file. The quit follows the host's own order: the delegate shuts speech down,
// the composition drains, the channels let go of their bridges, the delegate goes, and with it the
// engines, which belong to the platform, not to the process. The address sanitizer build runs these
// to catch a use after the quit and what is left behind (a leak shows as the test process failing
// at its exit).
#include "foundation/async/virtual_scheduler.h"
#include "foundation/channels/channel_registry.h"
#include "host/app_delegate.h"
#include "host/platform/engine_speech_synthesizer.h"
#include "host/platform/file_audio_input.h"
#include "host/platform/pocketsphinx_recognizer.h"
#include "product/application/application_dependency_factory.h"
#include "product/assets/asset_locator.h"
#include "product/l10n/shared_english_texts.h"
#include "product/reporting/product_error_reporter.h"
#include "product/services/speech/speech_output_service.h"
#include "product/services/speech_input/speech_input_service.h"
#include "tests/host/doubles/fake_machine_id_source.h"
#include "tests/host/doubles/fake_pcm_output.h"
#include "tests/host/doubles/fake_permission_authority.h"
#include "tests/host/speech_engine_cases.h"
#include "tests/host/speech_fixture.h"
#include "tests/support/async_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QTemporaryDir>

#include <condition_variable>
#include <mutex>
#include <stop_token>

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace quorbel {
namespace {

// Real waits are for events; the bound only ends a test that hangs.
constexpr qint64 hangGuardMs = 60'000;

// About a minute of speech: far more than the synthesizer renders ahead of playback.
QString longAnswer() {
    QStringList sentences;
    for (int i = 0; i < 12; ++i) {
        sentences << QStringLiteral("The weather is lovely today, so let us take a long walk in the park.");
    }
    return sentences.join(QLatin1Char(' '));
}

class QuitWithSpeechInFlightTest : public ::testing::Test {
protected:
    QuitWithSpeechInFlightTest() {
        // The bridges' own diagnostics go to the test's folder, never to the user's.
        previousDataDir_ = qgetenv("QUORBEL_DATA_DIR");
        qputenv("QUORBEL_DATA_DIR", folder.path().toUtf8());
        installSharedEnglishTextsForTesting(std::make_shared<const SharedEnglishTexts>(
            SharedEnglishTexts::parse(AssetLocator::standard().read(sharedEnglishTextsAssetKey))));
        ProductErrorReporter::resetForNewRun();
    }
    ~QuitWithSpeechInFlightTest() override {
        ProductErrorReporter::resetForNewRun();
        installSharedEnglishTextsForTesting(nullptr);
        if (previousDataDir_.isNull()) {
            qunsetenv("QUORBEL_DATA_DIR");
        } else {
            qputenv("QUORBEL_DATA_DIR", previousDataDir_);
        }
    }

    // The host's platform with the real engines (espeak-ng when no speech engine is given), a WAV
    // file for the microphone and a sound output without a device behind it. The test keeps only
    // weak references: the engines belong to the platform and go with the bridges, as in the host.
    void launch(std::shared_ptr<SpeechEngine> engine = nullptr) {
        auto recognizer = PocketsphinxRecognizer::create(PocketsphinxRecognizer::debianEnglishModels());
        ASSERT_TRUE(recognizer->isAvailable()) << "pocketsphinx-en-us is missing";
        if (!engine) {
            engine = std::make_shared<EspeakEngine>();
        }
        ASSERT_TRUE(engine->isAvailable()) << engine->unavailableReason().toStdString();
        recognizer_ = recognizer;
        engine_ = engine;
        HostPlatform platform;
        platform.machineIds = std::make_shared<FakeMachineIdSource>(QStringLiteral("0123456789abcdef0123456789abcdef"));
        platform.permissions = std::make_shared<FakePermissionAuthority>();
        platform.settingsPanes = std::make_shared<FakeSettingsPanes>();
        platform.relauncher = std::make_shared<FakeApplicationRelauncher>();
        platform.audioInput =
            std::make_shared<FileAudioInput>(test::speechFixturePath(qEnvironmentVariable("QUORBEL_SOURCE_DIR")));
        platform.speechRecognizers = [recognizer](const QString&) -> std::shared_ptr<SpeechRecognizer> {
            return recognizer;
        };
        platform.speechSynthesizers = [engine, output = output_]() -> std::shared_ptr<SpeechSynthesizing> {
            return EngineSpeechSynthesizer::create(engine, output);
        };
        platform.speechVoices = engine;
        platform.systemVoices = engine;
        delegate_ = std::make_unique<AppDelegate>(ProductBridgeRegistrations::standard(
            std::move(platform), QVariantMap{{"shortVersion", "1.0.0"}, {"buildNumber", "5"}}));
        delegate_->installDiagnosticsHandler(registry_);
        factory_ = ApplicationDependencyFactory::compose(folder.path(), PersistentDataMode::defaultData, registry_);
        Future<void> loaded = factory_->stateStore()->load();
        pump([&] { return loaded.isCompleted(); });
    }

    // Runs Qt's loop (the engines' threads report through it) and the virtual clock, 10 ms a round,
    // until `done`. Paced, the virtual clock runs no faster than real time, so that playback does
    // not overtake an engine that renders only a few times faster than real time.
    void pump(const std::function<bool()>& done, bool paced = false) {
        QElapsedTimer guard;
        guard.start();
        while (!done() && guard.elapsed() < hangGuardMs) {
            const qint64 roundStart = guard.elapsed();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (paced) {
                QThread::msleep(static_cast<unsigned long>(std::max<qint64>(0, 10 - (guard.elapsed() - roundStart))));
            }
            scheduler.advance(10);
        }
        ASSERT_TRUE(done()) << "the awaited event did not come";
    }

    // The host's quit, in its order.
    void quit() {
        delegate_->shutDownSpeech();
        Future<void> drained = factory_->shutDown();
        drained.ignore();
        pump([&] { return drained.isCompleted(); });
        factory_.reset();
        for (const QString& channel : registry_.methodChannelNames()) {
            registry_.setMethodCallHandler(channel, nullptr);
        }
        for (const QString& channel : registry_.streamChannelNames()) {
            registry_.setStreamHandler(channel, nullptr);
        }
        delegate_.reset();
        // What the engines' threads posted before they went reaches the loop now, and finds
        // nothing it may touch.
        QCoreApplication::processEvents();
        scheduler.runUntilIdle();
        EXPECT_TRUE(recognizer_.expired()) << "the recognizer outlives the quit";
        EXPECT_TRUE(engine_.expired()) << "the speech engine outlives the quit";
    }

    QTemporaryDir folder;
    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    ChannelRegistry registry_;
    std::shared_ptr<FakePcmOutput> output_ = std::make_shared<FakePcmOutput>();
    std::unique_ptr<AppDelegate> delegate_;
    std::shared_ptr<ApplicationDependencyFactory> factory_;
    std::weak_ptr<PocketsphinxRecognizer> recognizer_;
    std::weak_ptr<SpeechEngine> engine_;

private:
    QByteArray previousDataDir_;
};

class QuitWhileSpeakingTest : public QuitWithSpeechInFlightTest,
                              public ::testing::WithParamInterface<test::SpeechEngineCase> {};

INSTANTIATE_TEST_SUITE_P(Engines, QuitWhileSpeakingTest, ::testing::ValuesIn(test::speechEngineCases()),
                         test::engineCaseName);

// Quitting while an engine speaks a long answer: its rendering waits for playback to catch up, its
// playback is open. The answer is ended (stopped, not failed), and the synthesizer, its rendering,
// its playback and the engine with its thread go with the quit.
TEST_P(QuitWhileSpeakingTest, QuittingWhileSpeakingEndsTheAnswerAndLetsTheEngineGo) {
    {
        const std::shared_ptr<SpeechEngine> engine = GetParam().make();
        QUORBEL_REQUIRE_SPEECH_ENGINE(GetParam(), *engine);
        launch(engine);
    }
    const int sampleRate = engine_.lock()->voiceSampleRate(GetParam().voice).value_or(0);
    Future<void> spoken = factory_->speechOutputService()->enqueue(longAnswer(), GetParam().voice);
    spoken.ignore();
    // Speaking: the output plays, and the rendering has filled a second of its window ahead of
    // playback.
    pump([&] { return sampleRate > 0 && output_->shared->mostUnplayed >= sampleRate; }, true);
    ASSERT_FALSE(spoken.isCompleted());
    const std::size_t appended = output_->shared->appended.size();
    quit();
    EXPECT_TRUE(spoken.isCompleted());
    EXPECT_EQ(spoken.error(), nullptr);
    EXPECT_GE(output_->shared->stopCount, 1);
    // Nothing more is rendered or played after the quit.
    pump([] { return true; });
    scheduler.advance(1000);
    QCoreApplication::processEvents();
    EXPECT_EQ(output_->shared->appended.size(), appended);
    EXPECT_TRUE(uncaught.errors().empty());
}

// Quitting with a recognition stop pending, the final pass not yet reported: while the models
// still load (held before their first step until the quit stops the load), and while the recording
// is decoded. The stop is answered, and the recognizer, its task, the audio it queued and the
// thread that loads its models go with the quit.
TEST_F(QuitWithSpeechInFlightTest, QuittingWithARecognitionStopPendingAnswersItAndLetsTheRecognizerGo) {
    for (const bool modelsLoaded : {false, true}) {
        SCOPED_TRACE(modelsLoaded ? "the recording is being decoded" : "the models are loading");
        struct Gate {
            std::mutex lock;
            std::condition_variable_any opened;
            pid_t loader = 0;
            bool open = false;
        };
        auto gate = std::make_shared<Gate>();
        if (!modelsLoaded) {
            PocketsphinxRecognizer::setLoadGateForTesting([gate](std::stop_token stop) {
                std::unique_lock lock(gate->lock);
                gate->loader = gettid();
                gate->opened.wait(lock, stop, [&] { return gate->open; });
            });
        }
        launch();
        const std::shared_ptr<SpeechInputService> input = factory_->speechInputService();
        Future<void> started = input->startRecognition(EnglishDialect::us);
        started.ignore();
        pump([&] { return started.isCompleted(); });
        ASSERT_EQ(started.error(), nullptr);
        if (modelsLoaded) {
            pump([&] {
                auto recognizer = recognizer_.lock();
                return recognizer && recognizer->decodedSampleCount() > 0;
            });
        } else {
            // Half a second of the recording reaches the task's queue.
            scheduler.advance(500);
            // The thread that loads the models has reached its gate (on a busy machine it may start
            // late), without the scheduler's clock moving meanwhile.
            QElapsedTimer waited;
            waited.start();
            const auto atGate = [&] {
                std::lock_guard lock(gate->lock);
                return gate->loader != 0;
            };
            while (!atGate() && waited.elapsed() < hangGuardMs) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                QThread::msleep(1);
            }
            ASSERT_TRUE(atGate()) << "the models' load never started";
        }
        Future<SpeechRecognitionResult> stopped = input->stopRecognition();
        stopped.ignore();
        // The stop reaches the bridge; the recognizer's final answer has not come back yet.
        scheduler.advance(0);
        ASSERT_FALSE(stopped.isCompleted());
        quit();
        if (!modelsLoaded) {
            PocketsphinxRecognizer::setLoadGateForTesting(nullptr);
            {
                std::lock_guard lock(gate->lock);
                ASSERT_NE(gate->loader, 0);
                EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/self/task/%1").arg(gate->loader)))
                    << "the thread that loads the models outlives the quit";
                gate->open = true;
            }
            gate->opened.notify_all();
        }
        EXPECT_TRUE(stopped.isCompleted());
        EXPECT_NE(stopped.error(), nullptr) << "a stop cut short by the quit has no transcript";
    }
    EXPECT_TRUE(uncaught.errors().empty());
}

}  // namespace
}  // namespace quorbel
