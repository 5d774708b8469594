// The speech synthesis and voice catalogue bridges over each of the platform's real speech engines,
// as the App drives them: speaking with its lead-in and the pause after it, a newer request and a
// stop, a preview, warming a voice, marks, the trace of every step, and the catalogue's load and
// refresh with their receipts. Sound goes to a fake output that plays in virtual time; rendering
// runs in real time on the engine's thread.
#include "host/bridges/speech_synthesis_bridge.h"
#include "host/bridges/system_voice_catalog_bridge.h"
#include "host/platform/engine_speech_synthesizer.h"
#include "host/platform/flite_library.h"
#include "host/platform/shared_library.h"
#include "host/platform/speech_engines.h"
#include "tests/host/doubles/fake_pcm_output.h"
#include "tests/host/speech_engine_cases.h"

#include "foundation/async/virtual_scheduler.h"
#include "foundation/channels/method_channel.h"
#include "foundation/files/file_operations.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/support/async_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorbel {
namespace {

// Real waits are for events, with a bound only against a hang.
constexpr qint64 hangGuardMs = 60'000;

const QString longText = QStringLiteral(
    "The weather is lovely today, so let us take a long walk in the park. After that we could have lunch by the "
    "river and talk about your plans for the summer.");

class SpeechBridgesOnEnginesTest : public ::testing::TestWithParam<test::SpeechEngineCase> {
protected:
    void SetUp() override {
        QUORBEL_REQUIRE_SPEECH_ENGINE(GetParam(), *engine);
        appChannel.setMethodCallHandler([this](const MethodCall& call) {
            appCalls.append(call.method + QLatin1Char(' ') +
                            call.arguments.asMap().value(QStringLiteral("previewId")).asString());
            return makeReadyFuture(ChannelValue());
        });
        SpeechSynthesisBridge::Dependencies dependencies;
        dependencies.makeSynthesizer = [engine = engine, output = output]() -> std::shared_ptr<SpeechSynthesizing> {
            return EngineSpeechSynthesizer::create(engine, output);
        };
        dependencies.voices = engine;
        dependencies.trace = trace;
        dependencies.voiceWarmer = SilentVoiceWarmer::create(dependencies.makeSynthesizer);
        bridge = SpeechSynthesisBridge::registerOn(registry, std::move(dependencies));
    }

    // Sends the call; it reaches the bridge when the loop next runs.
    Future<ChannelValue> send(const QString& method, ChannelValue arguments = ChannelMap{}) {
        auto future = appChannel.invokeMethod(method, std::move(arguments));
        future.ignore();
        return future;
    }
    Future<ChannelValue> call(const QString& method, ChannelValue arguments = ChannelMap{}) {
        auto future = send(method, std::move(arguments));
        scheduler.advance(0);
        return future;
    }
    Future<ChannelValue> speak(const QString& text) {
        return call(QStringLiteral("speak"), ChannelMap{{"text", text}, {"voiceId", voice}});
    }
    // Plays in virtual time, `stepMs` a step, while rendering and reading go on in real time.
    void runUntil(const std::function<bool()>& done, int stepMs = 10) {
        QElapsedTimer guard;
        guard.start();
        while (!done() && guard.elapsed() < hangGuardMs) {
            QCoreApplication::processEvents();
            scheduler.advance(stepMs);
        }
        ASSERT_TRUE(done()) << "no end within the hang guard";
    }
    static QString outcome(const Future<ChannelValue>& answer) {
        if (!answer.isCompleted()) {
            return QStringLiteral("pending");
        }
        if (auto error = answer.error()) {
            try {
                std::rethrow_exception(error);
            } catch (const PlatformException& failure) {
                return failure.code();
            }
        }
        return QStringLiteral("answered");
    }
    // The names of the traced events since the last look, in order.
    QStringList newEvents() {
        trace->flush();
        QStringList names;
        if (const auto bytes = readFileBytes(tracePath)) {
            const nlohmann::json document = nlohmann::json::parse(bytes->toStdString());
            for (const auto& event : document.at("events")) {
                names.append(QString::fromStdString(event["event"].get<std::string>()));
            }
        }
        QFile::remove(tracePath);
        return names;
    }

    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    QTemporaryDir folder;
    QString tracePath = folder.filePath(QStringLiteral("speech-synthesis-trace.json"));
    std::shared_ptr<SpeechSynthesisTrace> trace = std::make_shared<SpeechSynthesisTrace>(tracePath);
    const QString voice = GetParam().voice;
    std::shared_ptr<SpeechEngine> engine = GetParam().make();
    std::shared_ptr<FakePcmOutput> output = std::make_shared<FakePcmOutput>();
    ChannelRegistry registry;
    MethodChannel appChannel{SpeechSynthesisBridge::channelName, registry};
    std::shared_ptr<SpeechSynthesisBridge> bridge;
    QStringList appCalls;
};

INSTANTIATE_TEST_SUITE_P(Engines, SpeechBridgesOnEnginesTest, ::testing::ValuesIn(test::speechEngineCases()),
                         test::engineCaseName);

// A spoken text is answered when it has been heard to its end, its lead-in first; the next one
// waits for the pause after it (0.45 s and 0.28 s), and only then is handed over.
TEST_P(SpeechBridgesOnEnginesTest, ATextIsHeardAfterItsLeadInAndTheNextWaitsForThePauseAfterIt) {
    const auto first = speak(QStringLiteral("Good morning."));
    // The moment of the answer, not of the step of the clock that let it through.
    std::int64_t firstEnded = 0;
    first.onComplete([&](std::exception_ptr, const auto*) { firstEnded = scheduler.nowMs(); });
    runUntil([&] { return first.isCompleted(); });
    EXPECT_EQ(outcome(first), QStringLiteral("answered"));
    const int rate = *engine->voiceSampleRate(voice);
    const auto& heard = output->shared->appended;
    // The lead-in's silence, then speech.
    ASSERT_GT(heard.size(), static_cast<std::size_t>(rate / 4));
    EXPECT_TRUE(std::all_of(heard.begin(), heard.begin() + rate / 4, [](std::int16_t s) { return s == 0; }));
    EXPECT_TRUE(std::any_of(heard.begin() + rate / 4, heard.end(), [](std::int16_t s) { return s != 0; }));
    EXPECT_EQ(newEvents(), (QStringList{"speak_received", "speak_requested", "submitted", "didStart", "first_word",
                                        "terminal_didFinish"}));

    const auto second = speak(QStringLiteral("How are you?"));
    runUntil([&] { return output->shared->openCount == 2; });
    EXPECT_GE(scheduler.nowMs() - firstEnded, 730);
    runUntil([&] { return second.isCompleted(); });
    EXPECT_EQ(newEvents(), (QStringList{"speak_received", "speak_requested", "delayed_start_scheduled", "submitted",
                                        "didStart", "first_word", "terminal_didFinish"}));
}

// A newer request stops the text being spoken and takes its place; one still newer drops it unheard;
// a stop ends the last one. Every call is answered.
TEST_P(SpeechBridgesOnEnginesTest, ANewerRequestOrAStopEndsTheTextBeingSpoken) {
    const auto first = speak(longText);
    runUntil([&] { return !output->shared->appended.empty(); });
    // Both arrive while the first is being stopped.
    const auto dropped =
        send(QStringLiteral("speak"), ChannelMap{{"text", "This one is never heard."}, {"voiceId", voice}});
    const auto last = speak(longText);
    runUntil([&] { return first.isCompleted() && dropped.isCompleted(); });
    EXPECT_EQ(outcome(first), QStringLiteral("answered"));
    EXPECT_EQ(outcome(dropped), QStringLiteral("answered"));
    runUntil([&] { return output->shared->openCount == 2 && bridge->state() == SpeechSynthesisBridge::State::speaking; });
    const auto stopped = call(QStringLiteral("stop"));
    runUntil([&] { return stopped.isCompleted(); });
    EXPECT_EQ(outcome(last), QStringLiteral("answered"));
    EXPECT_EQ(bridge->state(), SpeechSynthesisBridge::State::idle);
    const QStringList events = newEvents();
    EXPECT_EQ(events.count(QStringLiteral("terminal_didCancel")), 2) << events.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(events.count(QStringLiteral("submitted")), 2);
    EXPECT_EQ(events.mid(events.size() - 3),
              (QStringList{"stop_requested", "terminal_didCancel", "stop_completed"}));
    EXPECT_EQ(output->shared->stopCount, 2);
}

// A preview is answered as soon as it is heard, and the App is told when it has ended.
TEST_P(SpeechBridgesOnEnginesTest, APreviewIsAnsweredWhenItStartsAndItsEndIsSent) {
    const auto preview = call(QStringLiteral("preview"),
                              ChannelMap{{"previewId", "p-1"}, {"text", "Hello, I am your tutor."}, {"voiceId", voice}});
    runUntil([&] { return preview.isCompleted(); });
    EXPECT_EQ(outcome(preview), QStringLiteral("answered"));
    EXPECT_TRUE(appCalls.isEmpty());
    runUntil([&] { return !appCalls.isEmpty(); });
    EXPECT_EQ(appCalls, QStringList{"voicePreviewFinished p-1"});
    EXPECT_TRUE(newEvents().contains(QStringLiteral("terminal_didFinish")));
}

// Warming a voice renders it silently; marks of the App are traced, unknown ones are not.
TEST_P(SpeechBridgesOnEnginesTest, AVoiceIsWarmedSilentlyAndMarksAreTraced) {
    EXPECT_EQ(outcome(call(QStringLiteral("prepareVoice"), ChannelMap{{"voiceId", voice}})), QStringLiteral("answered"));
    EXPECT_EQ(outcome(call(QStringLiteral("mark"), ChannelMap{{"name", "stop_done"}})), QStringLiteral("answered"));
    EXPECT_EQ(outcome(call(QStringLiteral("mark"), ChannelMap{{"name", "advertisement_resume"}})),
              QStringLiteral("answered"));
    QStringList events;
    runUntil([&] {
        events += newEvents();
        return events.contains(QStringLiteral("warmup_finished"));
    });
    EXPECT_EQ(events, (QStringList{"warmup_started", "app_stop_done", "warmup_finished"}));
    EXPECT_EQ(output->shared->openCount, 0);
}

// The catalogue lists the engine's voices with their quality, from the first read and again at a
// refresh, each load with its receipt.
TEST_P(SpeechBridgesOnEnginesTest, TheCatalogueListsTheEnginesVoicesAndARefreshReadsThemAgain) {
    const QString receiptPath = folder.filePath(QStringLiteral("catalog-diagnostics/run.json"));
    SystemVoiceCatalogBridge::Dependencies dependencies;
    dependencies.voices = engine;
    auto receipts = std::make_shared<VoiceCatalogRequestDiagnostics>(receiptPath);
    dependencies.requestDiagnostics = receipts;
    dependencies.selectionDiagnostics = std::make_shared<VoiceSelectionDiagnostics>(std::nullopt);
    dependencies.settingsPanes = std::make_shared<FakeSettingsPanes>(false);
    auto catalogue = SystemVoiceCatalogBridge::registerOn(registry, std::move(dependencies));
    MethodChannel catalogueChannel(SystemVoiceCatalogBridge::channelName, registry);
    const auto load = [&](const QString& method, ChannelValue arguments) {
        auto answer = catalogueChannel.invokeMethod(method, std::move(arguments));
        answer.ignore();
        // The reads take real time; the clock stands still, so no wait for them times out.
        runUntil([&] { return answer.isCompleted(); }, 0);
        return answer.value();
    };
    const ChannelValue first = load(QStringLiteral("loadInstalledVoices"), {});
    const ChannelValue refreshed = load(QStringLiteral("refreshInstalledVoices"), QStringLiteral("manualRefresh"));
    EXPECT_EQ(refreshed, first);
    bool listed = false;
    for (const ChannelValue& entry : first.asList()) {
        const ChannelMap& record = entry.asMap();
        EXPECT_EQ(record.value(QStringLiteral("quality")).asString(), GetParam().quality);
        EXPECT_TRUE(engine->hasVoice(record.value(QStringLiteral("id")).asString()));
        listed = listed || record.value(QStringLiteral("id")).asString() == voice;
    }
    EXPECT_TRUE(listed) << voice.toStdString();
    catalogue->waitForReads();
    receipts->flush();
    const auto count = static_cast<int>(first.asList().size());
    EXPECT_EQ(nlohmann::json::parse(readFileBytes(receiptPath)->toStdString())["requests"],
              nlohmann::json::parse("[{\"cache\":\"hit\",\"request_id\":\"1\",\"terminal\":\"snapshot\","
                                    "\"trigger\":\"initial\",\"voice_count\":" + std::to_string(count) +
                                    "},{\"cache\":\"miss\",\"request_id\":\"2\",\"terminal\":\"snapshot\","
                                    "\"trigger\":\"manualRefresh\",\"voice_count\":" + std::to_string(count) + "}]"));
}

// Flite installed while the program runs: the voice list read before has none of its voices, and a
// refresh (as the App asks for once the learner has installed the package) opens its libraries and
// lists them, and they speak. The libraries appear under names of their own in a folder of the
// tests' library path, as a package's would.
TEST(FliteInstalledLaterTest, ARefreshListsTheVoicesOfFliteInstalledSinceTheLastRead) {
    FliteEngine installed;
    if (!installed.isAvailable()) {
        GTEST_SKIP() << "CMU Flite is not installed (scripts/setup installs libflite1): "
                     << installed.unavailableReason().toStdString();
    }
    // Where this machine's Flite libraries are.
    const std::optional<QString> flite = SharedLibrary::locate(FliteLibrary::builtAgainst());
    ASSERT_TRUE(flite.has_value());
    const QDir system = QFileInfo(*flite).absoluteDir();

    // Each library under its name here, and the file it stands for.
    const QDir later(QStringLiteral(QUORBEL_LATER_LIBRARIES));
    const QString name = QStringLiteral("libquorbel-later-flite.so.1");
    std::vector<std::pair<QString, QString>> links = {{name, system.filePath(FliteLibrary::builtAgainst())}};
    for (const auto& voice : FliteEngine::offeredVoices()) {
        links.emplace_back(FliteLibrary::voiceLibrary(name, voice.voice),
                           system.filePath(FliteLibrary::voiceLibrary(FliteLibrary::builtAgainst(), voice.voice)));
    }
    const auto removeLinks = [&] {
        for (const auto& link : links) {
            QFile::remove(later.filePath(link.first));
        }
    };
    removeLinks();

    auto engines = std::make_shared<SpeechEngines>(std::vector<std::shared_ptr<SpeechEngine>>{
        std::make_shared<EspeakEngine>(), std::make_shared<FliteEngine>(name)});
    VirtualScheduler scheduler;
    ChannelRegistry registry;
    SystemVoiceCatalogBridge::Dependencies dependencies;
    dependencies.voices = engines;
    dependencies.requestDiagnostics = std::make_shared<VoiceCatalogRequestDiagnostics>(std::nullopt);
    dependencies.selectionDiagnostics = std::make_shared<VoiceSelectionDiagnostics>(std::nullopt);
    dependencies.settingsPanes = std::make_shared<FakeSettingsPanes>(false);
    auto catalogue = SystemVoiceCatalogBridge::registerOn(registry, std::move(dependencies));
    MethodChannel channel(SystemVoiceCatalogBridge::channelName, registry);
    const auto fliteVoices = [&](const QString& method, ChannelValue arguments) {
        auto answer = channel.invokeMethod(method, std::move(arguments));
        answer.ignore();
        QElapsedTimer guard;
        guard.start();
        while (!answer.isCompleted() && guard.elapsed() < hangGuardMs) {
            QCoreApplication::processEvents();
            scheduler.advance(0);
        }
        QStringList ids;
        for (const ChannelValue& entry : answer.value().asList()) {
            const QString id = entry.asMap().value(QStringLiteral("id")).asString();
            if (id.startsWith(FliteEngine::voiceIdPrefix)) {
                ids.append(id);
            }
        }
        return ids;
    };

    EXPECT_EQ(fliteVoices(QStringLiteral("loadInstalledVoices"), {}), QStringList());
    EXPECT_FALSE(engines->voiceSampleRate(QStringLiteral("flite:cmu_us_slt")).has_value());

    for (const auto& [link, target] : links) {
        ASSERT_TRUE(QFile::link(target, later.filePath(link))) << link.toStdString();
    }
    const QStringList listed =
        fliteVoices(QStringLiteral("refreshInstalledVoices"), QStringLiteral("didBecomeActive"));
    removeLinks();
    EXPECT_EQ(listed, (QStringList{"flite:cmu_us_slt", "flite:cmu_us_rms", "flite:cmu_us_kal16", "flite:cmu_us_awb"}));
    EXPECT_EQ(engines->voiceSampleRate(QStringLiteral("flite:cmu_us_slt")), 16000);
    catalogue->waitForReads();
}

}  // namespace
}  // namespace quorbel
