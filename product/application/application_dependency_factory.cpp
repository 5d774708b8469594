#include "product/application/application_dependency_factory.h"

#include "foundation/async/background_work.h"
#include "foundation/files/application_data_directory.h"
#include "product/assets/asset_locator.h"
#include "product/implementations/http_quality_event_client.h"
#include "product/implementations/macos_app_version_adapter.h"
#include "product/implementations/macos_audio_permissions_adapter.h"
#include "product/implementations/macos_device_identifier_adapter.h"
#include "product/implementations/macos_microphone_adapter.h"
#include "product/implementations/macos_speech_recognition_adapter.h"
#include "product/implementations/macos_speech_synthesis_adapter.h"
#include "product/implementations/macos_system_voice_catalog_adapter.h"
#include "product/implementations/macos_voice_catalog_handoff_diagnostics_adapter.h"
#include "product/implementations/worker_dialect_detector.h"
#include "product/implementations/worker_language_model_api.h"
#include "product/implementations/worker_transcript_operations.h"
#include "product/implementations/worker_tutor_operations.h"
#include "product/language_model/dialect_detector_prompts.h"
#include "product/language_model/language_model_selection.h"
#include "product/reporting/product_error_reporter.h"
#include "product/services/conversation/conversation_service.h"
#include "product/services/conversation/tutor_text_translation_service.h"
#include "product/services/daily_usage_limit.h"
#include "product/services/diagnostics/file_profile_extraction_failure_diagnostic_store.h"
#include "product/services/diagnostics/file_transcript_repair_diagnostic_store.h"
#include "product/services/diagnostics/file_tutor_reply_failure_diagnostic_store.h"
#include "product/services/diagnostics/llm_attempt_recorders.h"
#include "product/services/diagnostics/tutor_reply_guard_diagnostic_stores.h"
#include "product/services/onboarding/onboarding_service.h"
#include "product/services/onboarding/permission_recovery_controller.h"
#include "product/services/profile/profile_service.h"
#include "product/services/speech/speech_output_service.h"
#include "product/services/speech_input/speech_input_service.h"
#include "product/services/speech_input/speech_recognition_failure_diagnostics.h"
#include "product/services/voices/language_variant_service.h"
#include "product/services/voices/voice_catalog_service.h"
#include "product/services/voices/voice_selection.h"

#include <QDir>

namespace quorbel {
namespace {

// Waits for `future` and swallows its failure: at the end of the run nothing is left to tell.
Future<void> settled(Future<void> future) {
    try {
        co_await future;
    } catch (...) {
    }
}

}  // namespace

const QString ApplicationDependencyFactory::defaultModelId = QStringLiteral("deepseek-flash");

std::shared_ptr<ApplicationDependencyFactory> ApplicationDependencyFactory::compose(const QString& dataDirectory,
                                                                                   PersistentDataMode mode,
                                                                                   ChannelRegistry& registry) {
    const QDir folder(dataDirectory);
    Parts parts;
    parts.stateStore = ApplicationStateStore::fromPersistentFiles(
        folder.filePath(ApplicationStateStore::defaultFileName), mode,
        folder.filePath(ApplicationStateStore::personalFileName));
    parts.deviceIdentifier = std::make_shared<MacosDeviceIdentifierAdapter>(registry);
    parts.appVersion = std::make_shared<MacosAppVersionAdapter>(registry);
    auto qualityEvents = HttpQualityEventClient::fromEnvironment(
        parts.appVersion, []() { return ProductErrorReporter::currentScreen().value_or(QString()); },
        parts.deviceIdentifier);
    parts.qualityEvents = qualityEvents;
    ProductErrorReporter::setQualityEventSink(qualityEvents);

    parts.tutorReplyFailureStore = std::make_shared<ReportingTutorReplyFailureDiagnosticStore>(
        std::make_shared<FileTutorReplyFailureDiagnosticStore>(
            folder.filePath(FileTutorReplyFailureDiagnosticStore::kFileName)),
        qualityEvents);
    parts.profileExtractionStore = std::make_shared<FileProfileExtractionFailureDiagnosticStore>(
        folder.filePath(FileProfileExtractionFailureDiagnosticStore::kFileName));
    parts.transcriptRepairStore = std::make_shared<FileTranscriptRepairDiagnosticStore>(
        folder.filePath(FileTranscriptRepairDiagnosticStore::kFileName));
    parts.correctionGuardStore = std::make_shared<FileTutorCorrectionGuardDiagnosticStore>(
        folder.filePath(FileTutorCorrectionGuardDiagnosticStore::kFileName));
    parts.questionParagraphGuardStore = std::make_shared<FileQuestionParagraphGuardDiagnosticStore>(
        folder.filePath(FileQuestionParagraphGuardDiagnosticStore::kFileName));
    parts.speechRecognitionFailureStore = std::make_shared<ReportingSpeechRecognitionFailureDiagnosticStore>(
        std::make_shared<FileSpeechRecognitionFailureDiagnosticStore>(
            folder.filePath(FileSpeechRecognitionFailureDiagnosticStore::fileName)),
        qualityEvents);

    parts.systemVoiceCatalog = std::make_shared<MacosSystemVoiceCatalogAdapter>(registry);
    parts.languageModelSelection = std::make_shared<LanguageModelSelection>(defaultModelId);
    parts.dailyUsageLimit = std::make_shared<DailyUsageLimit>();
    auto attemptRecorder =
        std::make_shared<RoutingLlmAttemptRecorder>(parts.tutorReplyFailureStore, parts.transcriptRepairStore);
    parts.languageModelApi =
        WorkerLanguageModelApi::fromEnvironment(attemptRecorder, parts.dailyUsageLimit, parts.deviceIdentifier,
                                                parts.profileExtractionStore, qualityEvents,
                                                parts.languageModelSelection);

    parts.audioPermissions = std::make_shared<MacosAudioPermissionsAdapter>(registry);
    parts.microphone = std::make_shared<MacosMicrophoneAdapter>(registry);
    parts.speechRecognition = std::make_shared<MacosSpeechRecognitionAdapter>(registry);
    parts.speechSynthesis = std::make_shared<MacosSpeechSynthesisAdapter>(registry);
    parts.voiceHandoffDiagnostics = std::make_shared<MacosVoiceCatalogHandoffDiagnosticsAdapter>(registry);
    return std::make_shared<ApplicationDependencyFactory>(std::move(parts));
}

Future<std::shared_ptr<ApplicationDependencyFactory>> ApplicationDependencyFactory::createForMacOS(
    PersistentDataMode persistentDataMode) {
    // The data folder is known from the environment at once; a failure ends in the future.
    co_return compose(applicationDataDirectory(), persistentDataMode);
}

ApplicationDependencyFactory::ApplicationDependencyFactory(Parts parts) : parts_(std::move(parts)) {
    voiceCatalogService_ = VoiceCatalogService::create(parts_.systemVoiceCatalog);
    speechOutputService_ = SpeechOutputService::create(parts_.speechSynthesis);
    // The worker client as the language model of replies, translations and name extraction, and
    // the one translation service, shared by the profile and the conversation sessions.
    const auto tutorText = std::make_shared<WorkerTutorOperations>(parts_.languageModelApi);
    const auto translation = std::make_shared<TutorTextTranslationService>(tutorText);
    profileService_ =
        std::make_shared<ProfileService>(tutorText, parts_.stateStore, translation, parts_.profileExtractionStore);
    speechInputService_.set(SpeechInputService::create(parts_.audioPermissions, parts_.microphone,
                                                       parts_.speechRecognition, speechOutputService_,
                                                       parts_.speechRecognitionFailureStore));
    languageVariantService_.set(std::make_shared<LanguageVariantService>(parts_.stateStore, voiceCatalogService_));
    voiceSelectionService_.set(std::make_shared<VoiceSelectionService>(voiceCatalogService_, parts_.stateStore));
    permissionRecoveryController_.set(
        PermissionRecoveryController::create(parts_.stateStore, speechInputService_.get()));

    // The worker client in its other three roles, and what every conversation session shares.
    const auto& worker = parts_.languageModelApi;
    const AssetLocator assets = AssetLocator::standard();
    ConversationSessionServices services;
    services.store = parts_.stateStore;
    services.languageModel = tutorText;
    services.dialectDetector =
        std::make_shared<WorkerDialectDetector>(worker, std::make_shared<DialectDetectorPrompts>(assets));
    services.speechOutput = speechOutputService_;
    services.dailyUsageLimit = parts_.dailyUsageLimit;
    services.tutorReplyFailureStore = parts_.tutorReplyFailureStore;
    services.correctionGuardStore = parts_.correctionGuardStore;
    services.questionParagraphGuardStore = parts_.questionParagraphGuardStore;
    services.speechInput = speechInputService_.get();
    services.transcriptRepair = std::make_shared<WorkerTranscriptRepairProcessor>(
        worker, std::make_shared<const TranscriptRepairRequestBuilder>(assets));
    services.paragraphSplitter = std::make_shared<WorkerTranscriptParagraphSplitter>(
        worker, std::make_shared<const ParagraphSplitRequestBuilder>(assets));
    services.transcriptRepairStore = parts_.transcriptRepairStore;
    services.speechFailureStore = parts_.speechRecognitionFailureStore;
    std::weak_ptr<PermissionRecoveryController> recovery = permissionRecoveryController_.get();
    services.onPermissionRequired = [recovery]() -> Future<void> {
        const auto controller = recovery.lock();
        if (!controller) {
            return makeReadyFuture();
        }
        return controller->report(PermissionInterruption::conversation, QStringLiteral("conversation"));
    };
    services.translation = translation;
    services.profileExtractionStore = parts_.profileExtractionStore;
    // The random source is made by the service, seeded from the system.
    conversationService_.set(std::make_shared<ConversationService>(std::move(services)));
    onboardingService_.set(std::make_shared<OnboardingService>(parts_.stateStore, voiceCatalogService_));
}

ApplicationDependencyFactory::~ApplicationDependencyFactory() = default;

void ApplicationDependencyFactory::abortRequestsInFlight() {
    parts_.languageModelApi->abortRequests();
    parts_.qualityEvents->abortRequests();
}

void ApplicationDependencyFactory::useLearnerLanguage(const LocaleId& locale) {
    parts_.languageModelApi->setLearnerLanguage(locale);
}

Future<void> ApplicationDependencyFactory::shutDown() {
    // The factory lives until the process ends; the members awaited below are kept by the frame.
    const auto store = parts_.stateStore;
    const auto handoff = parts_.voiceHandoffDiagnostics;
    std::optional<Future<void>> recognitionCancelled;
    std::optional<Future<void>> speechStopped;
    if (!shutDownStarted_) {
        shutDownStarted_ = true;
        // The services in the reverse order of their building. The onboarding and conversation
        // services, the permission recovery controller, the voice selection and language variant
        // services hold nothing that runs by itself (their sessions belong to the screens). Speech
        // input and output stop next, started together, so that a host that never answers a stop
        // cannot hold up the writes; the voice catalogue lets go of its watch; the state store and
        // the diagnostic journals, built first, are drained last.
        if (auto* recognition = dynamic_cast<MacosSpeechRecognitionAdapter*>(parts_.speechRecognition.get());
            recognition == nullptr || recognition->isActive()) {
            recognitionCancelled = settled(speechInputService_.get()->cancelRecognition());
        }
        speechStopped = settled(speechOutputService_->stopAndClear());
        voiceCatalogService_->dispose();
    }
    co_await settled(store->whenIdle());
    // The writes still on the file queue (the error journal's and the speech-recognition failure
    // journal's) were queued before this barrier, which therefore completes after the last of them.
    // The other diagnostics write on a thread of their own, which the host's quit waits for only
    // as long as its bound leaves (drainWritesForQuit).
    co_await settled(runInBackground<void>([]() {}));
    co_await settled(handoff->writesDone());
    if (recognitionCancelled) {
        co_await *recognitionCancelled;
    }
    if (speechStopped) {
        co_await *speechStopped;
    }
}

}  // namespace quorbel
