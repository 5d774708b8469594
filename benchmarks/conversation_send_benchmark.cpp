// One send of a long persona conversation (10,000 exchanges) on the loop thread: from sendText to
// the moment the tutor-reply request leaves for the worker. It covers the checks, the window search
// against the request budget, the sending and waiting states, and the assembly and encoding of the
// request by the worker client. "Time" is the loop thread's CPU time for that stretch (manual
// time); the reply, the commit and the speech that follow are run outside the measurement.
#include "benchmarks/long_conversation/long_conversation.h"
#include "foundation/async/virtual_scheduler.h"
#include "foundation/json/json.h"
#include "product/assets/asset_locator.h"
#include "product/implementations/worker_language_model_api.h"
#include "product/implementations/worker_tutor_operations.h"
#include "product/interfaces/tutor_reply_failure_diagnostic_store.h"
#include "product/l10n/shared_english_texts.h"
#include "product/language_model/dialect_detector.h"
#include "product/language_model/tutor_prompt/turn_note_texts.h"
#include "product/language_model/tutor_prompt/tutor_prompt_texts.h"
#include "product/services/conversation/conversation_service.h"
#include "product/services/daily_usage_limit.h"
#include "product/services/diagnostics/file_profile_extraction_failure_diagnostic_store.h"
#include "product/services/diagnostics/tutor_reply_guard_diagnostic_stores.h"
#include "product/services/speech/speech_output_service.h"
#include "product/state/application_state_store.h"
#include "tests/product/conversation/conversation_test_support.h"
#include "tests/product/implementations/worker_test_doubles.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <ctime>

namespace quorbel {
namespace {

// Counts only the time the calling thread spends on the processor, so waiting and the work of
// other threads are left out. The absolute value has no use; callers subtract two readings. For
// example, 2 s and 500,000,000 ns give 2500 ms.
double loopThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Answers every request at once with an empty success, so detection costs the measured stretch
// next to nothing.
class NoDetection final : public DialectDetector {
public:
    Future<DialectDetectionResult> detect(DialectDetectionRequest) override {
        return makeReadyFuture(DialectDetectionResult(DialectDetectionSucceeded({})));
    }
};

// Accepts each diagnostic and drops it, reporting success, so no file is written.
class KeptFailures final : public TutorReplyFailureDiagnosticStore {
public:
    Future<void> save(const TutorReplyFailureDiagnostic&) override { return makeReadyFuture(); }
};

// Builds the scripted answer to a send: a reply of two paragraphs with the correction fields null.
// The object is written out as JSON text and wrapped by the test helper into the body of a
// completion response.
QByteArray replyBody() {
    Json object = Json::object();
    object["learnerGoal"] = "chat";
    object["goalEvidence"] = "talks about the weekend";
    object["topicChanged"] = false;
    object["move"] = "ask about the food";
    object["errorScan"] = Json::array();
    object["reply"] = "That sounds lovely.\n\nWhat did you eat?";
    object["correctionKind"] = nullptr;
    object["correctionEnglishForm"] = nullptr;
    object["correctionExplanation"] = nullptr;
    object["mainMatter"] = "a weekend at the seaside";
    object["explored"] = "the food";
    object["earlierTopics"] = Json::array();
    object["usedStories"] = Json::array();
    return test::completionBody(fromJsonText(writeJson(object)));
}

// Sets up a real conversation service and worker client over a scripted transport, then sends the
// same message repeatedly in one session. Each iteration reads the CPU clock up to the moment the
// transport records a request, and lets the rest of the exchange finish untimed, so that the next
// send starts from an idle session.
void BM_OneSendOfALongConversation(benchmark::State& run) {
    VirtualScheduler scheduler;
    QTemporaryDir folder;
    // The three sets of texts are process-wide. They are installed before the service and the
    // worker client are built and taken away again at the end.
    installSharedEnglishTextsForTesting(std::make_shared<const SharedEnglishTexts>(
        SharedEnglishTexts::parse(AssetLocator::standard().read(sharedEnglishTextsAssetKey))));
    installTutorPromptTextsForTesting(
        std::make_shared<const TutorPromptTexts>(TutorPromptTexts::load(AssetLocator::standard())));
    installTurnNoteTextsForTesting(std::make_shared<const TurnNoteTexts>(TurnNoteTexts::load(AssetLocator::standard())));
    {
        // The objects of this block are destroyed at its closing brace, while the installed texts
        // still exist.
        const ApplicationState initial = bench::longConversationState(static_cast<int>(run.range(0)));
        auto store = ApplicationStateStore::create([initial]() { return makeReadyFuture(initial); },
                                                   [](ApplicationState) { return makeReadyFuture(); });
        // The load completes on the virtual scheduler, so it is run until idle before anything
        // reads the store.
        store->load().ignore();
        scheduler.runUntilIdle();

        // One limit object is shared by the worker client and the conversation services, so both
        // work on the same usage.
        auto daily = std::make_shared<DailyUsageLimit>();
        auto transport = std::make_shared<test::ScriptedHttpTransport>();
        // The real client is used, because assembling and encoding the request is part of what is
        // measured. Its transport is the scripted double, so nothing goes over the network.
        auto worker = std::make_shared<WorkerLanguageModelApi>(
            std::make_shared<test::FakeAttemptRecorder>(), daily, std::make_shared<test::FakeDeviceIdentifierSource>(),
            std::make_shared<FileProfileExtractionFailureDiagnosticStore>(
                QDir(folder.path()).filePath(FileProfileExtractionFailureDiagnosticStore::kFileName)),
            std::make_shared<test::FakeQualityEventSink>(),
            std::make_shared<LanguageModelSelection>(defaultLanguageModelId()),
            WorkerLanguageModelApi::Connection{QStringLiteral("https://worker.example/api"), transport,
                                               LocalClock(QTimeZone::utc()), LlmOperationBoundary()});
        worker->setLearnerLanguage(LocaleId(QStringLiteral("pl")));

        ConversationSessionServices services;
        services.store = store;
        services.languageModel = std::make_shared<WorkerTutorOperations>(worker);
        services.dialectDetector = std::make_shared<NoDetection>();
        services.speechOutput = SpeechOutputService::create(std::make_shared<bench::SilentSynthesis>());
        services.dailyUsageLimit = daily;
        services.tutorReplyFailureStore = std::make_shared<KeptFailures>();
        services.correctionGuardStore = std::make_shared<const FileTutorCorrectionGuardDiagnosticStore>(
            QDir(folder.path()).filePath(FileTutorCorrectionGuardDiagnosticStore::kFileName));
        services.questionParagraphGuardStore = std::make_shared<const FileQuestionParagraphGuardDiagnosticStore>(
            QDir(folder.path()).filePath(FileQuestionParagraphGuardDiagnosticStore::kFileName));
        // What a send of a typed message does not use: quiet doubles.
        services.random = std::make_shared<ConversationRandomSource>(7);
        auto speechFailures = std::make_shared<test::RecordingSpeechFailureStore>();
        services.speechInput = SpeechInputService::create(std::make_shared<test::ScriptedAudioPermissions>(), nullptr,
                                                          std::make_shared<test::ScriptedSpeechRecognition>(),
                                                          services.speechOutput, speechFailures);
        services.transcriptRepair = std::make_shared<test::ScriptedTranscriptRepair>();
        services.paragraphSplitter = std::make_shared<test::ScriptedParagraphSplitter>();
        services.transcriptRepairStore = std::make_shared<test::RecordingTranscriptStore>();
        services.speechFailureStore = speechFailures;
        services.translation = std::make_shared<TutorTextTranslationService>(services.languageModel);
        services.onPermissionRequired = []() { return makeReadyFuture(); };
        ConversationService service(services);
        const Tutor tutor = bench::longConversationTutor();
        // All iterations use this one session, so each send follows on from the conversation the
        // earlier ones left.
        auto session = service.startMainConversation(tutor, []() { return makeReadyFuture(); });
        // Built once, outside the loop, since every send gets the same answer.
        const QByteArray body = replyBody();

        for (auto _ : run) {
            // Exactly one answer with status 200 and no delay is queued per send, and it has to be
            // there before the request reaches the transport.
            transport->scripts.push_back({test::ScriptedExchange::Stop::none, 200, {}, body, Milliseconds(0)});
            // The request has left once the transport's list is longer than this.
            const std::size_t before = transport->requests.size();
            const double started = loopThreadCpuMs();
            Future<void> sent = session->sendText(QStringLiteral("Last weekend I go to the seaside again."));
            // Also stops when the send completes without a request, for instance because it was
            // turned down early; otherwise the loop would never end.
            while (transport->requests.size() == before && !sent.isCompleted()) {
                scheduler.flushMicrotasks();
            }
            // Read before any other work, so the handling of the reply stays outside the figure.
            const double left = loopThreadCpuMs();
            // The readings are in milliseconds and the library wants seconds: a difference of 12
            // ms is passed on as 0.012.
            run.SetIterationTime((left - started) / 1e3);
            sent.ignore();
            // Runs the reply, the commit and the speech to their end. Without it they would still
            // be pending when the next send starts and would fall into its time.
            scheduler.runUntilIdle();
            // A time from a failed send, or from one that never produced a request, would mean
            // nothing, so the whole run is marked as failed. SkipWithError() does not leave the
            // loop by itself, hence the break.
            if (sent.hasError() || transport->requests.size() == before) {
                run.SkipWithError("the send did not complete");
                break;
            }
        }
        // Read after the loop, so whatever the measured sends added to the stored conversation is
        // included.
        run.counters["exchanges"] = static_cast<double>(store->data()->conversationFor(bench::longConversationTutorId()).size());
        // The session is closed and its remaining work run while the service and the store it
        // relies on still exist.
        session->dispose().ignore();
        scheduler.runUntilIdle();
    }
    // Clears the texts in the reverse order of their installation, so nothing stays installed for
    // a later repetition, which loads them anew.
    installTurnNoteTextsForTesting(nullptr);
    installTutorPromptTextsForTesting(nullptr);
    installSharedEnglishTextsForTesting(nullptr);
}
// The iteration count is fixed because each send can lengthen the conversation. Every repetition
// calls the function again with a fresh state, so all five measure 20 sends from the same starting
// length, 100 in total. Manual time is required for the values set in the loop to be used.
BENCHMARK(BM_OneSendOfALongConversation)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace quorbel

// This main creates no Qt application object. The benchmark runs on the virtual scheduler; a
// benchmark added here that builds widgets would need a main of its own.
BENCHMARK_MAIN();
