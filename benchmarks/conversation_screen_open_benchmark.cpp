// Opening the conversation screen until its first paint: a conversation of 10,000 exchanges next
// to an empty one. The screen lays out only the history items in view, so the two should be
// close. "Time" is wall time from building the screen to the end of its first grab(), offscreen.
#include "benchmarks/long_conversation/long_conversation.h"
#include "foundation/async/virtual_scheduler.h"
#include "product/assets/asset_locator.h"
#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/locale_id.h"
#include "product/l10n/shared_english_texts.h"
#include "product/screens/conversation/conversation_history_list.h"
#include "product/screens/conversation/conversation_screen.h"
#include "product/services/conversation/conversation_service.h"
#include "product/services/daily_usage_limit.h"
#include "product/services/speech/speech_output_service.h"
#include "product/state/application_state_store.h"
#include "tests/product/conversation/conversation_test_support.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>

namespace quorbel {
namespace {

// Prepares a loaded store and one conversation service, then times only the building and first
// painting of a screen on top of them. The library may call this function several times while it
// looks for an iteration count, so the setup is repeated, but manual timing keeps it out of the
// figures. The scheduler is declared first and therefore outlives everything that queues work on
// it.
void BM_OpenConversationScreenToFirstPaint(benchmark::State& run) {
    VirtualScheduler scheduler;
    installSharedEnglishTextsForTesting(std::make_shared<const SharedEnglishTexts>(
        SharedEnglishTexts::parse(AssetLocator::standard().read(sharedEnglishTextsAssetKey))));
    AppLocalizations::install(lookupAppLocalizations(LocaleId(QStringLiteral("en"))));
    const ApplicationState initial = bench::longConversationState(static_cast<int>(run.range(0)));
    // Loading yields the prepared state at once and saving discards what it is given, so no disk
    // access for the state enters the run.
    auto store = ApplicationStateStore::create([initial]() { return makeReadyFuture(initial); },
                                               [](ApplicationState) { return makeReadyFuture(); });
    // The load finishes on the virtual scheduler, so it has to be run until idle before the
    // service uses the store.
    store->load().ignore();
    scheduler.runUntilIdle();
    // The diagnostic stores below get paths inside this folder, which is deleted with its contents
    // when the function returns.
    QTemporaryDir folder;
    const QString folderPath = folder.path();
    auto languageModel = std::make_shared<test::ScriptedLanguageModel>();
    auto speechOutput = SpeechOutputService::create(std::make_shared<bench::SilentSynthesis>());
    ConversationSessionServices services;
    services.store = store;
    services.languageModel = languageModel;
    services.dialectDetector = std::make_shared<test::ScriptedDialectDetector>();
    services.speechOutput = speechOutput;
    services.dailyUsageLimit = std::make_shared<DailyUsageLimit>();
    // A fixed seed gives every run the same random sequence.
    services.random = std::make_shared<ConversationRandomSource>(7);
    services.tutorReplyFailureStore = std::make_shared<test::RecordingFailureStore>();
    services.correctionGuardStore = std::make_shared<const FileTutorCorrectionGuardDiagnosticStore>(
        QDir(folderPath).filePath(FileTutorCorrectionGuardDiagnosticStore::kFileName));
    services.questionParagraphGuardStore = std::make_shared<const FileQuestionParagraphGuardDiagnosticStore>(
        QDir(folderPath).filePath(FileQuestionParagraphGuardDiagnosticStore::kFileName));
    auto speechFailures = std::make_shared<test::RecordingSpeechFailureStore>();
    services.speechInput = SpeechInputService::create(std::make_shared<test::ScriptedAudioPermissions>(), nullptr,
                                                      std::make_shared<test::ScriptedSpeechRecognition>(), speechOutput,
                                                      speechFailures);
    services.transcriptRepair = std::make_shared<test::ScriptedTranscriptRepair>();
    services.paragraphSplitter = std::make_shared<test::ScriptedParagraphSplitter>();
    services.transcriptRepairStore = std::make_shared<test::RecordingTranscriptStore>();
    services.speechFailureStore = speechFailures;
    services.translation = std::make_shared<TutorTextTranslationService>(languageModel);
    services.profileExtractionStore = std::make_shared<FileProfileExtractionFailureDiagnosticStore>(
        QDir(folderPath).filePath(FileProfileExtractionFailureDiagnosticStore::kFileName));
    services.onPermissionRequired = []() { return makeReadyFuture(); };
    // Shared by all iterations, so a screen's cost does not include building the service.
    auto service = std::make_shared<ConversationService>(services);
    const Tutor tutor = bench::longConversationTutor();
    int built = 0;
    for (auto _ : run) {
        QElapsedTimer timer;
        timer.start();
        ConversationScreenSetup setup(tutor, ConversationContext::main(tutor.id()));
        setup.conversationService = service;
        setup.greetingSuppressed = true;
        auto* screen = new ConversationScreen(std::move(setup));
        screen->resize(900, 760);
        // grab() lays the widget out and renders it before it returns, even though the screen is
        // never shown, so the clock read next marks the end of the first paint.
        const QPixmap frame = screen->grab();
        // The library expects seconds: 42,000,000 ns become 0.042 and are reported as 42 ms.
        run.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(frame.cacheKey());
        // Read after the clock has stopped and before the screen is deleted. The value of the last
        // iteration is the one reported.
        built = screen->history()->builtCount();
        // The screen has no parent, so it must be deleted here. Running the scheduler dry
        // afterwards keeps work left by this screen out of the next iteration's time.
        delete screen;
        scheduler.runUntilIdle();
    }
    run.counters["exchanges"] = static_cast<double>(run.range(0));
    run.counters["built_items"] = built;
    AppLocalizations::install(nullptr);
}

// UseManualTime() makes the library take the times set in the loop; without it the deletion and
// the draining of the scheduler would count as well.
BENCHMARK(BM_OpenConversationScreenToFirstPaint)->Arg(0)->Arg(20)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorbel

// The offscreen platform has to be set before QApplication is built, and the screen's widgets need
// that object to exist. Texts and localizations are installed by the benchmark itself.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
