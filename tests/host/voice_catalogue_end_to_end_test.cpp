#include "host/bridges/speech_synthesis_bridge.h"
#include "host/bridges/system_voice_catalog_bridge.h"
#include "host/platform/engine_speech_synthesizer.h"
#include "tests/host/doubles/fake_pcm_output.h"
#include "tests/host/speech_engine_cases.h"

#include "foundation/async/virtual_scheduler.h"
#include "product/implementations/macos_speech_synthesis_adapter.h"
#include "product/implementations/macos_system_voice_catalog_adapter.h"
#include "product/services/speech/speech_output_service.h"
#include "product/services/voices/voice_selection.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/product/services/voices/voice_test_support.h"
#include "tests/support/async_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

// Real waits are for events, with a bound only against a hang.
constexpr qint64 hangGuardMs = 60'000;

// On each of the platform's engines: the catalogue lists its voices, and one chosen is saved and
// speaks.
class VoiceCatalogueEndToEndTest : public ::testing::TestWithParam<test::SpeechEngineCase> {
protected:
    void SetUp() override { QUORBEL_REQUIRE_SPEECH_ENGINE(GetParam(), *engine); }

    // Lets reads, answers and playback run, `stepMs` of virtual time at a time, until `done`.
    void runUntil(const std::function<bool()>& done, int stepMs) {
        QElapsedTimer guard;
        guard.start();
        while (!done() && guard.elapsed() < hangGuardMs) {
            QCoreApplication::processEvents();
            scheduler.advance(stepMs);
        }
        ASSERT_TRUE(done()) << "no end within the hang guard";
    }

    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    std::shared_ptr<SpeechEngine> engine = GetParam().make();
};

INSTANTIATE_TEST_SUITE_P(Engines, VoiceCatalogueEndToEndTest, ::testing::ValuesIn(test::speechEngineCases()),
                         test::engineCaseName);

TEST_P(VoiceCatalogueEndToEndTest, AVoiceChosenFromThisMachinesCatalogueIsSavedAndSpeaks) {
    // espeak-ng's voices are Basic and need the learner's consent; Flite's are Enhanced, and American.
    const bool basic = GetParam().quality == QLatin1String("default");
    const EnglishDialect dialect = basic ? EnglishDialect::uk : EnglishDialect::us;
    ChannelRegistry registry;
    SystemVoiceCatalogBridge::Dependencies catalogueHost;
    catalogueHost.voices = engine;
    catalogueHost.requestDiagnostics = std::make_shared<VoiceCatalogRequestDiagnostics>(std::nullopt);
    catalogueHost.selectionDiagnostics = std::make_shared<VoiceSelectionDiagnostics>(std::nullopt);
    catalogueHost.settingsPanes = std::make_shared<FakeSettingsPanes>(false);
    auto catalogueBridge = SystemVoiceCatalogBridge::registerOn(registry, std::move(catalogueHost));

    auto output = std::make_shared<FakePcmOutput>();
    SpeechSynthesisBridge::Dependencies speechHost;
    speechHost.makeSynthesizer = [this, output]() -> std::shared_ptr<SpeechSynthesizing> {
        return EngineSpeechSynthesizer::create(engine, output);
    };
    speechHost.voices = engine;
    speechHost.trace = std::make_shared<SpeechSynthesisTrace>(std::nullopt);
    speechHost.voiceWarmer = SilentVoiceWarmer::create(speechHost.makeSynthesizer);
    auto speechBridge = SpeechSynthesisBridge::registerOn(registry, std::move(speechHost));

    auto saved = std::make_shared<std::vector<ApplicationState>>();
    auto store =
        test::memoryStore(ApplicationState(ApplicationStateFields{.userConfiguration = UserConfiguration(dialect)}), saved);
    test::settle(scheduler, store->load());
    auto catalogue = VoiceCatalogService::create(std::make_shared<MacosSystemVoiceCatalogAdapter>(registry));
    for (const auto gender : {TutorVoiceGender::female, TutorVoiceGender::male}) {
        SCOPED_TRACE(tutorVoiceGenderName(gender).toStdString());
        auto session = VoiceSelectionService(catalogue, store).startSession(dialect, gender);
        session->start();
        runUntil([&] { return !session->state().loading && !session->state().voices.empty(); }, 0);
        ASSERT_FALSE(session->state().error);
        const auto display = groupVoicesForDisplay(dialect, session->state().voices);
        ASSERT_FALSE(display.primary.empty()) << "no voice of the dialect and this gender";
        const SystemVoice chosen = display.primary.front();
        EXPECT_EQ(chosen.quality(), basic ? VoiceQuality::basic : VoiceQuality::enhanced);
        session->select(chosen.id());
        if (basic) {
            session->setBasicConsent(true);
        }
        test::settle(scheduler, session->confirm());
        EXPECT_EQ(saved->back().userConfiguration()->voiceId(dialect, gender), chosen.id());
        test::settle(scheduler, session->dispose());
    }
    EXPECT_EQ(catalogue->watcherCount(), 0);

    const auto voiceId = *store->data()->userConfiguration()->voiceId(dialect, TutorVoiceGender::female);
    auto speech = SpeechOutputService::create(std::make_shared<MacosSpeechSynthesisAdapter>(registry));
    auto played = speech->playPlan(SpeechPlan::texts({QStringLiteral("Lovely to meet you.")}), voiceId);
    runUntil([&] { return played.isCompleted(); }, 10);
    EXPECT_FALSE(played.hasError());
    EXPECT_GT(output->shared->appended.size(), static_cast<std::size_t>(*engine->voiceSampleRate(voiceId) / 4));
    catalogueBridge->waitForReads();
}

}  // namespace
}  // namespace quorbel
