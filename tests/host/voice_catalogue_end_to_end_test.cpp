#include "host/bridges/speech_synthesis_bridge.h"
#include "host/bridges/system_voice_catalog_bridge.h"
#include "host/platform/engine_speech_synthesizer.h"
#include "host/platform/speech_engines.h"
#include "tests/host/doubles/fake_pcm_output.h"
#include "tests/host/flite_library_folder.h"
#include "tests/host/speech_engine_cases.h"

#include "foundation/async/virtual_scheduler.h"
#include "product/assets/asset_locator.h"
#include "product/implementations/macos_speech_synthesis_adapter.h"
#include "product/implementations/macos_system_voice_catalog_adapter.h"
#include "product/l10n/shared_english_texts.h"
#include "product/models/tutor_catalog.h"
#include "product/screens/shell/application_screen_host_navigator.h"
#include "product/services/speech/speech_output_service.h"
#include "product/services/voices/better_voices.h"
#include "product/services/voices/voice_engines.h"
#include "product/services/voices/voice_selection.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/product/services/voices/voice_test_support.h"
#include "tests/support/async_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace quorbel {
namespace {

// Real waits are for events, with a bound only against a hang.
constexpr qint64 hangGuardMs = 60'000;

// The voice catalogue's host side over the voices of `engine`.
std::shared_ptr<SystemVoiceCatalogBridge> registerCatalogue(ChannelRegistry& registry,
                                                            std::shared_ptr<SpeechEngine> engine) {
    SystemVoiceCatalogBridge::Dependencies catalogueHost;
    catalogueHost.voices = std::move(engine);
    catalogueHost.requestDiagnostics = std::make_shared<VoiceCatalogRequestDiagnostics>(std::nullopt);
    catalogueHost.selectionDiagnostics = std::make_shared<VoiceSelectionDiagnostics>(std::nullopt);
    catalogueHost.settingsPanes = std::make_shared<FakeSettingsPanes>(false);
    return SystemVoiceCatalogBridge::registerOn(registry, std::move(catalogueHost));
}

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
    auto catalogueBridge = registerCatalogue(registry, engine);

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

// A damaged engine under the catalogue and the navigator, as the App reads and follows them.
class DamagedVoiceDataEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        installSharedEnglishTextsForTesting(std::make_shared<const SharedEnglishTexts>(
            SharedEnglishTexts::parse(AssetLocator::standard().read(sharedEnglishTextsAssetKey))));
    }
    void TearDown() override {
        if (catalogueBridge) {
            catalogueBridge->waitForReads();
        }
        EXPECT_TRUE(uncaught.errors().empty());
        installSharedEnglishTextsForTesting(nullptr);
    }

    // The App's catalogue over `engine`, read once.
    void readCatalogue(std::shared_ptr<SpeechEngine> engine) {
        catalogueBridge = registerCatalogue(registry, std::move(engine));
        catalogue = VoiceCatalogService::create(std::make_shared<MacosSystemVoiceCatalogAdapter>(registry));
        auto refreshed = catalogue->refresh();
        QElapsedTimer guard;
        guard.start();
        while (!refreshed.isCompleted() && guard.elapsed() < hangGuardMs) {
            // No virtual time passes: the read's own time-out must not overtake the reading thread.
            QCoreApplication::processEvents();
            scheduler.advance(0);
        }
        ASSERT_TRUE(refreshed.isCompleted());
        ASSERT_TRUE(catalogue->voices());
        EXPECT_FALSE(catalogue->error());
    }

    // A learner set up so, in `dialect`, whose voices cannot be used, picks a tutor who speaks with
    // a voice of `gender`: one whose voice cannot be used is led to the set-up and practises by
    // typing; one whose voice works goes straight to the conversation.
    void expectTutorOpens(UserConfiguration configuration, TutorVoiceGender gender, bool voiceWorks) {
        const EnglishDialect dialect = configuration.currentEnglishDialect();
        ApplicationStateFields fields;
        fields.userConfiguration = std::move(configuration);
        auto store = test::memoryStore(ApplicationState(std::move(fields)));
        test::settle(scheduler, store->load());
        auto variants = std::make_shared<LanguageVariantService>(store, catalogue);
        auto navigator = ApplicationScreenHostNavigator::withLanguageVariantService(store, catalogue, variants);
        EXPECT_FALSE(variants->isReady(dialect));
        EXPECT_TRUE(navigator->voicesUnusable(dialect));
        navigator->beginTutorSelection();
        const auto& tutors = tutorCatalog();
        navigator->selectTutor(*std::find_if(tutors.begin(), tutors.end(),
                                             [gender](const Tutor& tutor) { return tutor.voiceGender() == gender; }));
        if (!voiceWorks) {
            EXPECT_EQ(navigator->destination(), ApplicationDestination::configureDialect);
            navigator->practiseWithoutVoices();
        }
        EXPECT_EQ(navigator->destination(), ApplicationDestination::conversation);
        navigator->dispose();
    }

    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    ChannelRegistry registry;
    std::shared_ptr<SystemVoiceCatalogBridge> catalogueBridge;
    std::shared_ptr<VoiceCatalogService> catalogue;
};

// espeak-ng's data damaged (here: a data folder the package's files are missing from) leave
// espeak-ng unavailable, and the catalogue answers as if no espeak-ng voice were installed: the
// voices a learner chose are then broken, not missing, and the learner practises by typing.
TEST_F(DamagedVoiceDataEndToEndTest, SavedVoicesOfADamagedEngineAreUnusableAndTypedPracticeOpens) {
    QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("espeak-ng-data")));
    auto damaged = std::make_shared<EspeakEngine>(EspeakEngine::Data{
        .dataFolder = folder.filePath(QStringLiteral("espeak-ng-data")), .package = EspeakEngine::debianData().package});
    ASSERT_FALSE(damaged->isAvailable());
    readCatalogue(damaged);
    // The host tells no failure: an empty list.
    EXPECT_TRUE(catalogue->voices()->empty());
    for (const TutorVoiceGender gender : {TutorVoiceGender::female, TutorVoiceGender::male}) {
        expectTutorOpens(UserConfiguration(EnglishDialect::uk, std::nullopt, std::nullopt,
                                           QStringLiteral("espeak-ng:en-gb-x-rp+f3"), QStringLiteral("espeak-ng:en-gb-x-rp"),
                                           UserProfile(QStringLiteral("Ana"), EnglishLevel::intermediate),
                                           SpeechInputSetup(true, false, true)),
                         gender, false);
    }
}

// A Flite voice whose library is damaged (here: emptied, as a learner found it) is damaged, not
// missing: the step of the voice's gender names it, with Flite's reinstall command; nothing offers
// the voice for installing from the package that is installed; Flite's other voices stay listed. A
// learner whose tutor speaks with it practises by typing; one whose tutor speaks with Flite's other
// voice goes on talking.
TEST_F(DamagedVoiceDataEndToEndTest, ADamagedFliteVoiceIsDamagedNotMissing) {
    if (!test::FliteLibraryFolder::systemFolder() || !FliteLibrary::debianPackage()) {
        GTEST_SKIP() << "CMU Flite is not installed from its package (scripts/setup installs libflite1)";
    }
    test::FliteLibraryFolder folder(QStringLiteral("end-to-end"));
    ASSERT_TRUE(folder.link());
    ASSERT_FALSE(folder.copy(QStringLiteral("cmu_us_slt"), test::emptied().apply).isEmpty());
    ASSERT_TRUE(folder.link(QStringLiteral("cmu_us_rms")));
    readCatalogue(std::make_shared<SpeechEngines>(std::vector<std::shared_ptr<SpeechEngine>>{
        std::make_shared<EspeakEngine>(), std::make_shared<FliteEngine>(folder.library())}));
    QStringList flite;
    for (const SystemVoice& voice : *catalogue->voices()) {
        if (voice.id().startsWith(FliteEngine::voiceIdPrefix)) {
            flite.append(voice.id());
        }
    }
    EXPECT_EQ(flite, QStringList{"flite:cmu_us_rms"});
    ASSERT_EQ(catalogue->damagedVoices().size(), 1u);
    EXPECT_EQ(catalogue->damagedVoices().front().id(), "flite:cmu_us_slt");

    const auto female = damagedVoiceEngine(TutorVoiceGender::female, catalogue->damagedVoices());
    ASSERT_TRUE(female);
    EXPECT_EQ(female->reinstallCommand(), "sudo apt install --reinstall libflite1");
    EXPECT_FALSE(damagedVoiceEngine(TutorVoiceGender::male, catalogue->damagedVoices()));
    EXPECT_TRUE(voicesToDownload(EnglishDialect::us, TutorVoiceGender::female, *catalogue->voices(),
                                 catalogue->damagedVoices())
                    .isEmpty());
    EXPECT_EQ(damagedVoicesToName(*female, TutorVoiceGender::female, QStringLiteral("flite:cmu_us_slt"),
                                  *catalogue->voices(), catalogue->damagedVoices()),
              catalogue->damagedVoices());
    for (const TutorVoiceGender gender : {TutorVoiceGender::female, TutorVoiceGender::male}) {
        expectTutorOpens(UserConfiguration(EnglishDialect::us, QStringLiteral("flite:cmu_us_slt"),
                                           QStringLiteral("flite:cmu_us_rms"), std::nullopt, std::nullopt,
                                           UserProfile(QStringLiteral("Ana"), EnglishLevel::intermediate),
                                           SpeechInputSetup(true, true, false)),
                         gender, gender == TutorVoiceGender::male);
    }
}

}  // namespace
}  // namespace quorbel
